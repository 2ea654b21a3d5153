#pragma once
// A horizontal bar gauge: the bar colour fills the share progress / maximum of the width from
// the left, the rest is the ground colour. No border and no text.
#include <QColor>
#include <QWidget>
#include <cstdint>

class TGauge : public QWidget {
  Q_OBJECT

 public:
  TGauge(QColor barColor, QColor groundColor, QWidget* parent = nullptr);

  int32_t MaxValue() const { return max_; }
  int32_t Progress() const { return progress_; }
  // Takes the values as given (the view clamps them); redraws only when the bar's drawn width
  // changes.
  void SetValues(int32_t max, int32_t progress);
  // Width in pixels of the bar for the current values.
  int BarWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor barColor_;
  QColor groundColor_;
  int32_t max_ = 100;
  int32_t progress_ = 0;
  int shownWidth_ = 0;
};
