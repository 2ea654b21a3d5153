// dravimont-cli as a process: what it prints on stdout and how it exits.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/builder/run_process.h"
#include "tests/support/temp_dir.h"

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

#ifndef _WIN32  // Windows has no file size limit to run into
// A build that runs out of disk half way leaves the package players fetch as it was: the
// console says what failed and exits 1.
TEST(Cli, DiskFullMidBuildLeavesUploadAsItWas) {
  TempDir tmp;
  tmp.Write("clean/Ostrivane.exe", "u");
  tmp.Write("clean/a.txt", "a");
  std::string noise(1500000, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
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
#endif

}  // namespace
