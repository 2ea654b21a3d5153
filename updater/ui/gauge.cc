#include "updater/ui/gauge.h"

#include <QPainter>
#include <algorithm>

TGauge::TGauge(QColor barColor, QColor groundColor, QWidget* parent)
    : QWidget(parent), barColor_(barColor), groundColor_(groundColor) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int TGauge::BarWidth() const {
  if (max_ <= 0 || progress_ <= 0) return 0;
  const int64_t clamped = std::min<int64_t>(progress_, max_);
  return static_cast<int>(clamped * width() / max_);
}

void TGauge::SetValues(int32_t max, int32_t progress) {
  max_ = max;
  progress_ = progress;
  const int barWidth = BarWidth();
  if (barWidth == shownWidth_) return;
  shownWidth_ = barWidth;
  update();
}

void TGauge::resizeEvent(QResizeEvent*) { shownWidth_ = BarWidth(); }

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int barWidth = BarWidth();
  painter.fillRect(QRect(0, 0, barWidth, height()), barColor_);
  painter.fillRect(QRect(barWidth, 0, width() - barWidth, height()), groundColor_);
}
