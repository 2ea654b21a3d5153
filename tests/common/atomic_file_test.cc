#include "common/atomic_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "common/paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Sets the process umask for one test and puts the old one back.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
#endif

int EntriesIn(const fs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFileWriterTest, CommitReplacesTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  dir.Write("list.lst", "old text that is longer than the new one");
  std::string target = (dir.path() / "list.lst").string();
  {
    AtomicFileWriter writer(target);
    EXPECT_EQ(FolderPart(writer.TempPath()), dir.str());
    writer.Write("new", 3);
    writer.Write("", 0);
    writer.Write(" text", 5);
    EXPECT_EQ(dir.Read("list.lst"), "old text that is longer than the new one");
    writer.Commit();
  }
  EXPECT_EQ(dir.Read("list.lst"), "new text");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(AtomicFileWriterTest, WithoutCommitTheTargetStaysAndTheTemporaryFileGoes) {
  TempDir dir;
  dir.Write("a.dat", "keep");
  std::string target = (dir.path() / "a.dat").string();
  std::string temp;
  {
    AtomicFileWriter writer(target);
    temp = writer.TempPath();
    writer.Write("lost", 4);
    EXPECT_TRUE(FileExists(temp));
  }
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(dir.Read("a.dat"), "keep");

  AtomicFileWriter writer(target);
  temp = writer.TempPath();
  writer.Abandon();
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

// A run killed between create and rename leaves its temporary file. Its name is fixed by the
// target, so the next write of that target (or anyone who asks TempPathFor) finds and replaces
// it instead of adding another one beside it.
TEST(AtomicFileWriterTest, TheTemporaryFileHasAFixedNameAndALeftoverIsReplaced) {
  TempDir dir;
  std::string target = (dir.path() / "sub" / "game.dat").string();
  fs::create_directories(dir.path() / "sub");
  EXPECT_EQ(TempPathFor(target), (dir.path() / "sub" / ".game.dat.tmp").string());
  EXPECT_EQ(TempPathFor("game.dat"), ".game.dat.tmp");

  dir.Write("sub/.game.dat.tmp", std::string(100000, 'x'));  // what a killed run left
#ifndef _WIN32                                               // Wine makes no links
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "sub" / ".other.dat.tmp");
#endif
  for (const char* name : {"game.dat", "other.dat"}) {
    SCOPED_TRACE(name);
    std::string path = (dir.path() / "sub" / name).string();
    AtomicFileWriter writer(path);
    EXPECT_EQ(writer.TempPath(), TempPathFor(path));
    writer.Write("new", 3);
    writer.Commit();
    EXPECT_EQ(dir.Read(std::string("sub/") + name), "new");
  }
  EXPECT_EQ(EntriesIn(dir.path() / "sub"), 2);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));  // the link was replaced, not followed
}

#ifndef _WIN32
// Windows has no umask and no permission bits but read-only.
TEST(AtomicFileWriterTest, NewFilesTakeTheUmaskAndKeepModeKeepsTheTargetsBits) {
  UmaskScope mask(027);
  TempDir dir;
  std::string fresh = (dir.path() / "fresh").string();
  AtomicFileWriter(fresh).Commit(true);  // nothing to keep: the usual create mode
  EXPECT_EQ(ModeOf(fresh), 0640u);

  dir.Write("kept", "x");
  fs::permissions(dir.path() / "kept", fs::perms(0604));
  AtomicFileWriter keep((dir.path() / "kept").string());
  keep.Commit(true);
  EXPECT_EQ(ModeOf(dir.path() / "kept"), 0604u);

  AtomicFileWriter reset((dir.path() / "kept").string());
  reset.Commit(false);
  EXPECT_EQ(ModeOf(dir.path() / "kept"), 0640u);
}

// Reading the umask by setting it opens a window in which files that other threads create get
// mode 0666. The window is short, so it takes many rounds to be seen.
TEST(AtomicFileWriterTest, OtherThreadsCreateFilesWithTheirUsualModeMeanwhile) {
  UmaskScope mask(022);
  TempDir dir;
  std::string target = (dir.path() / "target").string();
  std::atomic<bool> stop{false};
  std::thread writers([&] {
    while (!stop) AtomicFileWriter writer(target);
  });
  int wrongModes = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string p = (dir.path() / ("f" + std::to_string(i))).string();
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    ::unlink(p.c_str());
    if ((st.st_mode & 0777) != 0644) ++wrongModes;
  }
  stop = true;
  writers.join();
  EXPECT_EQ(wrongModes, 0);
}
#endif

TEST(AtomicFileWriterTest, FailuresThrowWithThePlatformsReason) {
  TempDir dir;
  try {
    AtomicFileWriter writer((dir.path() / "missing" / "a.txt").string());
    FAIL() << "no error for a missing folder";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    const std::string named = (fs::path("missing") / "a.txt").string();
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
  }

  // A non-empty folder in the target's place cannot be renamed over.
  dir.Write("busy/inner", "x");
  {
    AtomicFileWriter writer((dir.path() / "busy").string());
    writer.Write("data", 4);
    EXPECT_THROW(writer.Commit(), std::system_error);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  EXPECT_EQ(dir.Read("busy/inner"), "x");
}

TEST(ReadWholeFileTest, ReadsEveryByteAndRefusesWhatIsNotAFile) {
  TempDir dir;
  std::string bytes("a\0b\r\n\xff", 6);
  bytes += std::string(200000, 'z');
  dir.Write("bin", bytes);
  dir.Write("empty", "");
  EXPECT_EQ(ReadWholeFile((dir.path() / "bin").string()), bytes);
  EXPECT_EQ(ReadWholeFile((dir.path() / "empty").string()), "");
  try {
    ReadWholeFile((dir.path() / "none").string());
    FAIL() << "a missing file read";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  try {
    ReadWholeFile(dir.str());
    FAIL() << "a folder read as a file";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
  }
  // A limit reads up to it and refuses anything longer.
  EXPECT_EQ(ReadWholeFile((dir.path() / "bin").string(), bytes.size()), bytes);
  try {
    ReadWholeFile((dir.path() / "bin").string(), bytes.size() - 1);
    FAIL() << "a file over the limit read";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
}

TEST(FileExistsTest, TellsFilesFromFolders) {
  TempDir dir;
  dir.Write("sub/file", "x");
#ifndef _WIN32  // Wine makes no links; on Linux a link counts as what it leads to
  fs::create_symlink(dir.path() / "sub" / "file", dir.path() / "link");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_TRUE(FileExists((dir.path() / "link").string()));
  EXPECT_FALSE(FileExists((dir.path() / "dangling").string()));
#endif
  EXPECT_TRUE(FileExists((dir.path() / "sub/file").string()));
  EXPECT_FALSE(FileExists((dir.path() / "sub").string()));
  EXPECT_FALSE(FileExists((dir.path() / "none").string()));
  EXPECT_TRUE(FolderExists((dir.path() / "sub").string()));
  EXPECT_FALSE(FolderExists((dir.path() / "sub/file").string()));
  EXPECT_FALSE(FolderExists((dir.path() / "none").string()));
}

}  // namespace
