// The game start and the desktop entry where only POSIX has them: shell scripts, execute rights,
// Windows programs through wine, and the desktop entry's text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/updater/game_folder.h"
#include "tests/updater/support/child_process.h"
#include "updater/game_launch.h"
#include "updater/platform/platform.h"

namespace {

namespace fs = std::filesystem;

// PATH is the tools a test gives the start (wine among them, or not).
class GameTools : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    const char* path = ::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    GameFolder::TearDown();
    ::setenv("PATH", savedPath_.c_str(), 1);
  }
  void UseOnlyTools(const fs::path& folder) {
    fs::create_directories(folder);
    ::setenv("PATH", folder.c_str(), 1);
  }

  std::string savedPath_;
};

TEST_F(GameTools, AShellScriptWithoutExecuteRightsRunsThroughSh) {
  fs::path game = base_ / "start.sh";
  testproc::WriteScript(game, "/bin/pwd > ran.tmp && /bin/mv ran.tmp ran\n");
  fs::permissions(game, fs::perms::owner_read | fs::perms::owner_write);
  RunProgram(game.string());
  EXPECT_TRUE(testproc::WaitForFile(base_ / "ran"));
}

// A Windows program goes to wine, whatever the letter case of its extension; a stand-in wine
// records what it was asked to start and where.
TEST_F(GameTools, AWindowsProgramIsStartedThroughWine) {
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

struct Refusal {
  const char* what;
  const char* relative;
  void (*arrange)(const fs::path& base);
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

class GameRefused : public GameTools, public testing::WithParamInterface<Refusal> {};

TEST_P(GameRefused, SaysWhy) {
  const Refusal& c = GetParam();
  fs::create_directories(base_);
  UseOnlyTools(dir_.path() / "empty tools");
  c.arrange(base_);
  std::string error = ExpectRefused(base_ / c.relative);
  EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  EXPECT_EQ(fs::current_path(), savedFolder_) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameRefused,
    testing::Values(Refusal{"no execute rights", "korvhal",
                            [](const fs::path& b) {
                              testproc::WriteScript(b / "korvhal", "");
                              fs::permissions(b / "korvhal", fs::perms::owner_read);
                            },
                            "is not executable"},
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
