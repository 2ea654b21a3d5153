#include "updater/main_window_view.h"

#include <algorithm>

void MainWindowView::SetGaugeMax(Gauge g, int32_t max) {
  max = std::max<int32_t>(max, 0);
  GaugeValues& v = Values(g);
  v.max.store(max);
  int32_t progress = std::min(v.progress.load(), max);
  v.progress.store(progress);
  GaugeChanged(g, max, progress);
}

void MainWindowView::SetGaugeProgress(Gauge g, int32_t progress) {
  GaugeValues& v = Values(g);
  int32_t max = v.max.load();
  progress = std::clamp<int32_t>(progress, 0, max);
  v.progress.store(progress);
  GaugeChanged(g, max, progress);
}

int32_t MainWindowView::GaugeMax(Gauge g) const { return Values(g).max.load(); }
int32_t MainWindowView::GaugeProgress(Gauge g) const { return Values(g).progress.load(); }
