// dravimont-cli as a process: what it prints on stdout and how it exits.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "tests/builder/folder_snapshot.h"
#include "tests/builder/run_process.h"
#include "tests/support/noise.h"
#include "tests/support/progress_drawings.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/support/child_process.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* label;
  std::vector<std::string> files;  // below clean/
  std::string settings;            // work/settings.ini, none when empty
  std::vector<std::string> args;   // "{clean}" stands for the clean folder
  int exitCode;
  std::string out;
  std::string listStartsWith;  // checked when not empty
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class Cli : public testing::TestWithParam<Case> {};

TEST_P(Cli, PrintsTheClosingMessageAndExits) {
  const Case& c = GetParam();
  TempDir tmp;
  fs::create_directories(tmp.path() / "clean");
  fs::create_directories(tmp.path() / "work");
  for (const std::string& f : c.files) tmp.Write("clean/" + f, "content of " + f);
  if (!c.settings.empty()) tmp.Write("work/settings.ini", c.settings);

  std::vector<std::string> argv = {DravimontCliPath()};
  for (const std::string& a : c.args)
    argv.push_back(a == "{clean}" ? (tmp.path() / "clean").string() : a);
  ProcessResult r = RunProcess(argv, tmp.path() / "work");
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  std::string out = c.out;
  for (size_t at = out.find("{clean}"); at != std::string::npos; at = out.find("{clean}"))
    out.replace(at, 7, (tmp.path() / "clean").string());
  EXPECT_EQ(r.out, out) << r.err;
  if (c.exitCode == 0) {
    EXPECT_EQ(r.err, "");  // no progress line when stderr is no terminal
  }
  if (!c.listStartsWith.empty()) {
    std::string list = tmp.Read("work/Upload/updates.lst");
    EXPECT_EQ(list.substr(0, c.listStartsWith.size()), c.listStartsWith);
  }
  // The settings are the operator's: read, never written.
  if (!c.settings.empty()) {
    EXPECT_EQ(tmp.Read("work/settings.ini"), c.settings);
  }
}

const Case kCases[] = {
    Case{"Packed",
         {"Ostrivane.exe", "a.txt", "d/b.txt"},
         "",
         {"{clean}"},
         0,
         "Done.3 files packed.\n",
         "[self]\r\nIAM=Ostrivane.exe|"},
    Case{"PackedWithJobs",
         {"Ostrivane.exe", "a.txt"},
         "",
         {"{clean}", "--jobs", "1"},
         0,
         "Done.2 files packed.\n",
         ""},
    Case{"JobsBeforeFolder",
         {"Ostrivane.exe"},
         "",
         {"--jobs=2", "{clean}"},
         0,
         "Done.1 files packed.\n",
         ""},
    Case{"CustomNameFromSettings",
         {"Launcher.bin", "a.txt"},
         "[Main]\r\ncustomname = Launcher.bin\r\nServer=192.0.2.7\r\n",
         {"{clean}"},
         0,
         "Done.2 files packed.\n",
         "[self]\r\nIAM=Launcher.bin|"},
#ifndef _WIN32  // "OSTRIVANE.EXE" is "Ostrivane.exe" itself on Windows
    Case{"LeavesOutTheUpdatersOwnNames",
         {"Ostrivane.exe", "a.txt", "updater.ini", "OSTRIVANE.EXE", "d/updater.ini"},
         "",
         {"{clean}"},
         0,
         "Done.5 files packed.\n"
         "Left out \"{clean}/OSTRIVANE.EXE\": the updater keeps this name for its own file "
         "at the top of the client folder.\n"
         "Left out \"{clean}/updater.ini\": the updater keeps this name for its own file at "
         "the top of the client folder.\n",
         ""},
#endif
    // Read as the profile functions read: lone CR line ends, outer quotes dropped, a comment
    // that is only a key line nobody asks for.
    Case{"SettingsWithQuotesAndLoneCarriageReturns",
         {"Launcher.bin", "a.txt"},
         ";CustomName=Commented.bin\r[main]\rCustomName='Launcher.bin'\rCustomName=Later.bin\r",
         {"{clean}"},
         0,
         "Done.2 files packed.\n",
         "[self]\r\nIAM=Launcher.bin|"},
    Case{"UpdaterMissing",
         {"a.txt"},
         "",
         {"{clean}"},
         1,
         "Ostrivane.exe not found in \"clean\" directory\n",
         ""},
    Case{"NothingSelected", {}, "", {""}, 1, "Select the clean client folder first.\n", ""},
    Case{"NoArguments", {}, "", {}, 1, "", ""},
    Case{"JobsZero", {"Ostrivane.exe"}, "", {"{clean}", "--jobs", "0"}, 1, "", ""},
    Case{"JobsNotANumber", {"Ostrivane.exe"}, "", {"{clean}", "--jobs", "two"}, 1, "", ""},
    Case{"TwoFolders", {"Ostrivane.exe"}, "", {"{clean}", "{clean}"}, 1, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, Cli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.label);
                         });

