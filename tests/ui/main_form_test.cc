#include "updater/ui/main_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#if OST_NEWS_WEBENGINE
#include <QWebEngineView>
#endif
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/message_box_answerer.h"
#include "tests/updater/support/http_test_server.h"
#include "updater/ui/art.h"
#include "updater/ui/gauge.h"
#include "updater/ui/img_btn.h"
#include "updater/ui/news_browser.h"
#include "updater/ui/settings_form.h"
#include "updater/ui/window_drag.h"
#include "updater/ui/window_shape.h"
#include "updater/updater_logic.h"

namespace {

namespace fs = std::filesystem;

// Nothing listens on port 1 of the loopback: the list download fails at once.
constexpr const char* kNoServer = "http://127.0.0.1:1/";

class MainFormTest : public testing::Test {
 protected:
  UpdaterEnvironment Environment() const {
    UpdaterEnvironment env;
    env.baseFolder = game_.str() + "/";
    env.programPath = game_.str() + "/Ostrivane";
    env.hostsFolder = game_.str();
    env.desktopFolder = game_.str();
    return env;
  }
  void WriteConfig(const std::string& newsUrl, const std::string& updatesUrl) const {
    game_.Write("updater.ini",
                "[main]\r\nNewsUrl=" + newsUrl + "\r\nUpdatesUrl=" + updatesUrl + "\r\n");
  }
  static QRgb Pixel(QWidget* widget, int x, int y) {
    return widget->grab().toImage().pixel(x, y) & 0xFFFFFF;
  }

  TempDir game_;
  MessageBoxAnswerer boxes_;
};

TEST_F(MainFormTest, ControlsSitWhereTheDesignPutsThem) {
  TFMain window(Environment());
  EXPECT_EQ(window.size(), QSize(800, 599));
  // The task bar shows the main window's title.
  EXPECT_EQ(window.windowTitle().toStdString(), "Ostrivane");
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  struct Expected {
    const char* name;
    QRect geometry;
  };
  const Expected controls[] = {
      {"Gauge1", {127, 531, 430, 5}},   {"Gauge2", {127, 546, 430, 5}},
      {"Label1", {33, 526, 82, 13}},    {"Label2", {33, 540, 85, 13}},
      {"Label3", {128, 512, 429, 13}},  {"ImgBtn1", {686, 485, 96, 99}},
      {"ImgBtn2", {575, 506, 101, 27}}, {"ImgBtn3", {575, 535, 101, 26}},
      {"ImgBtn4", {768, 15, 20, 20}},   {"ImgBtn5", {696, 18, 65, 15}},
      {"Panel1", {12, 42, 774, 439}},   {"WebBrowser1", {-2, -2, 778, 443}},
  };
  for (const Expected& c : controls) {
    auto* widget = window.findChild<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
  }
  EXPECT_EQ(window.WebBrowser1()->parentWidget(), window.Panel1());
  EXPECT_FALSE(window.Panel1()->isVisibleTo(&window));
  EXPECT_EQ(window.WebBrowser1()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window.WebBrowser1()->View()->focusPolicy(), Qt::NoFocus);

  struct LabelLook {
    const char* name;
    const char* text;
    QColor color;
  };
  const LabelLook labels[] = {{"Label1", "Загрузка файла", QColor(133, 157, 179)},
                              {"Label2", "Общий прогресс", QColor(133, 157, 179)},
                              {"Label3", ".. Загрузка ..", QColor(94, 127, 143)}};
  for (const LabelLook& l : labels) {
    auto* label = window.findChild<QLabel*>(QString::fromUtf8(l.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(l.text)) << l.name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), l.color) << l.name;
    EXPECT_FALSE(label->autoFillBackground()) << l.name;
    EXPECT_EQ(label->font().pixelSize(), 11) << l.name;
  }
  EXPECT_TRUE(window.Label3()->alignment() & Qt::AlignHCenter);

  const char* pictures[] = {"play", "check", "exit", "close", "settings"};
  for (int i = 1; i <= 5; ++i) {
    TImgBtn* button = window.ImgBtn(i);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisibleTo(&window)) << i;
    const QString name = QString::fromUtf8(pictures[i - 1]);
    EXPECT_EQ(button->Pic().toImage(),
              ArtImage(name).convertToFormat(button->Pic().toImage().format()))
        << i;
    EXPECT_EQ(button->Picture().toImage(), button->Pic().toImage()) << i;
    EXPECT_NE(button->Pic().toImage(), button->PicUp().toImage()) << i;
    EXPECT_NE(button->PicUp().toImage(), button->PicDown().toImage()) << i;
    EXPECT_EQ(button->Pic().size(), button->size()) << i;
    EXPECT_EQ(button->PicUp().size(), button->size()) << i;
    EXPECT_EQ(button->PicDown().size(), button->size()) << i;
  }
}

