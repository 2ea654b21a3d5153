#include "updater/game_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/updater/support/child_process.h"
#include "updater/platform/platform.h"

namespace {

namespace fs = std::filesystem;

// RunProgram moves the whole process into the game's folder; every test gets its own back.
class GameFolder : public testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = fs::current_path();
    const char* path = ::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    base_ = fs::canonical(dir_.path()) / "Korvhal client";
  }
  void TearDown() override {
    fs::current_path(savedFolder_);
    ::setenv("PATH", savedPath_.c_str(), 1);
  }
  void UseOnlyTools(const fs::path& folder) {
    fs::create_directories(folder);
    ::setenv("PATH", folder.c_str(), 1);
  }
  std::string ExpectRefused(const std::string& path) {
    try {
      RunProgram(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    ADD_FAILURE() << path << " was started";
    return std::string();
  }

  TempDir dir_;
  fs::path base_;
  fs::path savedFolder_;
  std::string savedPath_;
};

// The stand-in game writes the folder it runs in; it waits for a go-ahead first, so the call can
// only have returned without waiting for it.
TEST_F(GameFolder, StartsTheGameInItsFolderWithoutWaiting) {
  fs::path game = base_ / "bin dir" / "game";
  testproc::WriteScript(
      game,
      "n=0\n"
      "while [ ! -e go ] && [ $n -lt 600 ]; do /bin/sleep 0.05; n=$((n+1)); done\n"
      "/bin/pwd > cwd.tmp && /bin/mv cwd.tmp cwd\n");
  RunProgram(game.string());
  EXPECT_EQ(fs::current_path(), game.parent_path()) << "the current folder was not changed";
  EXPECT_FALSE(fs::exists(game.parent_path() / "cwd"));
  std::ofstream(game.parent_path() / "go").put('1');
  ASSERT_TRUE(testproc::WaitForFile(game.parent_path() / "cwd"));
  std::string cwd;
  std::getline(std::ifstream(game.parent_path() / "cwd"), cwd);
  EXPECT_EQ(cwd, game.parent_path().string());
}

TEST_F(GameFolder, AShellScriptWithoutExecuteRightsRunsThroughSh) {
  fs::path game = base_ / "start.sh";
  testproc::WriteScript(game, "/bin/pwd > ran.tmp && /bin/mv ran.tmp ran\n");
  fs::permissions(game, fs::perms::owner_read | fs::perms::owner_write);
  RunProgram(game.string());
  EXPECT_TRUE(testproc::WaitForFile(base_ / "ran"));
}

// A Windows program goes to wine, whatever the letter case of its extension; a stand-in wine
// records what it was asked to start and where.
TEST_F(GameFolder, AWindowsProgramIsStartedThroughWine) {
  UseOnlyTools(dir_.path() / "tools");
  testproc::WriteScript(dir_.path() / "tools" / "wine",
                        "{ /bin/pwd; echo \"$1\"; } > wine.tmp && /bin/mv wine.tmp wine.txt\n");
  for (const char* name : {"Game.EXE", "setup.bat", "old.Com"}) {
    fs::path game = base_ / "system" / name;
    testproc::WriteScript(game, "");
    fs::permissions(game, fs::perms::owner_read);
    fs::remove(game.parent_path() / "wine.txt");
    RunProgram(game.string());
    ASSERT_TRUE(testproc::WaitForFile(game.parent_path() / "wine.txt")) << name;
    std::ifstream in(game.parent_path() / "wine.txt");
    std::string cwd, arg;
    std::getline(in, cwd);
    std::getline(in, arg);
    EXPECT_EQ(cwd, game.parent_path().string()) << name;
    EXPECT_EQ(arg, game.string()) << name;
  }
}

TEST_F(GameFolder, AMissingGameFolderIsReportedAndNothingMoves) {
  std::string error = ExpectRefused((base_ / "nowhere" / "game").string());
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
  UseOnlyTools(dir_.path() / "empty tools");
  c.arrange(base_);
  std::string error = ExpectRefused((base_ / c.relative).string());
  EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  // The game's folder exists, but a start that did not happen must not move the updater there.
  EXPECT_EQ(fs::current_path(), savedFolder_) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameRefused,
    testing::Values(Refusal{"missing game", "korvhal", [](const fs::path&) {}, "was not found"},
                    Refusal{"no execute rights", "korvhal",
                            [](const fs::path& b) {
                              testproc::WriteScript(b / "korvhal", "");
                              fs::permissions(b / "korvhal", fs::perms::owner_read);
                            },
                            "is not executable"},
                    Refusal{"EXEPath empty: the base folder itself", "", [](const fs::path&) {},
                            "is a folder"},
                    Refusal{"Windows program without wine", "Korvhal.exe",
                            [](const fs::path& b) { testproc::WriteScript(b / "Korvhal.exe", ""); },
                            "needs wine"}));

class Shortcut : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "Desktop");
    env_.baseFolder = (dir_.path() / "Korvhal client").string() + "/";
    env_.programPath = (dir_.path() / "Korvhal client" / "Ostrivane").string();
    env_.desktopFolder = (dir_.path() / "Desktop").string();
  }
  size_t DesktopFiles() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_.path() / "Desktop"), fs::directory_iterator()));
  }
  TempDir dir_;
  UpdaterEnvironment env_;
};

