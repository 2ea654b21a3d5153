#include "updater/ui/qt_main_window_view.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

#include "updater/ui/error_box.h"
#include "updater/ui/main_form.h"

QtMainWindowView::QtMainWindowView(TFMain& window) : window_(window) {}

QtMainWindowView::~QtMainWindowView() = default;

bool QtMainWindowView::OnWindowThread() const {
  return QThread::currentThread() == receiver_.thread();
}

void QtMainWindowView::Post(std::function<void()> action) {
  QMetaObject::invokeMethod(&receiver_, std::move(action), Qt::QueuedConnection);
}

void QtMainWindowView::OnWindow(std::function<void()> action) {
  if (OnWindowThread()) {
    action();
  } else {
    Post(std::move(action));
  }
}

void QtMainWindowView::SetStatusText(const std::string& text) {
  OnWindow([this, text] { window_.SetStatusText(QString::fromStdString(text)); });
}

void QtMainWindowView::SetPlayButtonVisible(bool visible) {
  OnWindow([this, visible] { window_.SetPlayButtonVisible(visible); });
}

void QtMainWindowView::SetCheckButtonVisible(bool visible) {
  OnWindow([this, visible] { window_.SetCheckButtonVisible(visible); });
}

void QtMainWindowView::Repaint() {
  OnWindow([this] { window_.repaint(); });
}

void QtMainWindowView::SetEnabled(bool enabled) {
  OnWindow([this, enabled] { window_.setEnabled(enabled); });
}

void QtMainWindowView::ShowNewsPanel() {
  OnWindow([this] { window_.ShowNewsPanel(); });
}

void QtMainWindowView::OpenNewsPage(const std::string& url) {
  OnWindow([this, url] { window_.OpenNewsPage(QString::fromStdString(url)); });
}

void QtMainWindowView::ShowMessage(const std::string& text) {
  OnWindow([this, text] {
    ShowMessageBox(&window_, QMessageBox::NoIcon, QString::fromStdString(text));
  });
}

void QtMainWindowView::ShowError(const std::string& text) {
  OnWindow([this, text] { ShowErrorBox(&window_, text); });
}

void QtMainWindowView::ProcessPendingEvents() {
  // The window's thread runs its own loop whenever the worker calls; there is nothing to do then.
  if (OnWindowThread()) QCoreApplication::processEvents();
}

void QtMainWindowView::Close() {
  Post([this] { window_.close(); });
}

void QtMainWindowView::ShowGauge(Gauge g) {
  window_.SetGaugeValues(g, GaugeMax(g), GaugeProgress(g));
}

void QtMainWindowView::GaugeChanged(Gauge g, int32_t, int32_t) {
  if (OnWindowThread()) {
    ShowGauge(g);
    return;
  }
  std::atomic<bool>& queued = gaugeQueued_[g == Gauge::File ? 0 : 1];
  if (queued.exchange(true)) return;
  Post([this, g, &queued] {
    queued.store(false);
    ShowGauge(g);
  });
}
