#include "updater/ui/qt_main_window_view.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <utility>

#include "updater/ui/error_box.h"
#include "updater/ui/main_form.h"

QtMainWindowView::QtMainWindowView(TFMain& window) : window_(window) {}

QtMainWindowView::~QtMainWindowView() = default;

bool QtMainWindowView::OnWindowThread() const {
  return QThread::currentThread() == receiver_.thread();
}

void QtMainWindowView::Post(std::function<void()> action) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(action));
    if (runScheduled_) return;
    runScheduled_ = true;
  }
  QMetaObject::invokeMethod(
      &receiver_, [this] { RunQueued(); }, Qt::QueuedConnection);
}

void QtMainWindowView::RunQueued() {
  // While an action's message box is open, its event loop may run other queued events, but no
  // second RunQueued: what comes meanwhile waits in the queue, behind the box. Only what was
  // queued when this run began is run now: a worker that keeps posting must not hold the window's
  // thread here, away from painting, input and the close button; the rest runs on the next turn.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queueMutex_);
    batch.swap(queue_);
  }
  for (std::function<void()>& action : batch) action();
  {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty()) {
      runScheduled_ = false;
      return;
    }
  }
  QMetaObject::invokeMethod(
      &receiver_, [this] { RunQueued(); }, Qt::QueuedConnection);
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

void QtMainWindowView::Close() {
  Post([this] { window_.close(); });
}

void QtMainWindowView::ShowWindow() {
  OnWindow([this] { window_.ShowAfterStartup(); });
}

bool QtMainWindowView::WaitForWindow(std::stop_token stop) {
  if (OnWindowThread()) return !stop.stop_requested();
  // Shared with the queued action, which may run after the wait was given up.
  struct Reached {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
  };
  auto reached = std::make_shared<Reached>();
  Post([reached] {
    std::lock_guard lock(reached->mutex);
    reached->done = true;
    reached->changed.notify_all();
  });
  std::unique_lock lock(reached->mutex);
  return reached->changed.wait(lock, stop, [&reached] { return reached->done; });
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
