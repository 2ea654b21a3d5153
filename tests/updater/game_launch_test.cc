// The game start and the desktop shortcut as every system has them; game_launch_posix_test.cc
// holds what only POSIX has.
#include "updater/game_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/updater/game_folder.h"
#include "tests/updater/support/child_process.h"
#include "updater/platform/platform.h"

namespace {

namespace fs = std::filesystem;

// A game that waits for a go-ahead (for a bounded while), then writes the folder it runs in to
// "cwd" in one step: a batch file on Windows, a shell script elsewhere.
fs::path WriteWaitingGame(const fs::path& folder) {
  fs::create_directories(folder);
#ifdef _WIN32
  const fs::path game = folder / "game.bat";
  std::ofstream(game, std::ios::binary) << "@echo off\r\n"
                                           "set n=0\r\n"
                                           ":wait\r\n"
                                           "if exist go goto run\r\n"
                                           "set /a n+=1\r\n"
                                           "if %n% geq 60 goto run\r\n"
                                           "ping 127.0.0.1 -n 2 >nul\r\n"
                                           "goto wait\r\n"
                                           ":run\r\n"
                                           "cd > cwd.tmp\r\n"
                                           "move /y cwd.tmp cwd >nul\r\n";
#else
  const fs::path game = folder / "game";
  testproc::WriteScript(
      game,
      "n=0\n"
      "while [ ! -e go ] && [ $n -lt 600 ]; do /bin/sleep 0.05; n=$((n+1)); done\n"
      "/bin/pwd > cwd.tmp && /bin/mv cwd.tmp cwd\n");
#endif
  return game;
}

// The call can only have returned without waiting for the game, which had no go-ahead yet.
TEST_F(GameFolder, StartsTheGameInItsFolderWithoutWaiting) {
  const fs::path game = WriteWaitingGame(base_ / "bin dir");
  RunProgram(Utf8Of(game));
  EXPECT_EQ(fs::current_path(), game.parent_path()) << "the current folder was not changed";
  EXPECT_FALSE(fs::exists(game.parent_path() / "cwd"));
  std::ofstream(game.parent_path() / "go").put('1');
  ASSERT_TRUE(testproc::WaitForFile(game.parent_path() / "cwd", 1200));
  std::string cwd;
  std::getline(std::ifstream(game.parent_path() / "cwd"), cwd);
  if (!cwd.empty() && cwd.back() == '\r') cwd.pop_back();
  EXPECT_EQ(cwd, game.parent_path().string());
}

TEST_F(GameFolder, AMissingGameFolderIsReportedAndNothingMoves) {
  std::string error = ExpectRefused(base_ / "nowhere" / "game");
  EXPECT_NE(error.find("cannot be entered"), std::string::npos) << error;
  EXPECT_EQ(fs::current_path(), savedFolder_);
}

struct Refusal {
  const char* what;
  const char* relative;  // below the base folder; "" names the base folder itself
  void (*arrange)(const fs::path& base);
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

class GameRefused : public GameFolder, public testing::WithParamInterface<Refusal> {};

TEST_P(GameRefused, SaysWhy) {
  const Refusal& c = GetParam();
  fs::create_directories(base_);
  c.arrange(base_);
  std::string error = ExpectRefused(base_ / c.relative);
  EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  // The game's folder exists, but a start that did not happen must not move the updater there.
  EXPECT_EQ(fs::current_path(), savedFolder_) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameRefused,
    testing::Values(Refusal{"missing game", "korvhal", [](const fs::path&) {}, "was not found"},
                    Refusal{"EXEPath empty: the base folder itself", "", [](const fs::path&) {},
                            "is a folder"}
#ifdef _WIN32
                    ,
                    // Windows starts a program by its name's ending.
                    Refusal{"a file of no program's ending", "korvhal.txt",
                            [](const fs::path& b) { std::ofstream(b / "korvhal.txt") << "text"; },
                            "is not a program"}
#endif
                    ));

class Shortcut : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "Desktop");
    env_.baseFolder = Utf8Of(dir_.path() / "Korvhal client") + "/";
    env_.programPath = Utf8Of(dir_.path() / "Korvhal client" / "Ostrivane.exe");
    env_.desktopFolder = Utf8Of(dir_.path() / "Desktop");
  }
  size_t DesktopFiles() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_.path() / "Desktop"), fs::directory_iterator()));
  }
  // The shortcut this system makes for the test's updater under title.
  platform::ShortcutFile Expected(const std::string& title) const {
    return platform::DesktopShortcut(title, env_.programPath, env_.baseFolder);
  }
  TempDir dir_;
  UpdaterEnvironment env_;
};

TEST_F(Shortcut, OverwritesAnExistingOne) {
  const platform::ShortcutFile expected = Expected("Korvhal");
  dir_.Write("Desktop/" + expected.fileName, "an old shortcut");
  ASSERT_TRUE(CreateDesktopShortcut(env_, "Korvhal"));
  // A .lnk carries the times of the folders on the way to the program, so what the file begins
  // with (the desktop entry's group, the link's header) and the program it names are compared.
  const std::string written = dir_.Read("Desktop/" + expected.fileName);
  EXPECT_EQ(written.substr(0, 20), expected.content.substr(0, 20));
  EXPECT_NE(written.find("Korvhal client"), std::string::npos);
  EXPECT_NE(written.find("Ostrivane.exe"), std::string::npos);
  EXPECT_EQ(DesktopFiles(), 1u);
}

TEST_F(Shortcut, ANameThatIsNoPlainFileNameMakesNone) {
  for (const char* name : {"../Korvhal", "a/b", "..", "", "C:x", "line\nbreak"}) {
    EXPECT_FALSE(CreateDesktopShortcut(env_, name)) << name;
  }
  EXPECT_EQ(DesktopFiles(), 0u);
  EXPECT_FALSE(fs::exists(dir_.path() / Expected("Korvhal").fileName));
}

TEST_F(Shortcut, AFileThatCannotBeWrittenIsReported) {
  // A folder in the way.
  fs::create_directories(dir_.path() / "Desktop" / Expected("Korvhal").fileName);
  try {
    CreateDesktopShortcut(env_, "Korvhal");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("could not be written"), std::string::npos) << e.what();
  }
  EXPECT_EQ(DesktopFiles(), 1u) << "a temporary file was left on the desktop";
}

TEST_F(Shortcut, AMissingDesktopFolderIsNotCreated) {
  env_.desktopFolder = Utf8Of(dir_.path() / "no desktop");
  EXPECT_FALSE(CreateDesktopShortcut(env_, "Korvhal"));
  EXPECT_FALSE(fs::exists(dir_.path() / "no desktop"));
}

}  // namespace
