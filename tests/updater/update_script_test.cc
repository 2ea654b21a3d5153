// The replacement scripts: the Windows Update.bat text line by line, and Update.sh run for real
// by /bin/sh against stand-in processes and programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/updater/support/child_process.h"
#include "updater/platform/platform.h"

namespace {

namespace fs = std::filesystem;
using platform::ProcessRunning;
using platform::UpdateBatText;
using platform::UpdateShText;
using platform::UpdateShWaits;

// Short enough that a test waits for no updater longer than it must, long enough that a killed
// stand-in is collected before the script gives up on it.
const UpdateShWaits kQuickWaits{std::chrono::milliseconds(100), std::chrono::milliseconds(500),
                                std::chrono::milliseconds(3000)};

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(UpdateBatText, WithTheStagedUpdaterHasAllEightLines) {
  std::string text = UpdateBatText("C:\\Games\\Korvhal", "Ostrivane.exe", true);
  std::vector<std::string> expected = {
      "@echo off",
      "taskkill /IM Ostrivane.exe /F",
      "ping 127.0.0.1 -n 1 > nul",
      "del \"C:\\Games\\Korvhal\\updates.lst\"",
      "del \"C:\\Games\\Korvhal\\Ostrivane.exe\"",
      "rename Ostrivane.exe.New Ostrivane.exe",
      "start Ostrivane.exe",
      "del \"Update.bat\"",
  };
  EXPECT_EQ(CrLfLines(text), expected);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "a line ends with LF alone";
}

TEST(UpdateBatText, WithoutTheStagedUpdaterOnlyRestarts) {
  std::vector<std::string> expected = {
      "@echo off",
      "taskkill /IM Korv Launcher.exe /F",
      "ping 127.0.0.1 -n 1 > nul",
      "start Korv Launcher.exe",
      "del \"Update.bat\"",
  };
  EXPECT_EQ(CrLfLines(UpdateBatText("D:\\K", "Korv Launcher.exe", false)), expected);
}

TEST(UpdateShText, EndsTheGivenProcessAndQuotesEveryPath) {
  std::string text = UpdateShText("/srv/it's here/", "Ostri vane", 4242, true);
  EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_NE(text.find("while kill -0 4242 "), std::string::npos);
  EXPECT_NE(text.find("then kill 4242 "), std::string::npos);
  EXPECT_NE(text.find("then kill -9 4242 "), std::string::npos);
  EXPECT_NE(text.find("cd '/srv/it'\\''s here' || exit 1\n"), std::string::npos);
  EXPECT_NE(text.find("mv -f '/srv/it'\\''s here/Ostri vane.New' '/srv/it'\\''s here/Ostri vane'"),
            std::string::npos);
  // The swap is on the disk before the new updater starts.
  const size_t swap = text.find("mv -f");
  const size_t sync = text.find("\nsync '/srv/it'\\''s here' 2>/dev/null || sync\n");
  EXPECT_NE(sync, std::string::npos) << text;
  EXPECT_LT(swap, sync);
  EXPECT_LT(sync, text.find("'/srv/it'\\''s here/Ostri vane' </dev/null"));
  EXPECT_NE(text.find("rm -f '/srv/it'\\''s here/updates.lst'\n"), std::string::npos);
  EXPECT_NE(text.find("rm -f '/srv/it'\\''s here/Update.sh'\n"), std::string::npos);
  // Never by program name: another player's updater or an unrelated program may share it.
  EXPECT_EQ(text.find("pkill"), std::string::npos);
  EXPECT_EQ(text.find("killall"), std::string::npos);
}

// The updater gets 2 s to end by itself, is forced after 7 s and given up after 12 s; the
// script counts in steps of 0.1 s. The tests that run the script wait far less.
TEST(UpdateShText, WaitsAreCountedInTenthsOfASecond) {
  struct Case {
    UpdateShWaits waits;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{},
       {"while kill -0 9 2>/dev/null && [ \"$i\" -lt 120 ]; do\n",
        "  if [ \"$i\" -eq 20 ]; then kill 9 2>/dev/null; fi\n",
        "  if [ \"$i\" -eq 70 ]; then kill -9 9 2>/dev/null; fi\n"}},
      {kQuickWaits,
       {"while kill -0 9 2>/dev/null && [ \"$i\" -lt 30 ]; do\n",
        "  if [ \"$i\" -eq 1 ]; then kill 9 2>/dev/null; fi\n",
        "  if [ \"$i\" -eq 5 ]; then kill -9 9 2>/dev/null; fi\n"}},
  };
  for (const Case& c : cases) {
    const std::string text = UpdateShText("/b", "ostrivane", 9, true, c.waits);
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << "missing from\n" << text;
  }
}