// The list and every archive are the same bytes whatever --jobs says and however often the same
// tree is packed, so an upload that compares content sends only what really changed.
TEST(Cli, TheSameTreeGivesTheSamePackageWhateverTheJobs) {
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "updater");
  // Text of words in no fixed pattern: how hard the compressor searches shows in its output.
  const char* const words[] = {"sword ", "shield ", "potion ", "of ", "the ", "dragon ", "\r\n"};
  uint32_t x = 2463534242u;
  for (int i = 0; i < 24; ++i) {
    std::string text;
    while (text.size() < static_cast<size_t>(1000 + 7919 * i)) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      text += words[x % 7];
    }
    const char* folder = i % 3 == 0 ? "d/" : i % 3 == 1 ? "d/e/" : "";
    tmp.Write("clean/" + std::string(folder) + "f" + std::to_string(i) + ".dat", text);
  }
  fs::create_directories(tmp.path() / "clean" / "empty");
  fs::create_directories(tmp.path() / "work");
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "2", "8", "1"}) {
    ProcessResult r = RunProcess(
        {DravimontCliPath(), (tmp.path() / "clean").string(), "--jobs", jobs}, tmp.path() / "work");
    ASSERT_EQ(r.exitCode, 0) << jobs << ": " << r.out << r.err;
    const auto package = Snapshot(tmp.path() / "work" / "Upload");
    if (first.empty()) {
      first = package;
      ASSERT_EQ(first.count("d/e/f1.dat.zip"), 1u);
      ASSERT_EQ(first.count("empty"), 1u);
    }
    EXPECT_EQ(Differences(package, first), std::vector<std::string>{}) << "--jobs " << jobs;
  }
}

TEST(Cli, RefusalIsPrintedOnStdout) {
#ifdef _WIN32
  const std::string refused = " blank first";  // Windows allows no "|" in a name
#else
  const std::string refused = "a|b";
#endif
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "u");
  tmp.Write("clean/" + refused, "x");
  fs::create_directories(tmp.path() / "work");
  ProcessResult r =
      RunProcess({DravimontCliPath(), (tmp.path() / "clean").string()}, tmp.path() / "work");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      r.out.rfind("Cannot pack \"" + (tmp.path() / "clean").string() + "/" + refused + "\"", 0), 0u)
      << r.out;
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_EQ(r.out.substr(r.out.size() - 2), ".\n");
}

