#include "updater/ui/qt_main_window_view.h"

#include <QMetaObject>
#include <QThread>

#include "updater/ui/error_box.h"
#include "updater/ui/main_form.h"

QtMainWindowView::QtMainWindowView(TFMain& window) : window_(window) {}

QtMainWindowView::~QtMainWindowView() = default;

bool QtMainWindowView::OnWindowThread() const {
  return QThread::currentThread() == receiver_.thread();
}

void QtMainWindowView::ScheduleRun() {
  QMetaObject::invokeMethod(
      &receiver_, [this] { RunQueued(); }, Qt::QueuedConnection);
}

void QtMainWindowView::WindowSetStatusText(const std::string& text) {
  window_.SetStatusText(QString::fromStdString(text));
}

void QtMainWindowView::WindowSetPlayButtonVisible(bool visible) {
  window_.SetPlayButtonVisible(visible);
}

void QtMainWindowView::WindowSetCheckButtonVisible(bool visible) {
  window_.SetCheckButtonVisible(visible);
}

void QtMainWindowView::WindowRepaint() { window_.repaint(); }

void QtMainWindowView::WindowSetEnabled(bool enabled) { window_.setEnabled(enabled); }

void QtMainWindowView::WindowShowNewsPanel() { window_.ShowNewsPanel(); }

void QtMainWindowView::WindowOpenNewsPage(const std::string& url) {
  window_.OpenNewsPage(QString::fromStdString(url));
}

void QtMainWindowView::WindowShowMessage(const std::string& text) {
  ShowMessageBox(&window_, QMessageBox::NoIcon, QString::fromStdString(text));
}

void QtMainWindowView::WindowShowError(const std::string& text) { ShowErrorBox(&window_, text); }

void QtMainWindowView::WindowClose() { window_.close(); }

void QtMainWindowView::WindowShowAfterStartup() { window_.ShowAfterStartup(); }

void QtMainWindowView::WindowSetGauge(Gauge g, int32_t max, int32_t progress) {
  window_.SetGaugeValues(g, max, progress);
}