TEST_F(MainFormTest, GaugesPaintTheirShareInTheBarColourOnBlack) {
  TFMain window(Environment());
  MainWindowView& view = window.View();
  view.SetGaugeMax(Gauge::File, 200);
  view.SetGaugeProgress(Gauge::File, 50);  // a quarter of 430 pixels
  EXPECT_EQ(window.Gauge1()->BarWidth(), 107);
  EXPECT_EQ(Pixel(window.Gauge1(), 0, 2), QColor(62, 91, 150).rgb() & 0xFFFFFF);
  EXPECT_EQ(Pixel(window.Gauge1(), 106, 4), QColor(62, 91, 150).rgb() & 0xFFFFFF);
  EXPECT_EQ(Pixel(window.Gauge1(), 107, 0), 0u);
  EXPECT_EQ(Pixel(window.Gauge1(), 429, 4), 0u);

  view.SetGaugeProgress(Gauge::Total, 500);  // clamped to the maximum of 100
  EXPECT_EQ(view.GaugeProgress(Gauge::Total), 100);
  EXPECT_EQ(Pixel(window.Gauge2(), 429, 2), QColor(142, 65, 73).rgb() & 0xFFFFFF);
  view.SetGaugeMax(Gauge::Total, 0);  // nothing to show, and no division by zero
  EXPECT_EQ(window.Gauge2()->BarWidth(), 0);
  EXPECT_EQ(Pixel(window.Gauge2(), 0, 2), 0u);
}

TEST_F(MainFormTest, WithoutUpdaterIniFormCreateEndsTheProgramAfterTheMessage) {
  TFMain window(Environment());
  EXPECT_FALSE(window.FormCreate());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, QStringLiteral("Ошибка: Не найден updater.ini!"));
  EXPECT_EQ(boxes_.Boxes()[0].title, QStringLiteral("Ostrivane"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.mask().isEmpty());
}

TEST_F(MainFormTest, FormCreateShapesTheWindowByItsPicture) {
  WriteConfig("", kNoServer);
  TFMain window(Environment());
  ASSERT_TRUE(window.FormCreate());
  const QRegion expected = RegionFromPicture(ArtImage(QStringLiteral("main")));
  EXPECT_TRUE(window.mask().xored(expected).isEmpty());
  EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(window.mask().contains(QPoint(400, 300)));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(MainFormTest, FormShowShowsTheWindowOnceAndCentred) {
  WriteConfig("", kNoServer);
  TFMain window(Environment());
  ASSERT_TRUE(window.FormCreate());
  window.FormShow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 60000));
  EXPECT_EQ(window.Label3()->text(), QStringLiteral("ERROR: LST file not found"));
  // Showing the window again runs nothing again.
  window.SetStatusText(QStringLiteral("x"));
  window.hide();
  window.show();
  EXPECT_EQ(window.Label3()->text(), QStringLiteral("x"));
  // Centred on the screen (to the pixel, as far as odd sizes allow).
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_EQ(window.x() - screen.x(), screen.right() - window.geometry().right());
  EXPECT_LE(std::abs((window.y() - screen.y()) - (screen.bottom() - window.geometry().bottom())),
            1);
}

TEST_F(MainFormTest, NewsPanelAppearsWhenThePageHasLoaded) {
  const fs::path page = game_.Write("news.html", "<html><body><h1>Patch notes</h1></body></html>");
  WriteConfig("file://" + page.string(), kNoServer);
  TFMain window(Environment());
  QSignalSpy loaded(window.WebBrowser1(), &NewsBrowser::navigationCompleted);
  ASSERT_TRUE(window.FormCreate());
  EXPECT_FALSE(window.Panel1()->isVisibleTo(&window));
  window.show();
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000));
  EXPECT_TRUE(window.Panel1()->isVisible());
  EXPECT_TRUE(window.WebBrowser1()->isVisible());
}

