// The main window's start-up against a real server on 127.0.0.1: the list and the self check run
// on the worker while the window's thread stays free, and the window appears once they are done.
// Where the replacement script would end this process, the window program runs as a process of
// its own, answering its boxes as a player would (answering_ostrivane).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/message_box_answerer.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/update_site.h"
#include "updater/ui/main_form.h"
#include "updater/updater_logic.h"

namespace {

namespace fs = std::filesystem;

const char* const kRestart = "Обнаружена  новая  версия ! Перезапуск  .";
const std::string kNewUpdater = "#!/bin/sh\necho started > started-by-the-script.txt\n";

bool WaitWithEvents(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

class StartupTest : public testing::Test {
 protected:
  void SetUp() override { site_.Publish(); }

  // Publishes an updater the player's copy differs from, so the self check replaces it.
  void PublishNewUpdater() {
    site_.WriteClean(UpdateSite::kUpdaterName, kNewUpdater);
    site_.Publish();
  }
  std::string Archive() const { return std::string("/") + UpdateSite::kUpdaterName + ".zip"; }

  UpdateSite site_;
  MessageBoxAnswerer boxes_;
};

TEST_F(StartupTest, TheWindowAppearsOnceTheListIsChecked) {
  PlayerFolder player(site_);
  site_.Server().AnswerStall("/updates.lst");
  TFMain window(player.Env());
  ASSERT_TRUE(window.FormCreate());
  window.FormShow();
  ASSERT_TRUE(WaitWithEvents([&] { return site_.Server().StallsHeld() > 0; }));

  // The list is on its way. The window's thread handles its events meanwhile, but the window
  // has not appeared.
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  EXPECT_TRUE(WaitWithEvents([&] { return timerRan; }));
  QTest::qWait(200);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.Logic().PassRunning());

  // The answer breaks off: the check ends with no list, and then the window appears saying so.
  site_.Server().ReleaseStalls();
  ASSERT_TRUE(WaitWithEvents([&] { return window.isVisible(); }));
  EXPECT_EQ(window.Label3()->text(), QStringLiteral("ERROR: LST file not found"));
  EXPECT_TRUE(WaitWithEvents([&] { return !window.Logic().PassRunning(); }));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Closing the window while the start-up fetches stops the fetch at once (the server still holds
// its answer), leaves no file behind, half written or whole, and the window never appears.
TEST_F(StartupTest, ClosingDuringTheCheckStopsItAndLeavesNothingBehind) {
  const struct {
    const char* what;
    bool newUpdater;
    std::string stalled;
  } cases[] = {
      {"the list", false, "/updates.lst"},
      {"the new updater's archive", true, Archive()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A server of its own: one whose stalls were released answers every later one at once.
    UpdateSite site;
    site.Publish();
    PlayerFolder player(site);
    const std::string ownCopy = player.Read(UpdateSite::kUpdaterName);
    if (c.newUpdater) {
      site.WriteClean(UpdateSite::kUpdaterName, kNewUpdater);
      site.Publish();
    }
    site.Server().AnswerStall(c.stalled);
    {
      TFMain window(player.Env());
      ASSERT_TRUE(window.FormCreate());
      window.FormShow();
      ASSERT_TRUE(WaitWithEvents([&] { return site.Server().StallsHeld() > 0; }));

      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(window.close());
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(window.Logic().PassRunning());
      EXPECT_EQ(site.Server().StallsHeld(), 1);
      std::printf("closing while %s came in returned after %.1f ms\n", c.what,
                  std::chrono::duration<double, std::milli>(took).count());
      // What the start-up queued for the window before it stopped does not bring it back.
      QTest::qWait(300);
      EXPECT_FALSE(window.isVisible());
    }
    EXPECT_FALSE(player.Exists("updates.lst"));
    EXPECT_FALSE(player.Exists("Update.sh"));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(player.Read(UpdateSite::kUpdaterName), ownCopy);
    EXPECT_TRUE(boxes_.Boxes().empty());
    site.Server().ReleaseStalls();
  }
}

// The window program in a process of its own, as a player runs it in the client folder.
class AnsweringPlayer {
 public:
  explicit AnsweringPlayer(const PlayerFolder& player) : player_(player) {
    output_ = (out_.path() / "answering.out").string();
    pid_ = testproc::Start(
        {OST_ANSWERING_OSTRIVANE}, player.Str(),
        {"QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_DISABLE_SANDBOX=1", "HOME=" + out_.str()},
        output_);
  }
  ~AnsweringPlayer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return pid_ > 0; }

  // Its exit status once it has ended by itself; -1 when it does not end (it is then killed) or
  // ends by a signal.
  int WaitForExit() {
    int status = 0;
    if (!testproc::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 1200))
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What it said, a line each.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileOrEmpty(output_));
    for (std::string line; std::getline(in, line);) {
      // Qt's own warnings share the output.
      if (line.starts_with("box: ") || line.starts_with("window shown") || line == "closing" ||
          line.starts_with("ended "))
        lines.push_back(line);
    }
    return lines;
  }

 private:
  const PlayerFolder& player_;
  TempDir out_;
  std::string output_;
  pid_t pid_ = -1;
};

TEST_F(StartupTest, ASelfUpdateFoundAtStartUpStillReplacesTheUpdater) {
  PlayerFolder player(site_);
  player.WriteConfig("[main]\r\nNewsUrl=\r\nUpdatesUrl=" + site_.Url() + "\r\n");
  PublishNewUpdater();

  AnsweringPlayer program(player);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.WaitForExit(), 0);
  // The restart message comes first, before any window is open, and answering it ends nothing;
  // the window comes after it, and once the player closes it the script puts the new updater in
  // place and starts it.
  EXPECT_EQ(program.Lines(),
            (std::vector<std::string>{std::string("box: ") + kRestart + " (window hidden)",
                                      "window shown", "closing", "ended 0"}));
  ASSERT_TRUE(testproc::WaitForFile(player.File("started-by-the-script.txt"), 1200));
  EXPECT_TRUE(testproc::WaitUntil([&] { return !player.Exists("Update.sh"); }));
  EXPECT_EQ(player.Read(UpdateSite::kUpdaterName), kNewUpdater);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

// An error of the start-up's check is shown before the window appears, and the start-up goes on.
TEST_F(StartupTest, AnErrorBoxOfTheCheckComesBeforeTheWindowAndEndsNothing) {
  PlayerFolder player(site_);
  player.WriteConfig("[main]\r\nNewsUrl=\r\nUpdatesUrl=" + site_.Url() + "\r\n");
  const std::string ownCopy = player.Read(UpdateSite::kUpdaterName);
  PublishNewUpdater();
  site_.Server().AnswerNotFound(Archive());

  AnsweringPlayer program(player);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.WaitForExit(), 0);
  const std::vector<std::string> lines = program.Lines();
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("box: The new updater could not be downloaded")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" (window hidden)")) << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"window shown", "closing", "ended 0"}));
  EXPECT_EQ(player.Read(UpdateSite::kUpdaterName), ownCopy);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

}  // namespace
