// What only POSIX has of the updater's platform: the XDG desktop, sessions and descriptors of
// started programs, processes to wait for, execute rights and the interpreter a file needs.
#include "updater/platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

class Platform : public testing::Test {
 protected:
  void SetUp() override { savedFolder_ = fs::current_path(); }
  void TearDown() override { fs::current_path(savedFolder_); }
  TempDir dir_;
  fs::path savedFolder_;
};

// The desktop folder comes from the user's XDG configuration, which may rename it.
class DesktopLookup : public Platform {
 protected:
  ScopedEnvironmentVariable home_{"HOME", dir_.str()};
  ScopedEnvironmentVariable config_{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnvironmentVariable desktop_{"XDG_DESKTOP_DIR", std::nullopt};
};

TEST_F(DesktopLookup, WithoutConfigurationItIsDesktopInHome) {
  EXPECT_EQ(DesktopFolder(), dir_.str() + "/Desktop");
  EXPECT_FALSE(fs::exists(dir_.path() / "Desktop")) << "the folder was created";
}

TEST_F(DesktopLookup, AConfiguredNameIsHonoured) {
  dir_.Write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(DesktopFolder(), dir_.str() + "/Bureau");
}

// The started program reports its session, its standard streams and its folder.
TEST_F(Platform, StartDetachedGivesTheProgramASessionOfItsOwn) {
  fs::path folder = fs::canonical(dir_.path());
  testproc::WriteScript(folder / "probe",
                        "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                        "streams=$(/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                        "leak=closed; [ -e /proc/$$/fd/$1 ] && leak=leaked\n"
                        "{ echo \"$$ $sid\"; echo \"$streams\"; /bin/pwd; echo $leak; } > out.tmp\n"
                        "/bin/mv out.tmp out\n");
  // A descriptor of ours without close-on-exec must not reach the program.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  int pid = StartDetached({(folder / "probe").string(), std::to_string(fd)}, folder.string());
  ::close(fd);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testproc::WaitForFile(folder / "out"));
  std::ifstream in(folder / "out");
  std::string ids, in0, out1, err2, cwd, leak;
  std::getline(in, ids);
  std::getline(in, in0);
  std::getline(in, out1);
  std::getline(in, err2);
  std::getline(in, cwd);
  std::getline(in, leak);
  EXPECT_EQ(ids, std::to_string(pid) + " " + std::to_string(pid)) << "not a session leader";
  EXPECT_EQ(in0, "/dev/null");
  EXPECT_EQ(out1, "/dev/null");
  EXPECT_EQ(err2, "/dev/null");
  EXPECT_EQ(cwd, folder.string());
  EXPECT_EQ(leak, "closed");
  EXPECT_EQ(testproc::Wait(pid), 0);
}

TEST_F(Platform, ProcessRunningSeesAProcessUntilItIsGone) {
  EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
  EXPECT_EQ(CurrentProcessId(), static_cast<int>(::getpid()));
  pid_t child = testproc::Start({"/bin/true"}, "/");
  ASSERT_GT(child, 0);
  EXPECT_EQ(testproc::Wait(child), 0);
  EXPECT_FALSE(ProcessRunning(child));
  EXPECT_FALSE(ProcessRunning(0));
  EXPECT_FALSE(ProcessRunning(-1));
}

TEST_F(Platform, MakeExecutableAddsExecuteWhereReadIs) {
  fs::path file = dir_.Write("f", "x");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  MakeExecutable(file.string());
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_THROW(MakeExecutable((dir_.path() / "missing").string()), std::system_error);
}

struct CommandCase {
  const char* name;
  fs::perms perms;
  bool viaWine;
  bool viaSh;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandChoice : public Platform, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandChoice, PicksTheInterpreter) {
  const CommandCase& c = GetParam();
  testproc::WriteScript(dir_.path() / "tools" / "wine", "");
  fs::path program = dir_.Write(c.name, "");
  fs::permissions(program, c.perms);
  std::vector<std::string> command;
  {
    ScopedEnvironmentVariable path("PATH", (dir_.path() / "tools").string());
    command = CommandForProgram(program.string());
  }
  std::vector<std::string> expected = {program.string()};
  if (c.viaWine) expected.insert(expected.begin(), (dir_.path() / "tools" / "wine").string());
  if (c.viaSh) expected.insert(expected.begin(), "/bin/sh");
  EXPECT_EQ(command, expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CommandChoice,
    testing::Values(CommandCase{"game", fs::perms::owner_all, false, false},
                    CommandCase{"Game.exe", fs::perms::owner_read, true, false},
                    CommandCase{"GAME.EXE", fs::perms::owner_all, true, false},
                    CommandCase{"run.Bat", fs::perms::owner_read, true, false},
                    CommandCase{"x.com", fs::perms::owner_read, true, false},
                    CommandCase{"start.sh", fs::perms::owner_read, false, true},
                    CommandCase{"exe", fs::perms::owner_all, false, false},
                    CommandCase{"game.exe.txt", fs::perms::owner_all, false, false}));

}  // namespace
