#pragma once
// The main window's view for the updater's logic. Calls made on the window's thread act at once;
// calls from any other thread (the worker) are queued to the window's thread and return at once,
// so the worker never waits for the window and closing the window can join the worker. Queued
// calls act one after another in the order they came: one that opens a message box holds back
// the rest until the box is answered, so a window asked to appear after a box does.
#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "updater/main_window_view.h"

class TFMain;

class QtMainWindowView final : public MainWindowView {
 public:
  explicit QtMainWindowView(TFMain& window);
  ~QtMainWindowView() override;

  void SetStatusText(const std::string& text) override;
  void SetPlayButtonVisible(bool visible) override;
  void SetCheckButtonVisible(bool visible) override;
  void Repaint() override;
  void SetEnabled(bool enabled) override;
  void ShowNewsPanel() override;
  void OpenNewsPage(const std::string& url) override;
  // Modal on the window's thread. From another thread the box is queued and the call returns:
  // waiting there would hold up a close that joins the worker.
  void ShowMessage(const std::string& text) override;
  // The same, in the error box.
  void ShowError(const std::string& text) override;
  // Always queued, so the handler that asks for it ends before FormClose runs.
  void Close() override;
  void ShowWindow() override;
  bool WaitForWindow(std::stop_token stop) override;

 protected:
  void GaugeChanged(Gauge g, int32_t max, int32_t progress) override;

 private:
  bool OnWindowThread() const;
  // Runs action on the window's thread: now when already there, else queued.
  void OnWindow(std::function<void()> action);
  // Queues action behind every one queued before.
  void Post(std::function<void()> action);
  // On the window's thread: runs the queued actions in order until none is left.
  void RunQueued();
  void ShowGauge(Gauge g);

  TFMain& window_;
  // Lives on the window's thread; calls still queued when it goes are dropped with it.
  QObject receiver_;
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  bool runScheduled_ = false;  // a RunQueued is scheduled or running
  // A gauge redraw already queued reads the newest values when it runs, so a fast download
  // does not flood the window's queue.
  std::atomic<bool> gaugeQueued_[2] = {false, false};
};
