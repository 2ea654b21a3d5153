#pragma once
// Everything the updater's logic does to its main window goes through this view. The Qt window
// implements it, the console front end prints it, tests record it. The worker thread calls it
// too: an implementation must accept calls from any thread and must never block the caller on
// the window's thread (closing the window joins the worker), except in WaitForWindow, which a
// stop request ends.
#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

enum class Gauge { File, Total };  // Gauge1 follows the bytes of a download, Gauge2 the entries

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  // Gauges hold a maximum (100 at start) and a progress (0 at start), minimum fixed at 0. The
  // progress is clamped to [0, maximum]; a new maximum lowers a progress above it.
  void SetGaugeMax(Gauge g, int32_t max);
  void SetGaugeProgress(Gauge g, int32_t progress);
  int32_t GaugeMax(Gauge g) const;
  int32_t GaugeProgress(Gauge g) const;

  virtual void SetStatusText(const std::string& text) = 0;  // Label3; "" blanks it
  virtual void SetPlayButtonVisible(bool visible) = 0;      // ImgBtn1
  virtual void SetCheckButtonVisible(bool visible) = 0;     // ImgBtn2
  virtual void Repaint() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void ShowNewsPanel() = 0;                       // Panel1 and WebBrowser1
  virtual void OpenNewsPage(const std::string& url) = 0;  // returns at once
  virtual void ShowMessage(const std::string& text) = 0;  // modal, one OK button
  // An error that ended a step, in the application's error box. A view that draws no boxes
  // shows it as any other message.
  virtual void ShowError(const std::string& text) { ShowMessage(text); }
  virtual void Close() = 0;  // runs FormClose
  // The start-up's list and self check are done: the window appears, after the message boxes
  // asked for before.
  virtual void ShowWindow() = 0;
  // Returns once the window has done everything asked of it before (its message boxes answered),
  // or false as soon as stop is requested. A view that waits for no one returns at once.
  virtual bool WaitForWindow(std::stop_token stop) { return !stop.stop_requested(); }

 protected:
  // Called after a gauge's stored values changed (from any thread) so the window can redraw.
  virtual void GaugeChanged(Gauge g, int32_t max, int32_t progress) = 0;

 private:
  struct GaugeValues {
    std::atomic<int32_t> max{100};
    std::atomic<int32_t> progress{0};
  };
  GaugeValues& Values(Gauge g) { return g == Gauge::File ? file_ : total_; }
  const GaugeValues& Values(Gauge g) const { return g == Gauge::File ? file_ : total_; }
  GaugeValues file_;
  GaugeValues total_;
};
