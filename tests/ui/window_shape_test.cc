#include "updater/ui/window_shape.h"

#include "updater/ui/art.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace {

// The region of non-key pixels built the slow, obvious way: one rectangle per pixel.
QRegion PixelByPixel(const QImage& picture) {
  QRegion region;
  const QRgb key = picture.pixel(0, 0) & 0xFFFFFF;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if ((picture.pixel(x, y) & 0xFFFFFF) != key) region += QRect(x, y, 1, 1);
    }
  }
  return region;
}

// Two regions hold the same pixels when neither has a pixel the other lacks.
bool SamePixels(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

QImage Picture(int width, int height, QColor ground) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(ground);
  return image;
}

const QColor kKey(0, 255, 1);

TEST(RegionFromPicture, PlainPictureIsTheRectangleWithoutItsCorner) {
  const QImage picture = Picture(7, 5, kKey);
  QImage drawn = picture;
  drawn.fill(QColor(20, 30, 40));
  drawn.setPixelColor(0, 0, kKey);
  const QRegion region = RegionFromPicture(drawn);
  EXPECT_TRUE(SamePixels(region, QRegion(0, 0, 7, 5) - QRegion(0, 0, 1, 1)));
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_TRUE(region.contains(QPoint(1, 0)));
  EXPECT_TRUE(region.contains(QPoint(6, 4)));
}

TEST(RegionFromPicture, HolesOutlineAndOneStepColoursMatchPixelByPixel) {
  QImage picture = Picture(40, 30, kKey);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 45, 70));
    painter.drawEllipse(QRect(2, 1, 36, 27));
  }
  picture.setPixelColor(20, 14, kKey);               // a hole inside the outline
  picture.setPixelColor(21, 14, kKey);               // two wide
  picture.setPixelColor(5, 0, QColor(0, 255, 0));    // one step from the key in blue
  picture.setPixelColor(6, 0, QColor(1, 255, 1));    // one step in red
  picture.setPixelColor(7, 0, QColor(0, 254, 1));    // one step in green
  picture.setPixelColor(39, 29, QColor(0, 255, 2));  // in the last corner

  const QRegion region = RegionFromPicture(picture);
  EXPECT_TRUE(SamePixels(region, PixelByPixel(picture)));
  EXPECT_FALSE(region.contains(QPoint(20, 14)));
  EXPECT_FALSE(region.contains(QPoint(21, 14)));
  EXPECT_TRUE(region.contains(QPoint(19, 14)));
  for (QPoint p : {QPoint(5, 0), QPoint(6, 0), QPoint(7, 0), QPoint(39, 29)}) {
    EXPECT_TRUE(region.contains(p)) << p.x() << "," << p.y();
  }
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_FALSE(region.contains(QPoint(8, 0)));
}

TEST(RegionFromPicture, KeyIsReadFromTheCornerNotFixed) {
  QImage picture = Picture(4, 3, QColor(10, 10, 10));
  picture.setPixelColor(2, 1, QColor(0, 255, 1));
  const QRegion region = RegionFromPicture(picture);
  // (2, 1) carries the usual key but not this picture's key; only the corner's colour is cut.
  EXPECT_TRUE(region.contains(QPoint(2, 1)));
  EXPECT_TRUE(SamePixels(region, QRegion(2, 1, 1, 1)));
}

TEST(RegionFromPicture, EmptyPictureGivesEmptyRegion) {
  EXPECT_TRUE(RegionFromPicture(QImage()).isEmpty());
}

// The delivered pictures, compared with a region that Qt builds from a bitmap set pixel by
// pixel (color1 = part of the window).
TEST(RegionFromPicture, DeliveredPicturesMatchARegionBuiltFromABitmap) {
  for (const char* name : {"main", "dialog"}) {
    const QImage picture = ArtImage(QString::fromUtf8(name));
    ASSERT_FALSE(picture.isNull()) << name;
    QImage bits(picture.size(), QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, QColor(Qt::color0).rgb());
    bits.setColor(1, QColor(Qt::color1).rgb());
    const QRgb key = picture.pixel(0, 0) & 0xFFFFFF;
    int kept = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const bool inWindow = (picture.pixel(x, y) & 0xFFFFFF) != key;
        bits.setPixel(x, y, inWindow ? 1 : 0);
        kept += inWindow;
      }
    }
    const QRegion expected(QBitmap::fromImage(bits));
    const QRegion region = RegionFromPicture(picture);
    EXPECT_TRUE(SamePixels(region, expected)) << name;
    // The outline is cut, but most of the picture is window.
    EXPECT_GT(kept, picture.width() * picture.height() * 9 / 10) << name;
    EXPECT_LT(kept, picture.width() * picture.height()) << name;
  }
}

TEST(ShapeWindowFromPicture, MasksTheWindowAndPaintsThePictureAsBackground) {
  QImage picture = Picture(60, 40, kKey);
  {
    QPainter painter(&picture);
    painter.fillRect(QRect(5, 5, 50, 30), QColor(40, 60, 90));
    painter.fillRect(QRect(10, 10, 5, 5), QColor(200, 100, 50));
  }
  picture.setPixelColor(30, 20, kKey);
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.resize(60, 40);
  ShapeWindowFromPicture(window, picture);
  EXPECT_TRUE(SamePixels(window.mask(), PixelByPixel(picture)));
  const QImage shown = window.grab().toImage();
  EXPECT_EQ(shown.pixelColor(12, 12), QColor(200, 100, 50));
  EXPECT_EQ(shown.pixelColor(6, 6), QColor(40, 60, 90));
}

}  // namespace
