// Removing a folder with everything in it: the builder's staging folders and every test's
// temporary folder go this way.
#ifdef _WIN32
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/platform/file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A path that reaches a name exactly as given. Windows' plain paths drop a trailing blank or
// dot, so such a name is only made and seen through the "\\?\" form.
fs::path Exact(const fs::path& path) {
#ifdef _WIN32
  return fs::path(L"\\\\?\\" + fs::absolute(path).wstring());
#else
  return path;
#endif
}

void MakeFile(const fs::path& path) {
  std::ofstream out(Exact(path), std::ios::binary);
  out << "x";
  ASSERT_TRUE(out) << path;
}

TEST(RemoveTree, RemovesEveryNameWhateverItsEnding) {
  TempDir dir;
  const fs::path root = dir.path() / "tree";
  fs::create_directories(root / "data" / "deep");
  ASSERT_TRUE(fs::create_directory(Exact(root / "maps ")));
  MakeFile(root / "plain.txt");
  MakeFile(root / "data" / "deep" / "a.bin");
  MakeFile(root / "trailing blank ");
  MakeFile(root / "trailing dot.");
  MakeFile(root / "maps " / "inside.");
  EXPECT_FALSE(platform::RemoveTree(Utf8Of(root)));
  EXPECT_FALSE(fs::exists(Exact(root)));
  // Nothing there is no error.
  EXPECT_FALSE(platform::RemoveTree(Utf8Of(root)));
}

TEST(RemoveTree, TakesALinkAwayButNotWhereItLeads) {
  TempDir dir;
  fs::create_directories(dir.path() / "elsewhere");
  MakeFile(dir.path() / "elsewhere" / "kept.txt");
  fs::create_directories(dir.path() / "tree");
  const fs::path link = dir.path() / "tree" / "link";
#ifdef _WIN32
  // This toolchain's std::filesystem makes no links; Wine says it made one and makes nothing.
  ::CreateSymbolicLinkW(link.c_str(), (dir.path() / "elsewhere").c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY);
  if (!fs::exists(link / "kept.txt")) GTEST_SKIP() << "no folder links here";
#else
  fs::create_directory_symlink(dir.path() / "elsewhere", link);
#endif
  EXPECT_FALSE(platform::RemoveTree(Utf8Of(dir.path() / "tree")));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "kept.txt"));
}

}  // namespace
