#pragma once
// The bookkeeping every window toolkit's view needs: calls made on the window's thread act at
// once; calls from any other thread (the worker) are queued to the window's thread and return at
// once, so the worker never waits for the window and closing the window can join the worker.
// Queued calls act one after another in the order they came: one that opens a message box holds
// back the rest until the box is answered, so a window asked to appear after a box does.
// A toolkit supplies the actions on its window and two hooks: whether the caller is on the
// window's thread, and a way to have RunQueued called there soon (never waiting for it).
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "updater/main_window_view.h"

class QueuedMainWindowView : public MainWindowView {
 public:
  void SetStatusText(const std::string& text) final;
  void SetPlayButtonVisible(bool visible) final;
  void SetCheckButtonVisible(bool visible) final;
  void Repaint() final;
  void SetEnabled(bool enabled) final;
  void ShowNewsPanel() final;
  void OpenNewsPage(const std::string& url) final;
  // Modal on the window's thread. From another thread the box is queued and the call returns:
  // waiting there would hold up a close that joins the worker.
  void ShowMessage(const std::string& text) final;
  void ShowError(const std::string& text) final;
  // Always queued, so the handler that asks for it ends before FormClose runs.
  void Close() final;
  void ShowWindow() final;
  bool WaitForWindow(std::stop_token stop) final;

 protected:
  // The toolkit's hooks.
  virtual bool OnWindowThread() const = 0;
  // Arranges one call of RunQueued on the window's thread; returns at once.
  virtual void ScheduleRun() = 0;
  // On the window's thread: runs the actions queued when it began, in order. What is queued
  // meanwhile runs on the next turn (scheduled here), so a worker that keeps posting cannot hold
  // the window's thread away from painting, input and the close button.
  void RunQueued();

  // What the view does on the window's thread.
  virtual void WindowSetStatusText(const std::string& text) = 0;
  virtual void WindowSetPlayButtonVisible(bool visible) = 0;
  virtual void WindowSetCheckButtonVisible(bool visible) = 0;
  virtual void WindowRepaint() = 0;
  virtual void WindowSetEnabled(bool enabled) = 0;
  virtual void WindowShowNewsPanel() = 0;
  virtual void WindowOpenNewsPage(const std::string& url) = 0;
  virtual void WindowShowMessage(const std::string& text) = 0;
  virtual void WindowShowError(const std::string& text) = 0;
  virtual void WindowClose() = 0;
  virtual void WindowShowAfterStartup() = 0;
  virtual void WindowSetGauge(Gauge g, int32_t max, int32_t progress) = 0;

 private:
  void GaugeChanged(Gauge g, int32_t max, int32_t progress) final;
  // Runs action on the window's thread: now when already there, else queued.
  void OnWindow(std::function<void()> action);
  // Queues action behind every one queued before.
  void Post(std::function<void()> action);
  void ShowGauge(Gauge g);

  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  bool runScheduled_ = false;  // a RunQueued is scheduled or running
  // A gauge redraw already queued reads the newest values when it runs, so a fast download
  // does not flood the window's queue.
  std::atomic<bool> gaugeQueued_[2] = {false, false};
};