// Without a page to show, the panel stays hidden and the window's own picture shows where it
// would be: no blank page, no browser's error page.
TEST_F(MainFormTest, NewsPanelStaysHiddenWhenThereIsNoPage) {
  struct NoPage {
    const char* what;
    std::string newsUrl;
    bool loads;  // a load starts (and fails); else nothing is loaded at all
  };
  // The empty address comes last: by then the browser has long been started, so a blank page
  // it might load would be there in a moment.
  const NoPage cases[] = {
      {"no server", std::string(kNoServer) + "news.html", true},
      {"missing file", "file://" + (game_.path() / "missing.html").string(), true},
      {"empty", "", false},
  };
  const QImage picture = ArtImage(QStringLiteral("main"));
  for (const NoPage& c : cases) {
    WriteConfig(c.newsUrl, kNoServer);
    TFMain window(Environment());
#if OST_NEWS_WEBENGINE
    auto* view = qobject_cast<QWebEngineView*>(window.WebBrowser1()->View());
    ASSERT_NE(view, nullptr);
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
#else
    QSignalSpy finished(window.WebBrowser1(), &NewsBrowser::navigationCompleted);
#endif
    ASSERT_TRUE(window.FormCreate()) << c.what;
    window.show();
#if OST_NEWS_WEBENGINE
    if (c.loads) {
      ASSERT_TRUE(finished.count() > 0 || finished.wait(60000)) << c.what;
      EXPECT_FALSE(finished.at(0).at(0).toBool()) << c.what;
    } else {
      EXPECT_FALSE(finished.wait(5000)) << c.what;
    }
#else
    finished.wait(3000);
#endif
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.Panel1()->isVisible()) << c.what;
    const QImage shown = window.grab().toImage();
    for (QPoint p : {QPoint(60, 80), QPoint(400, 260), QPoint(740, 440)}) {
      EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, picture.pixel(p) & 0xFFFFFF)
          << c.what << " " << p.x() << "," << p.y();
    }
  }
}

TEST_F(MainFormTest, ViewCallsFromAnotherThreadAreQueuedToTheWindow) {
  TFMain window(Environment());
  MainWindowView& view = window.View();
  std::thread worker([&view] {
    view.SetStatusText("from the worker");
    view.SetGaugeMax(Gauge::File, 1000);
    view.SetGaugeProgress(Gauge::File, 500);
    view.SetPlayButtonVisible(false);
    view.SetCheckButtonVisible(false);
    // The worker reads back what it set without waiting for the window.
    EXPECT_EQ(view.GaugeProgress(Gauge::File), 500);
    EXPECT_EQ(view.GaugeMax(Gauge::File), 1000);
  });
  worker.join();
  // Nothing has touched the widgets from the worker's thread.
  EXPECT_EQ(window.Label3()->text(), QStringLiteral(".. Загрузка .."));
  EXPECT_TRUE(window.ImgBtn(1)->isVisibleTo(&window));
  EXPECT_EQ(window.Gauge1()->BarWidth(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Label3()->text(), QStringLiteral("from the worker"));
  EXPECT_FALSE(window.ImgBtn(1)->isVisibleTo(&window));
  EXPECT_FALSE(window.ImgBtn(2)->isVisibleTo(&window));
  EXPECT_EQ(window.Gauge1()->BarWidth(), 215);
}

TEST_F(MainFormTest, MessageFromAnotherThreadIsShownOnTheWindowThreadWithoutWaiting) {
  TFMain window(Environment());
  std::thread worker([&window] { window.View().ShowMessage("queued"); });
  worker.join();  // returns although no box has been answered yet
  EXPECT_TRUE(boxes_.Boxes().empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, QStringLiteral("queued"));
}

// What the worker asks after a message box waits until the box is answered: the window appears
// after the start-up's boxes, as it did when they were shown before it.
TEST_F(MainFormTest, CallsQueuedAfterABoxWaitUntilItIsAnswered) {
  TFMain window(Environment());
  struct LabelWhenBoxCloses : QObject {
    explicit LabelWhenBoxCloses(TFMain& w) : window(w) { qApp->installEventFilter(this); }
    ~LabelWhenBoxCloses() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Hide && qobject_cast<QMessageBox*>(watched) != nullptr) {
        seen.push_back(window.Label3()->text().toStdString());
        seen.push_back(window.isVisible() ? "shown" : "hidden");
      }
      return false;
    }
    TFMain& window;
    std::vector<std::string> seen;
  } watcher(window);
  std::thread worker([&window] {
    window.View().ShowMessage("first");
    window.View().SetStatusText("after the box");
    window.View().ShowWindow();
  });
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 60000));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(watcher.seen, (std::vector<std::string>{".. Загрузка ..", "hidden"}));
  EXPECT_EQ(window.Label3()->text(), QStringLiteral("after the box"));
}

