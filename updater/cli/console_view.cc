#include "updater/cli/console_view.h"

#include <cstdio>

#include "common/platform/console.h"

ConsoleView::ConsoleView() : progressLine_(platform::StandardErrorIsTerminal()) {}

void ConsoleView::ClearProgressLocked() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}

void ConsoleView::PrintLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  ClearProgressLocked();
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A blank status line is the window clearing its label; there is nothing to print for it.
void ConsoleView::SetStatusText(const std::string& text) {
  if (!text.empty()) PrintLine(text);
}

void ConsoleView::ShowMessage(const std::string& text) { PrintLine(text); }

void ConsoleView::GaugeChanged(Gauge, int32_t, int32_t) {
  if (!progressLine_) return;
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (progressShown_ && now - drawnAt_ < std::chrono::milliseconds(100)) return;
  drawnAt_ = now;
  int32_t fileMax = GaugeMax(Gauge::File);
  int32_t fileNow = GaugeProgress(Gauge::File);
  int32_t totalMax = GaugeMax(Gauge::Total);
  int32_t totalNow = GaugeProgress(Gauge::Total);
  int filePercent = fileMax > 0 ? static_cast<int>(100.0 * fileNow / fileMax) : 0;
  std::fprintf(stderr, "\r\033[Kfile %3d%%   files %d/%d", filePercent, totalNow, totalMax);
  std::fflush(stderr);
  progressShown_ = true;
}

void ConsoleView::Finish() {
  std::lock_guard lock(mutex_);
  ClearProgressLocked();
}
