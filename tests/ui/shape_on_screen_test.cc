// Runs on a real X server (Xvfb): the offscreen platform keeps no window shapes, so only here can
// a test see that a key-coloured pixel of a window shows what lies behind it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/ui/art.h"
#include "updater/ui/main_form.h"
#include "updater/ui/settings_form.h"

namespace {

const QColor kBehind(255, 0, 255);

std::string Name(QRgb pixel) { return QColor(pixel).name().toStdString(); }

// What the screen shows in rect, taken from the X server itself.
QImage Screen(QRect rect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Handles events until the screen shows what ready() waits for; the X server draws on its own
// schedule. False if it never does.
bool WaitForScreen(QRect rect, const std::function<bool(const QImage&)>& ready) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (ready(Screen(rect))) return true;
  }
  return false;
}

class ShapeOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    backdrop_.setWindowFlags(Qt::FramelessWindowHint);
    QPalette palette;
    palette.setColor(QPalette::Window, kBehind);
    backdrop_.setPalette(palette);
    backdrop_.setAutoFillBackground(true);
    backdrop_.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop_));
    game_.Write("updater.ini", "[main]\r\nNewsUrl=\r\nUpdatesUrl=http://127.0.0.1:1/\r\n");
  }

  UpdaterEnvironment Environment() const {
    UpdaterEnvironment env;
    env.baseFolder = game_.str() + "/";
    env.programPath = game_.str() + "/Ostrivane";
    env.hostsFolder = game_.str();
    env.desktopFolder = game_.str();
    return env;
  }

  QWidget backdrop_;
  TempDir game_;
};

TEST_F(ShapeOnScreen, MainWindowKeyPixelsShowTheBackdropAndTheRestShowsThePicture) {
  TFMain window(Environment());
  ASSERT_TRUE(window.FormCreate());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.raise();
  const QImage picture = ArtImage(QStringLiteral("main"));
  const QRgb key = picture.pixel(0, 0);

  // Key pixels of the outline (corners, beside the name's tab) and picture pixels that no
  // control covers (rim, header, the space beside the console).
  const QPoint keyPoints[] = {{0, 0}, {799, 0}, {400, 3}, {0, 598}, {799, 598}, {3, 12}};
  const QPoint picturePoints[] = {{100, 3}, {5, 300}, {300, 24}, {600, 590}, {20, 500}};
  for (QPoint p : keyPoints) ASSERT_EQ(picture.pixel(p), key) << p.x() << "," << p.y();
  for (QPoint p : picturePoints) ASSERT_NE(picture.pixel(p), key) << p.x() << "," << p.y();

  const QRect area(window.pos(), window.size());
  QImage shown;
  const bool drawn = WaitForScreen(area, [&](const QImage& image) {
    shown = image;
    for (QPoint p : picturePoints) {
      if (image.pixel(p) != picture.pixel(p)) return false;
    }
    return true;
  });
  EXPECT_TRUE(drawn);
  for (QPoint p : picturePoints) {
    EXPECT_EQ(Name(shown.pixel(p)), Name(picture.pixel(p))) << p.x() << "," << p.y();
  }
  for (QPoint p : keyPoints) {
    EXPECT_EQ(Name(shown.pixel(p)), kBehind.name().toStdString()) << p.x() << "," << p.y();
  }
}

TEST_F(ShapeOnScreen, SettingsDialogKeyPixelsShowTheBackdrop) {
  QWidget mainStandIn;
  TForm1 form(&mainStandIn, Environment().baseFolder);
  form.FormCreate();
  form.Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.raise();
  const QImage picture = ArtImage(QStringLiteral("dialog"));
  const QRgb key = picture.pixel(0, 0);
  const QPoint keyPoints[] = {{0, 0}, {199, 0}, {0, 249}, {199, 249}};
  const QPoint picturePoints[] = {{100, 10}, {5, 120}, {100, 196}, {20, 240}};
  for (QPoint p : keyPoints) ASSERT_EQ(picture.pixel(p), key);
  for (QPoint p : picturePoints) ASSERT_NE(picture.pixel(p), key);

  const QRect area(form.pos(), form.size());
  QImage shown;
  const bool drawn = WaitForScreen(area, [&](const QImage& image) {
    shown = image;
    for (QPoint p : picturePoints) {
      if (image.pixel(p) != picture.pixel(p)) return false;
    }
    return true;
  });
  EXPECT_TRUE(drawn);
  for (QPoint p : keyPoints) {
    EXPECT_EQ(Name(shown.pixel(p)), kBehind.name().toStdString()) << p.x() << "," << p.y();
  }
}

}  // namespace