#ifndef _WIN32  // Windows has no file size limit to run into, no signals, no folder rights
// A build that runs out of disk half way leaves the package players fetch as it was: the
// console says what failed and exits 1.
TEST(Cli, DiskFullMidBuildLeavesUploadAsItWas) {
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "u");
  tmp.Write("clean/a.txt", "a");
  const std::string noise = Noise(1500000, 2463534242u);
  fs::create_directories(tmp.path() / "work");
  const std::vector<std::string> argv = {DravimontCliPath(), (tmp.path() / "clean").string(),
                                         "--jobs", "2"};
  ProcessResult good = RunProcess(argv, tmp.path() / "work");
  ASSERT_EQ(good.exitCode, 0) << good.out;
  const std::string list = tmp.Read("work/Upload/updates.lst");
  const std::string archive = tmp.Read("work/Upload/a.txt.zip");

  tmp.Write("clean/a.txt", "changed");
  tmp.Write("clean/noise.bin", noise);
  ProcessResult r = RunProcess(argv, tmp.path() / "work", [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("noise.bin.zip: File too large."), std::string::npos) << r.out;
  EXPECT_EQ(tmp.Read("work/Upload/updates.lst"), list);
  EXPECT_EQ(tmp.Read("work/Upload/a.txt.zip"), archive);
  EXPECT_FALSE(fs::exists(tmp.path() / "work" / "Upload" / "noise.bin.zip"));
  EXPECT_FALSE(fs::exists(tmp.path() / "work" / "Upload.staging"));
}

// On a terminal the console draws its progress on stderr and clears the line before it ends; the
// closing message still goes to stdout alone (without a terminal, the cases above show stderr
// silent).
TEST(Cli, DrawsItsProgressLineOnATerminal) {
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "updater");
  for (uint32_t i = 1; i <= 24; ++i)
    tmp.Write("clean/big/f" + std::to_string(i) + ".bin", Noise(2 << 20, i));
  fs::create_directories(tmp.path() / "work");
  const std::string cli = DravimontCliPath();
  const std::string clean = (tmp.path() / "clean").string();
  const std::string work = (tmp.path() / "work").string();
  const std::string out = (tmp.path() / "stdout").string();
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::chdir(work.c_str()) != 0) ::_exit(126);
    ::execl(cli.c_str(), cli.c_str(), clean.c_str(), "--jobs", "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Everything drawn on the terminal, until the program closes it by ending.
  std::string drawn;
  for (int rounds = 0; rounds < 6000; ++rounds) {
    pollfd p{terminal, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    drawn.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << drawn;
  EXPECT_EQ(tmp.Read("stdout"), "Done.25 files packed.\n");
  std::string why;
  const std::vector<std::string> drawings = ProgressDrawings(drawn, why);
  EXPECT_EQ(why, "") << drawn;
  ASSERT_FALSE(drawings.empty()) << drawn;
  for (const std::string& text : drawings)
    EXPECT_TRUE(std::regex_match(text, std::regex("Packing [0-9]+ of 25 files"))) << text;
}

bool HoldsAnArchive(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".zip") return true;
  return false;
}

struct StopCase {
  const char* label;
  bool uploadIsALink;  // to served/game, beside which the build then stages its package
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

// Ctrl+C at the terminal, and a request to terminate (a shutdown, a service manager, kill).
struct StopSignal {
  const char* label;
  int number;
};

void PrintTo(const StopSignal& s, std::ostream* os) { *os << s.label; }

class StoppedBuild : public testing::TestWithParam<std::tuple<StopCase, StopSignal>> {};

// A good package first; the next build, over a tree that takes a while to pack, is stopped by a
// signal once it has made an archive. The console exits 1, the package players fetch is still
// the good one, byte for byte and in the same folder, and nothing of the stopped build stays.
TEST_P(StoppedBuild, LeavesUploadExactlyAsItWas) {
  const auto& [place, stop] = GetParam();
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "updater");
  tmp.Write("clean/a.txt", "a");
  tmp.Write("clean/d/b.txt", "b");
  const fs::path work = tmp.path() / "work";
  fs::create_directories(work);
  fs::path served = work / "Upload";
  if (place.uploadIsALink) {
    served = tmp.path() / "served" / "game";
    fs::create_directories(served);
    fs::create_directory_symlink(served, work / "Upload");
  }
  const std::vector<std::string> argv = {DravimontCliPath(), (tmp.path() / "clean").string(),
                                         "--jobs", "2"};
  ProcessResult good = RunProcess(argv, work);
  ASSERT_EQ(good.exitCode, 0) << good.out;
  const auto before = Snapshot(served);
  ASSERT_EQ(before.count("a.txt.zip"), 1u);
  struct stat servedBefore {};
  ASSERT_EQ(::stat(served.c_str(), &servedBefore), 0);

  tmp.Write("clean/a.txt", "changed");
  for (uint32_t i = 1; i <= 48; ++i)
    tmp.Write("clean/big/f" + std::to_string(i) + ".bin", Noise(2 << 20, i));
  const fs::path staging = served.string() + ".staging";
  const pid_t pid = testproc::Start(argv, work.string(), {}, (tmp.path() / "output").string());
  ASSERT_GT(pid, 0);
  const bool archiveMade = testproc::WaitUntil([&] { return HoldsAnArchive(staging); });
  ::kill(pid, archiveMade ? stop.number : SIGKILL);
  const int exitCode = testproc::Wait(pid);
  ASSERT_TRUE(archiveMade) << "the build made no archive in " << staging;
  EXPECT_EQ(exitCode, 1) << tmp.Read("output");

  EXPECT_EQ(Differences(Snapshot(served), before), std::vector<std::string>{});
  struct stat servedAfter {};
  ASSERT_EQ(::stat(served.c_str(), &servedAfter), 0);
  EXPECT_EQ(servedAfter.st_ino, servedBefore.st_ino);
  EXPECT_EQ(fs::is_symlink(work / "Upload"), place.uploadIsALink);
  if (place.uploadIsALink) {
    EXPECT_EQ(fs::read_symlink(work / "Upload"), served);
  }
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(served.string() + ".retired"));
  EXPECT_FALSE(fs::exists(work / "Upload.staging"));
}

