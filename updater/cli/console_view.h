#pragma once
// The main window view of the console front end: every status text and message box text is a
// line on stdout; the gauges become a progress line on stderr when stderr is a terminal.
#include <chrono>
#include <mutex>
#include <string>

#include "common/progress_line.h"
#include "updater/windowless_view.h"

class ConsoleView : public WindowlessView {
 public:
  ConsoleView();

  void SetStatusText(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  // Leaves the terminal on a fresh line.
  void Finish();

 protected:
  void GaugeChanged(Gauge g, int32_t max, int32_t progress) override;

 private:
  void PrintLine(const std::string& text);

  std::mutex mutex_;
  const bool progressLine_;
  ProgressLine progress_;
  std::chrono::steady_clock::time_point drawnAt_{};
  // The rate: the file gauge's rises are the bytes that came in; its falls are files done.
  int32_t lastFileProgress_ = 0;
  int64_t bytesSinceSample_ = 0;
  std::chrono::steady_clock::time_point sampledAt_{};
  double bytesPerSecond_ = 0;
  // Time left: the pass's pace over the entries done so far.
  std::chrono::steady_clock::time_point passStartedAt_{};
  int32_t lastTotal_ = -1;
};
