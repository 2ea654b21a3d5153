#pragma once
// The main window's view for the updater's logic in Qt: the shared queue to the window's thread
// (see QueuedMainWindowView) over a QObject that lives there.
#include <QObject>

#include "updater/forms/queued_main_window_view.h"

class TFMain;

class QtMainWindowView final : public QueuedMainWindowView {
 public:
  explicit QtMainWindowView(TFMain& window);
  ~QtMainWindowView() override;

 protected:
  bool OnWindowThread() const override;
  void ScheduleRun() override;

  void WindowSetStatusText(const std::string& text) override;
  void WindowSetPlayButtonVisible(bool visible) override;
  void WindowSetCheckButtonVisible(bool visible) override;
  void WindowRepaint() override;
  void WindowSetEnabled(bool enabled) override;
  void WindowShowNewsPanel() override;
  void WindowOpenNewsPage(const std::string& url) override;
  void WindowShowMessage(const std::string& text) override;
  void WindowShowError(const std::string& text) override;
  void WindowClose() override;
  void WindowShowAfterStartup() override;
  void WindowSetGauge(Gauge g, int32_t max, int32_t progress) override;

 private:
  TFMain& window_;
  // Lives on the window's thread; runs still scheduled when it goes are dropped with it.
  QObject receiver_;
};
