#pragma once
// A view that shows nothing: for a transfer whose gauges are not the player's.
#include <cstdint>
#include <string>

#include "updater/main_window_view.h"

class SilentView final : public MainWindowView {
 public:
  void SetStatusText(const std::string&) override {}
  void SetPlayButtonVisible(bool) override {}
  void SetCheckButtonVisible(bool) override {}
  void Repaint() override {}
  void SetEnabled(bool) override {}
  void ShowNewsPanel() override {}
  void OpenNewsPage(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
  void Close() override {}
  void ShowWindow() override {}

 protected:
  void GaugeChanged(Gauge, int32_t, int32_t) override {}
};