TEST(UpdateShText, WithoutTheStagedUpdaterSwapsNothing) {
  std::string text = UpdateShText("/b", "ostrivane", 7, false);
  EXPECT_EQ(text.find("mv "), std::string::npos);
  EXPECT_EQ(text.find("updates.lst"), std::string::npos);
  EXPECT_NE(text.find("'/b/ostrivane' </dev/null >/dev/null 2>&1 &\n"), std::string::npos);
}

// A base folder with a blank and a quote in its path and in the updater's name, an "old" and a
// "new" updater that each leave a marker naming the folder they were started in, and a process
// standing in for the running updater.
class UpdateShRun : public testing::Test {
 protected:
  static constexpr const char* kName = "Ostri vane's";

  void SetUp() override {
    base_ = dir_.path() / "base dir's";
    fs::create_directories(base_);
    testproc::WriteScript(base_ / kName, Marker("ran-old"));
    testproc::WriteScript(base_ / (std::string(kName) + ".New"), Marker("ran-new"));
    // The staged file comes out of an archive without execute rights; the script adds them.
    fs::permissions(base_ / (std::string(kName) + ".New"),
                    fs::perms::owner_read | fs::perms::owner_write);
    dir_.Write("base dir's/updates.lst", "[self]\r\n");
  }

  void TearDown() override {
    if (standIn_ > 0 && ProcessRunning(standIn_)) ::kill(standIn_, SIGKILL);
    if (reaper_.joinable()) reaper_.join();
  }

  static std::string Marker(const std::string& name) {
    return "/bin/pwd > " + name + ".tmp && /bin/mv " + name + ".tmp " + name + "\n";
  }

  // Starts the process the script is to end; a thread collects it so that, once ended, it is
  // gone and not a zombie of the test.
  void StartStandIn(const std::string& body) {
    testproc::WriteScript(dir_.path() / "stand-in", body);
    standIn_ = testproc::Start({(dir_.path() / "stand-in").string()}, dir_.str());
    ASSERT_GT(standIn_, 0);
    reaper_ = std::thread([this] { standInStatus_ = testproc::Wait(standIn_); });
  }

  int RunScript(bool staged, const std::vector<std::string>& env = {}) {
    std::string script = (base_ / "Update.sh").string();
    FILE* f = fopen(script.c_str(), "wb");
    std::string text = UpdateShText(base_.string(), kName, standIn_, staged, kQuickWaits);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return testproc::Run({"/bin/sh", script}, "/", env);
  }