TEST_F(Shortcut, WritesAnExecutableDesktopEntry) {
  ASSERT_TRUE(CreateDesktopShortcut(env_, "Korvhal Online"));
  fs::path file = dir_.path() / "Desktop" / "Korvhal Online.desktop";
  EXPECT_EQ(dir_.Read("Desktop/Korvhal Online.desktop"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Korvhal Online\n"
            "Comment=Play Korvhal\n"
            "Exec=\"" +
                env_.programPath +
                "\"\n"
                "Path=" +
                env_.baseFolder +
                "\n"
                "Terminal=false\n");
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(DesktopFiles(), 1u);
}

TEST_F(Shortcut, OverwritesAnExistingOne) {
  dir_.Write("Desktop/Korvhal.desktop", "[Desktop Entry]\nName=old\n");
  ASSERT_TRUE(CreateDesktopShortcut(env_, "Korvhal"));
  EXPECT_NE(dir_.Read("Desktop/Korvhal.desktop").find("Comment=Play Korvhal\n"), std::string::npos);
  EXPECT_EQ(DesktopFiles(), 1u);
}

TEST_F(Shortcut, ANameThatIsNoPlainFileNameMakesNone) {
  for (const char* name : {"../Korvhal", "a/b", "..", "", "C:x", "line\nbreak"}) {
    EXPECT_FALSE(CreateDesktopShortcut(env_, name)) << name;
  }
  EXPECT_EQ(DesktopFiles(), 0u);
  EXPECT_FALSE(fs::exists(dir_.path() / "Korvhal.desktop"));
}

TEST_F(Shortcut, AFileThatCannotBeWrittenIsReported) {
  fs::create_directories(dir_.path() / "Desktop" / "Korvhal.desktop");  // a folder in the way
  try {
    CreateDesktopShortcut(env_, "Korvhal");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("could not be written"), std::string::npos) << e.what();
  }
  EXPECT_EQ(DesktopFiles(), 1u) << "a temporary file was left on the desktop";
}

TEST_F(Shortcut, AMissingDesktopFolderIsNotCreated) {
  env_.desktopFolder = (dir_.path() / "no desktop").string();
  EXPECT_FALSE(CreateDesktopShortcut(env_, "Korvhal"));
  EXPECT_FALSE(fs::exists(dir_.path() / "no desktop"));
}

struct ExecCase {
  std::string program;
  std::string execLine;
};

void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.program; }

class ShortcutExec : public testing::TestWithParam<ExecCase> {};

// Inside the quotes ", `, $ and \ are escaped, % is doubled, and the value's own escaping then
// doubles every backslash once more.
TEST_P(ShortcutExec, QuotesTheProgramPath) {
  std::string text = platform::DesktopShortcut("K", GetParam().program, "/g/").content;
  EXPECT_NE(text.find("\nExec=" + GetParam().execLine + "\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShortcutExec,
    testing::Values(ExecCase{"/g/Ostrivane", R"("/g/Ostrivane")"},
                    ExecCase{"/my games/O's updater", R"("/my games/O's updater")"},
                    ExecCase{R"(/g/a"b)", R"("/g/a\\"b")"}, ExecCase{"/g/$HOME", R"("/g/\\$HOME")"},
                    ExecCase{"/g/`x`", R"("/g/\\`x\\`")"}, ExecCase{"/g/100%", R"("/g/100%%")"},
                    ExecCase{R"(/g/a\b)", R"("/g/a\\\\b")"}));

}  // namespace
