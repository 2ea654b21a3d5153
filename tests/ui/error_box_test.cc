#include "updater/ui/error_box.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/ui/message_box_answerer.h"
#include "updater/ui/main_form.h"
#include "updater/ui/settings_form.h"

namespace {

TEST(RunHandler, ShowsAnEscapingErrorInTheErrorBox) {
  MessageBoxAnswerer boxes;
  RunHandler(nullptr, [] { throw std::runtime_error("File not found"); });
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("File not found."));
  EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Ostrivane"));
  EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
}

TEST(RunHandler, CatchesWhatIsNoStandardErrorToo) {
  MessageBoxAnswerer boxes;
  RunHandler(nullptr, [] { throw 42; });
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unexpected error."));
}

TEST(RunHandler, ShowsNothingWhenTheHandlerEndsNormally) {
  MessageBoxAnswerer boxes;
  int runs = 0;
  RunHandler(nullptr, [&runs] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The main window has a font of its own and the settings dialog a style sheet; neither may
// reach a box they raise. Each box has the error icon and stays above the window that raised it.
TEST(ErrorBox, LooksTheSameWhicheverWindowRaisesIt) {
  TempDir game;
  game.Write("updater.ini",
             "[main]\r\nUpdatesUrl=http://127.0.0.1:1/\r\n[edit]\r\nEXEPath=nothere\\game\r\n");
  UpdaterEnvironment env;
  env.baseFolder = game.str() + "/";
  env.programPath = game.str() + "/Ostrivane";
  env.hostsFolder = game.str();
  env.desktopFolder = game.str();
  TFMain window(std::move(env));
  ASSERT_TRUE(window.FormCreate());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TForm1 dialog(&window, game.str() + "/");
  dialog.FormCreate();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  MessageBoxAnswerer boxes;
  struct Raiser {
    const char* what;
    QWidget* owner;
    std::function<void()> raise;
  };
  const auto fail = [] { throw std::runtime_error("Unable to write to /game/system/option.ini"); };
  const Raiser raisers[] = {
      {"no window", nullptr, [&] { RunHandler(nullptr, fail); }},
      {"the settings dialog", &dialog, [&] { RunHandler(&dialog, fail); }},
      {"the main window", &window, [&] { RunHandler(&window, fail); }},
      // The updater's own handlers report through the window's view: a game that cannot start.
      {"the play button", &window, [&] { window.ImgBtn1Click(); }},
  };
  for (const Raiser& r : raisers) r.raise();
  ASSERT_EQ(boxes.Boxes().size(), std::size(raisers));
  const QImage reference = boxes.Boxes()[0].look;
  ASSERT_FALSE(reference.isNull());
  for (size_t i = 0; i < std::size(raisers); ++i) {
    const MessageBoxAnswerer::Box& box = boxes.Boxes()[i];
    EXPECT_EQ(box.icon, QMessageBox::Critical) << raisers[i].what;
    EXPECT_EQ(box.title, QStringLiteral("Ostrivane")) << raisers[i].what;
    EXPECT_EQ(box.transientParent.data(),
              raisers[i].owner != nullptr ? raisers[i].owner->windowHandle() : nullptr)
        << raisers[i].what;
    if (i == 3) continue;  // its own text, hence its own size
    EXPECT_TRUE(box.look == reference) << raisers[i].what;
  }
  EXPECT_TRUE(boxes.Boxes()[3].text.startsWith(QStringLiteral("The folder ")));
  EXPECT_TRUE(boxes.Boxes()[3].text.endsWith(QLatin1Char('.')));
}

}  // namespace