  std::string Read(const std::string& name) const { return dir_.Read("base dir's/" + name); }
  bool IsExecutable(const std::string& name) const {
    return ::access((base_ / name).c_str(), X_OK) == 0 &&
           (fs::status(base_ / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
  }
  // The program in place under the updater's name starts and says which version it is.
  std::string StartInstalled() {
    fs::remove(base_ / "ran-old");
    fs::remove(base_ / "ran-new");
    EXPECT_EQ(testproc::Run({(base_ / kName).string()}, base_.string()), 0);
    if (fs::exists(base_ / "ran-new")) return "new";
    if (fs::exists(base_ / "ran-old")) return "old";
    return "none";
  }

  TempDir dir_;
  fs::path base_;
  pid_t standIn_ = -1;
  int standInStatus_ = 0;
  std::thread reaper_;
};

TEST_F(UpdateShRun, SwapsTheStagedUpdaterInAndStartsIt) {
  const std::string newText = Read(std::string(kName) + ".New");
  StartStandIn("exec /bin/sleep 600\n");
  EXPECT_EQ(RunScript(true), 0);
  reaper_.join();
  EXPECT_EQ(standInStatus_, -1) << "the running updater was not ended by a signal";
  ASSERT_TRUE(testproc::WaitForFile(base_ / "ran-new"));
  EXPECT_EQ(Read("ran-new"), base_.string() + "\n") << "not started in the base folder";
  EXPECT_FALSE(fs::exists(base_ / "ran-old"));
  EXPECT_EQ(Read(kName), newText);
  EXPECT_TRUE(IsExecutable(kName));
  EXPECT_FALSE(fs::exists(base_ / (std::string(kName) + ".New")));
  EXPECT_FALSE(fs::exists(base_ / "updates.lst"));
  EXPECT_FALSE(fs::exists(base_ / "Update.sh"));
}

TEST_F(UpdateShRun, WithoutAStagedUpdaterRestartsTheOldOne) {
  fs::remove(base_ / (std::string(kName) + ".New"));
  StartStandIn("exec /bin/sleep 600\n");
  EXPECT_EQ(RunScript(false), 0);
  reaper_.join();
  EXPECT_EQ(standInStatus_, -1);
  ASSERT_TRUE(testproc::WaitForFile(base_ / "ran-old"));
  EXPECT_TRUE(fs::exists(base_ / "updates.lst"));
  EXPECT_FALSE(fs::exists(base_ / "Update.sh"));
}

// An updater that does not end when asked is ended by force before the files are swapped.
TEST_F(UpdateShRun, AnUpdaterIgnoringTheRequestIsForced) {
  // The script asks soon after it starts: it must find the request already being ignored.
  StartStandIn("trap '' TERM\n: > ignoring\nwhile :; do /bin/sleep 1; done\n");
  ASSERT_TRUE(testproc::WaitForFile(dir_.path() / "ignoring"));
  EXPECT_EQ(RunScript(true), 0);
  reaper_.join();
  EXPECT_EQ(standInStatus_, -1);
  ASSERT_TRUE(testproc::WaitForFile(base_ / "ran-new"));
}

struct Interruption {
  const char* what;
  const char* tool;  // the command of the script that is replaced by one that kills the script
  const char* body;  // what the replacement does ($PPID is the script)
  const char* installed;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.what; }

class UpdateShInterrupted : public UpdateShRun, public testing::WithParamInterface<Interruption> {};

// Wherever the script is killed, the updater's name still names a program that starts.
TEST_P(UpdateShInterrupted, LeavesAStartableUpdater) {
  const Interruption& c = GetParam();
  testproc::WriteScript(dir_.path() / "tools" / c.tool, std::string(c.body) + "kill -9 $PPID\n");
  StartStandIn("exec /bin/sleep 600\n");
  std::string path = "PATH=" + (dir_.path() / "tools").string() + ":/usr/bin:/bin";
  EXPECT_EQ(RunScript(true, {path}), -1) << c.what << ": the script was not killed";
  reaper_.join();
  EXPECT_TRUE(IsExecutable(kName)) << c.what;
  EXPECT_EQ(StartInstalled(), c.installed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Points, UpdateShInterrupted,
                         testing::Values(Interruption{"before the rights are given", "chmod", "",
                                                      "old"},
                                         Interruption{"before the move", "mv", "", "old"},
                                         Interruption{"after the rights, before the move", "chmod",
                                                      "/bin/chmod \"$@\"\n", "old"},
                                         Interruption{"after the move, before the start", "mv",
                                                      "/bin/mv \"$@\"\n", "new"}));

}  // namespace
