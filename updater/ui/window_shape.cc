#include "updater/ui/window_shape.h"

#include <QBrush>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <vector>

namespace {

// The runs of non-key pixels in one row, as [begin, end) column pairs.
void RowRuns(const QRgb* row, int width, QRgb key, std::vector<int>& runs) {
  runs.clear();
  int x = 0;
  while (x < width) {
    while (x < width && (row[x] & 0xFFFFFF) == key) ++x;
    if (x == width) break;
    const int begin = x;
    while (x < width && (row[x] & 0xFFFFFF) != key) ++x;
    runs.push_back(begin);
    runs.push_back(x);
  }
}

}  // namespace

QRegion RegionFromPicture(const QImage& picture) {
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return QRegion();
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const int width = image.width();
  const int height = image.height();
  const QRgb key = image.pixel(0, 0) & 0xFFFFFF;

  // Rows with the same runs as the row above extend its band instead of starting one, which is
  // the form QRegion keeps its rectangles in.
  std::vector<QRect> rects;
  std::vector<int> bandRuns;
  std::vector<int> runs;
  size_t bandFirst = 0;
  int bandTop = 0;
  for (int y = 0; y < height; ++y) {
    RowRuns(reinterpret_cast<const QRgb*>(image.constScanLine(y)), width, key, runs);
    if (y > 0 && runs == bandRuns) {
      for (size_t i = bandFirst; i < rects.size(); ++i) rects[i].setBottom(y);
      continue;
    }
    bandRuns = runs;
    bandFirst = rects.size();
    bandTop = y;
    for (size_t i = 0; i < runs.size(); i += 2) {
      rects.emplace_back(QPoint(runs[i], bandTop), QPoint(runs[i + 1] - 1, y));
    }
  }
  QRegion region;
  region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

void ShapeWindowFromPicture(QWidget& window, const QImage& picture) {
  QPalette palette = window.palette();
  palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture)));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.setMask(RegionFromPicture(picture));
}
