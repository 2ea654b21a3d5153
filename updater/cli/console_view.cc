#include "updater/cli/console_view.h"

#include <cstdio>
#include <string>

#include "common/platform/console.h"

ConsoleView::ConsoleView()
    : progressLine_(platform::StandardErrorIsTerminal()), progress_(stderr) {}

// One text, one line: a script reading the output line by line takes each line for a text. The
// lines of a text that has several (a box listing problems) stay apart as "; ".
void ConsoleView::PrintLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    line += c == '\n' ? std::string("; ") : std::string(1, c);
  }
  std::lock_guard lock(mutex_);
  progress_.Clear();
  platform::WriteText(stdout, line + "\n");
}

// A blank status line is the window clearing its label; there is nothing to print for it.
void ConsoleView::SetStatusText(const std::string& text) {
  if (!text.empty()) PrintLine(text);
}

void ConsoleView::ShowMessage(const std::string& text) { PrintLine(text); }

namespace {
std::string RateText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0)
    std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
  else
    std::snprintf(text, sizeof text, "%.0f KB/s", bytesPerSecond / 1024.0);
  return text;
}

std::string DurationText(double seconds) {
  char text[32];
  const long s = static_cast<long>(seconds + 0.5);
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}
}  // namespace

void ConsoleView::GaugeChanged(Gauge g, int32_t, int32_t progress) {
  if (!progressLine_) return;
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (g == Gauge::File) {
    // The first change starts the first sample: measured from the clock's origin, the rate
    // would read as nothing for the whole first second.
    if (sampledAt_ == std::chrono::steady_clock::time_point{})
      sampledAt_ = now;
    else if (progress > lastFileProgress_)
      bytesSinceSample_ += progress - lastFileProgress_;
    lastFileProgress_ = progress;
    const double seconds = std::chrono::duration<double>(now - sampledAt_).count();
    if (seconds >= 1.0) {
      // A second's worth, smoothed a little so the figure can be read.
      const double rate = static_cast<double>(bytesSinceSample_) / seconds;
      bytesPerSecond_ = bytesPerSecond_ == 0 ? rate : 0.5 * bytesPerSecond_ + 0.5 * rate;
      bytesSinceSample_ = 0;
      sampledAt_ = now;
    }
  } else if (progress < lastTotal_ || lastTotal_ < 0) {
    passStartedAt_ = now;
    lastTotal_ = progress;
  } else {
    lastTotal_ = progress;
  }
  if (progress_.Shown() && now - drawnAt_ < std::chrono::milliseconds(100)) return;
  drawnAt_ = now;
  int32_t fileMax = GaugeMax(Gauge::File);
  int32_t fileNow = GaugeProgress(Gauge::File);
  int32_t totalMax = GaugeMax(Gauge::Total);
  int32_t totalNow = GaugeProgress(Gauge::Total);
  int filePercent = fileMax > 0 ? static_cast<int>(100.0 * fileNow / fileMax) : 0;
  std::string line = "file " + std::to_string(filePercent) + "%";
  // Until a pass has set it, the total gauge counts no files (the list is coming).
  if (lastTotal_ >= 0)
    line += "   files " + std::to_string(totalNow) + "/" + std::to_string(totalMax);
  if (bytesPerSecond_ > 0) line += "   " + RateText(bytesPerSecond_);
  const double elapsed = std::chrono::duration<double>(now - passStartedAt_).count();
  if (totalNow > 0 && totalMax > totalNow && lastTotal_ >= 0)
    line += "   " + DurationText(elapsed / totalNow * (totalMax - totalNow)) + " left";
  progress_.Show(line);
}

void ConsoleView::Finish() {
  std::lock_guard lock(mutex_);
  progress_.Clear();
}
