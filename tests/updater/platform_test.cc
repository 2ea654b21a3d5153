// The updater's view of the running process on every system: its current folder and the
// environment it starts with. platform_posix_test.cc holds what only POSIX has.
#include "updater/platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/platform/file.h"
#include "tests/support/temp_dir.h"
#include "updater/run_state.h"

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

std::string Current() {
  std::string folder;
  EXPECT_FALSE(CurrentFolder(folder));
  return folder;
}

#ifdef _WIN32
const std::string kRoot = "C:\\";
const char* const kProgramName = "platform_test.exe";
#else
const std::string kRoot = "/";
const char* const kProgramName = "platform_test";
#endif

TEST_F(Platform, TheCurrentFolderFollowsAChange) {
  const std::string target = Utf8Of(fs::canonical(dir_.path()));
  EXPECT_FALSE(ChangeCurrentFolder(target));
  EXPECT_EQ(Current(), target);
  EXPECT_EQ(ChangeCurrentFolder(Utf8Of(fs::canonical(dir_.path()) / "missing")),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(Current(), target);
  // A root folder must not give a doubled separator once a path is joined to the base folder.
  EXPECT_FALSE(ChangeCurrentFolder(kRoot));
  EXPECT_EQ(Current(), kRoot);
  EXPECT_EQ(DefaultUpdaterEnvironment().baseFolder, kRoot);
}

TEST_F(Platform, TheDefaultEnvironmentDescribesThisProcess) {
  const fs::path target = fs::canonical(dir_.path());
  fs::current_path(target);
  const UpdaterEnvironment env = DefaultUpdaterEnvironment();
  EXPECT_EQ(env.baseFolder, Utf8Of(target) + platform::kPathSeparator);
  EXPECT_EQ(PathOf(env.programPath).filename(), kProgramName);
  EXPECT_TRUE(fs::is_regular_file(PathOf(env.programPath))) << env.programPath;
#ifdef _WIN32
  EXPECT_TRUE(env.hostsFolder.ends_with("\\drivers\\etc")) << env.hostsFolder;
#else
  EXPECT_EQ(env.programPath, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(env.hostsFolder, "/etc");
#endif
  EXPECT_TRUE(fs::is_directory(PathOf(env.hostsFolder))) << env.hostsFolder;
  // Asked for only when a shortcut is made.
  EXPECT_TRUE(env.desktopFolder.empty());
  EXPECT_FALSE(platform::DesktopFolder().empty());
}

TEST_F(Platform, StartDetachedReportsAProgramThatCannotStart) {
  EXPECT_THROW(StartDetached({Utf8Of(dir_.path() / "missing")}, dir_.str()), std::system_error);
  dir_.Write("not a program", "plain text");
  fs::permissions(dir_.path() / "not a program", fs::perms::owner_all);
  EXPECT_THROW(StartDetached({Utf8Of(dir_.path() / "not a program")}, dir_.str()),
               std::system_error);
}

}  // namespace
