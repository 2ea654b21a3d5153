#pragma once
// A main window view that writes down every call, from whichever thread it comes, so tests can
// compare what a window would have shown.
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "updater/main_window_view.h"

class RecordingView : public MainWindowView {
 public:
  struct GaugeState {
    int32_t max;
    int32_t progress;
    bool operator==(const GaugeState&) const = default;
  };

  void SetStatusText(const std::string& text) override {
    Add("status:" + text);
    std::lock_guard lock(mutex_);
    statuses_.push_back(text);
  }
  void SetPlayButtonVisible(bool v) override { Add(std::string("play:") + (v ? "show" : "hide")); }
  void SetCheckButtonVisible(bool v) override {
    Add(std::string("check:") + (v ? "show" : "hide"));
  }
  void Repaint() override { Add("repaint"); }
  void SetEnabled(bool e) override { Add(std::string("enabled:") + (e ? "1" : "0")); }
  void ShowNewsPanel() override { Add("news-panel"); }
  void OpenNewsPage(const std::string& url) override { Add("news-page:" + url); }
  void ShowMessage(const std::string& text) override {
    Add("message:" + text);
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  void Close() override {
    Add("close");
    std::function<void()> onClose;
    {
      std::lock_guard lock(mutex_);
      onClose = onClose_;
    }
    if (onClose) onClose();
  }

  void ShowWindow() override { Add("window:show"); }

  // What Close() runs besides being recorded (the window would run FormClose).
  void OnClose(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    onClose_ = std::move(f);
  }

  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<GaugeState> GaugeHistory(Gauge g) const {
    std::lock_guard lock(mutex_);
    return g == Gauge::File ? fileGauge_ : totalGauge_;
  }
  bool Has(const std::string& event) const {
    std::lock_guard lock(mutex_);
    for (const std::string& e : events_)
      if (e == event) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    statuses_.clear();
    messages_.clear();
    fileGauge_.clear();
    totalGauge_.clear();
  }

 protected:
  void GaugeChanged(Gauge g, int32_t max, int32_t progress) override {
    std::lock_guard lock(mutex_);
    (g == Gauge::File ? fileGauge_ : totalGauge_).push_back({max, progress});
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> statuses_;
  std::vector<std::string> messages_;
  std::vector<GaugeState> fileGauge_;
  std::vector<GaugeState> totalGauge_;
  std::function<void()> onClose_;
};

// The window closes while the restart message is still waiting for the player: the self-update
// stops there and replaces nothing.
class ClosedAtMessageView : public RecordingView {
 public:
  bool WaitForWindow(std::stop_token) override { return false; }
};