INSTANTIATE_TEST_SUITE_P(
    Upload, StoppedBuild,
    testing::Combine(testing::Values(StopCase{"Folder", false}, StopCase{"Link", true}),
                     testing::Values(StopSignal{"SIGINT", SIGINT}, StopSignal{"SIGTERM", SIGTERM})),
    [](const testing::TestParamInfo<std::tuple<StopCase, StopSignal>>& info) {
      return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
    });

class UnlistableFolder : public testing::TestWithParam<const char*> {};

// A folder the build may not list stops it with the folder's error, before anything is written,
// rather than leaving the folder's files out of the package. The superuser would be let past the
// folder's rights, so the build runs as nobody, to whom the whole tree is given.
TEST_P(UnlistableFolder, StopsTheBuildNamingIt) {
  const std::string folder = GetParam();
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "updater");
  tmp.Write("clean/a.txt", "a");
  tmp.Write("clean/" + folder + "/inside.txt", "cannot be listed");
  const fs::path work = tmp.path() / "work";
  fs::create_directories(work);
  const std::vector<std::string> argv = {DravimontCliPath(), (tmp.path() / "clean").string()};
  ProcessResult good = RunProcess(argv, work);
  ASSERT_EQ(good.exitCode, 0) << good.out;
  const auto before = Snapshot(work / "Upload");
  struct stat uploadBefore {};
  ASSERT_EQ(::stat((work / "Upload").c_str(), &uploadBefore), 0);

  tmp.Write("clean/a.txt", "changed");
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::lchown(tmp.path().c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
  }
  const fs::path locked = tmp.path() / "clean" / folder;
  fs::permissions(locked, fs::perms::none);
  ProcessResult r = RunProcess(argv, work, [root] {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(125);
  });
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(locked.string() + ": Permission denied"), std::string::npos) << r.out;
  EXPECT_EQ(Differences(Snapshot(work / "Upload"), before), std::vector<std::string>{});
  struct stat uploadAfter {};
  ASSERT_EQ(::stat((work / "Upload").c_str(), &uploadAfter), 0);
  EXPECT_EQ(uploadAfter.st_ino, uploadBefore.st_ino);
  EXPECT_FALSE(fs::exists(work / "Upload.staging"));
}

INSTANTIATE_TEST_SUITE_P(Folders, UnlistableFolder, testing::Values("locked", "d/deeper/locked"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "AtTheTop" : "Deeper");
                         });
#endif

}  // namespace