// A real pass over a real server whose archive answer stalls half way: the worker sits in its
// download, still reporting to the view, while the window closes. Closing must stop and join it;
// a view call that waited for the window would hang here for good.
TEST_F(MainFormTest, ClosingDuringAPassStopsAndJoinsTheWorker) {
  TempDir www;
  www.Write("updates.lst", "[files]\r\nfcount=1\r\nF1=data\\big.bin|123456|4000000|c\r\n");
  www.Write("data/big.bin.zip", std::string(4000000, 'z'));
  HttpTestServer server(www.path());
  server.AnswerStall("/data/big.bin.zip");
  WriteConfig("", server.BaseUrl());

  {
    TFMain window(Environment());
    ASSERT_TRUE(window.FormCreate());
    window.FormShow();
    ASSERT_TRUE(window.Logic().PassRunning());
    // The window's thread handles its events meanwhile: the start-up waits for it to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.StallsHeld() > 0; }, 60000));
    ASSERT_TRUE(window.isVisible());

    // Another thread keeps calling the view through the close as well.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread caller([&] {
      while (!stop.load()) {
        window.View().SetStatusText("busy " + std::to_string(calls.load()));
        window.View().SetGaugeProgress(Gauge::Total, calls.load() % 100);
        window.View().Repaint();
        ++calls;
      }
    });
    while (calls.load() < 1000) std::this_thread::yield();

    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.Logic().PassRunning());
    EXPECT_FALSE(window.isVisible());
    QCoreApplication::processEvents();
    stop.store(true);
    caller.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(game_.path() / "updates.lst"));
  }
  // The half-downloaded archive was abandoned, not unpacked.
  EXPECT_FALSE(fs::exists(game_.path() / "data" / "big.bin"));
}

TEST_F(MainFormTest, CloseButtonsCloseTheWindowAfterTheirHandler) {
  for (int number : {3, 4}) {
    WriteConfig("", kNoServer);
    TFMain window(Environment());
    ASSERT_TRUE(window.FormCreate());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    game_.Write("updates.lst", "[files]\r\n");
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      window.ImgBtn(number)->geometry().center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible()) << number;
    EXPECT_FALSE(fs::exists(game_.path() / "updates.lst")) << number;
  }
}

TEST_F(MainFormTest, SettingsButtonDisablesTheWindowUntilTheDialogIsDone) {
  WriteConfig("", kNoServer);
  TFMain window(Environment());
  ASSERT_TRUE(window.FormCreate());
  TForm1 form(&window, window.Logic().State().BaseFolder());
  form.FormCreate();
  window.SetSettingsForm(&form);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                    window.ImgBtn(5)->geometry().center());
  EXPECT_FALSE(window.isEnabled());
  EXPECT_TRUE(form.isVisible());
  // A dialog transient for the main window, which a window manager keeps above it and leaves
  // out of the task bar; yet no child widget, which the disabled window would disable too.
  EXPECT_EQ(form.windowType(), Qt::Dialog);
  ASSERT_NE(form.windowHandle(), nullptr);
  EXPECT_EQ(form.windowHandle()->transientParent(), window.windowHandle());
  EXPECT_TRUE(form.isEnabled());

  // The disabled window neither drags nor clicks.
  const QPoint start = window.pos();
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 24));
  QTest::mouseMove(window.windowHandle(), QPoint(340, 64));
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(340, 64));
  EXPECT_EQ(window.pos(), start);
  EXPECT_FALSE(window.Drag()->Dragging());
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                    window.ImgBtn(3)->geometry().center());
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.isVisible());

  form.SpeedButton2Click();
  EXPECT_TRUE(window.isEnabled());
  EXPECT_FALSE(form.isVisible());
  // Enabled again, the background drags.
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 24));
  QTest::mouseMove(window.windowHandle(), QPoint(340, 64));
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 24));
  EXPECT_EQ(window.pos(), start + QPoint(40, 40));
}

// A play button that cannot start the game keeps the updater where it was started, and the
// settings dialog keeps editing the client's own options.
TEST_F(MainFormTest, ARefusedGameStartLeavesTheSettingsInTheClientFolder) {
  const fs::path startedIn = fs::current_path();
  game_.Write("updater.ini", "[main]\r\nNewsUrl=\r\nUpdatesUrl=" + std::string(kNoServer) +
                                 "\r\n[edit]\r\nEXEPath=bin\\korvhal\r\n");
  game_.Write("bin/system/option.ini", "");
  fs::create_directories(game_.path() / "system");
  TFMain window(Environment());
  ASSERT_TRUE(window.FormCreate());
  TForm1 form(&window, window.Logic().State().BaseFolder());
  form.FormCreate();
  window.SetSettingsForm(&form);

  window.ImgBtn1Click();  // bin/korvhal does not exist
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.indexOf(QStringLiteral("was not found")), -1);
  EXPECT_EQ(fs::current_path(), startedIn);

  form.Open();
  form.SpeedButton1Click();
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(game_.Read("system/option.ini").find("PartyLooting=0"), std::string::npos);
  EXPECT_EQ(game_.Read("bin/system/option.ini"), "");
  fs::current_path(startedIn);
}

}  // namespace
