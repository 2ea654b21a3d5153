#include "updater/forms/queued_main_window_view.h"

#include <condition_variable>
#include <memory>
#include <utility>

void QueuedMainWindowView::Post(std::function<void()> action) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(action));
    if (runScheduled_) return;
    runScheduled_ = true;
  }
  ScheduleRun();
}

void QueuedMainWindowView::RunQueued() {
  // While an action's message box is open, its event loop may deliver other scheduled runs, but
  // none finds work: what comes meanwhile waits in the queue, behind the box.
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
  ScheduleRun();
}

void QueuedMainWindowView::OnWindow(std::function<void()> action) {
  if (OnWindowThread()) {
    action();
  } else {
    Post(std::move(action));
  }
}

void QueuedMainWindowView::SetStatusText(const std::string& text) {
  OnWindow([this, text] { WindowSetStatusText(text); });
}

void QueuedMainWindowView::SetPlayButtonVisible(bool visible) {
  OnWindow([this, visible] { WindowSetPlayButtonVisible(visible); });
}

void QueuedMainWindowView::SetCheckButtonVisible(bool visible) {
  OnWindow([this, visible] { WindowSetCheckButtonVisible(visible); });
}

void QueuedMainWindowView::Repaint() {
  OnWindow([this] { WindowRepaint(); });
}

void QueuedMainWindowView::SetEnabled(bool enabled) {
  OnWindow([this, enabled] { WindowSetEnabled(enabled); });
}

void QueuedMainWindowView::ShowNewsPanel() {
  OnWindow([this] { WindowShowNewsPanel(); });
}

void QueuedMainWindowView::OpenNewsPage(const std::string& url) {
  OnWindow([this, url] { WindowOpenNewsPage(url); });
}

void QueuedMainWindowView::ShowMessage(const std::string& text) {
  OnWindow([this, text] { WindowShowMessage(text); });
}

void QueuedMainWindowView::ShowError(const std::string& text) {
  OnWindow([this, text] { WindowShowError(text); });
}

void QueuedMainWindowView::Close() {
  Post([this] { WindowClose(); });
}

void QueuedMainWindowView::ShowWindow() {
  OnWindow([this] { WindowShowAfterStartup(); });
}

bool QueuedMainWindowView::WaitForWindow(std::stop_token stop) {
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

void QueuedMainWindowView::ShowGauge(Gauge g) { WindowSetGauge(g, GaugeMax(g), GaugeProgress(g)); }

void QueuedMainWindowView::GaugeChanged(Gauge g, int32_t, int32_t) {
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
