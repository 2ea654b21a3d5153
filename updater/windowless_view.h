#pragma once
// Views without a window: the window's own controls are not there to change.
#include <cstdint>
#include <string>

#include "updater/main_window_view.h"

class WindowlessView : public MainWindowView {
 public:
  void SetPlayButtonVisible(bool) override {}
  void SetCheckButtonVisible(bool) override {}
  void Repaint() override {}
  void SetEnabled(bool) override {}
  void ShowNewsPanel() override {}
  void OpenNewsPage(const std::string&) override {}
  void Close() override {}
  void ShowWindow() override {}
};

// A view that shows nothing: for a transfer whose gauges are not the player's.
class SilentView final : public WindowlessView {
 public:
  void SetStatusText(const std::string&) override {}
  void ShowMessage(const std::string&) override {}

 protected:
  void GaugeChanged(Gauge, int32_t, int32_t) override {}
};
