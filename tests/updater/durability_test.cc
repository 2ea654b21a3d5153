// What reaches the disk before it is renamed into place. This program carries its own fsync and
// rename, which write down the path each call acts on and then make the real call, so the files
// are written for real and the order of the calls can be checked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/ini_file.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/http_test_server.h"
#include "tests/updater/support/update_site.h"
#include "updater/hosts_file.h"
#include "updater/self_update.h"

namespace {

std::mutex gMutex;
std::vector<std::string> gCalls;

void Record(std::string call) {
  std::lock_guard lock(gMutex);
  gCalls.push_back(std::move(call));
}

std::string PathOfFd(int fd) {
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n < 0 ? std::string("?") : std::string(target, static_cast<size_t>(n));
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  Record("fsync " + PathOfFd(fd));
  static auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  Record("fsync " + PathOfFd(fd));
  static auto real = Real<int (*)(int)>("fdatasync");
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  Record(std::string("rename ") + from + " -> " + to);
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

namespace {

namespace fs = std::filesystem;

class Durability : public testing::Test {
 protected:
  void SetUp() override { Forget(); }
  static void Forget() {
    std::lock_guard lock(gMutex);
    gCalls.clear();
  }
  static std::vector<std::string> Calls() {
    std::lock_guard lock(gMutex);
    return gCalls;
  }
  static size_t IndexOf(const std::vector<std::string>& calls, const std::string& call,
                        size_t from = 0) {
    auto it = std::find(calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())),
                        calls.end(), call);
    return static_cast<size_t>(it - calls.begin());
  }
  static std::string Text(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& c : calls) text += c + "\n";
    return text;
  }

  // target was renamed into place from a file flushed before the rename, and its folder was
  // flushed after it.
  static void ExpectFlushedAroundTheRename(const fs::path& target) {
    const std::vector<std::string> calls = Calls();
    const std::string suffix = " -> " + target.string();
    auto renamed = std::find_if(calls.rbegin(), calls.rend(),
                                [&](const std::string& c) { return c.ends_with(suffix); });
    ASSERT_NE(renamed, calls.rend()) << target << " was not renamed into place\n" << Text(calls);
    const size_t at = static_cast<size_t>(calls.rend() - renamed) - 1;
    const std::string from = renamed->substr(7, renamed->size() - 7 - suffix.size());
    EXPECT_LT(IndexOf(calls, "fsync " + from), at) << Text(calls);
    EXPECT_LT(IndexOf(calls, "fsync " + target.parent_path().string(), at + 1), calls.size())
        << Text(calls);
  }

  fs::path Folder() const { return fs::canonical(dir_.path()); }

  TempDir dir_;
};

// Both of our INI files that the updater writes: updater.ini (LinkName removed) and the game's
// option.ini (the settings dialog).
TEST_F(Durability, AnIniFileIsFlushedBeforeAndAfterItsRename) {
  const fs::path config = Folder() / "updater.ini";
  dir_.Write("updater.ini", "[main]\r\nLinkName=Korvhal\r\n");
  IniFile(config.string()).DeleteKey("main", "LinkName");
  ExpectFlushedAroundTheRename(config);

  Forget();
  const fs::path options = Folder() / "system" / "option.ini";
  fs::create_directories(options.parent_path());
  IniFile(options.string()).WriteString("Video", "ColorBits", "32");
  ExpectFlushedAroundTheRename(options);
}

const std::string kList = "[misc]\r\nServer=192.0.2.7\r\nModifyHost=1\r\n[files]\r\nfcount=0\r\n";

TEST_F(Durability, TheHostsFileIsFlushedBeforeAndAfterItsRename) {
  dir_.Write("etc/hosts", "127.0.0.1 localhost\n");
  dir_.Write("updates.lst", kList);
  PatchHostsFile((Folder() / "updates.lst").string(), (Folder() / "etc").string());
  ExpectFlushedAroundTheRename(Folder() / "etc" / "hosts");
}

TEST_F(Durability, AHostsFileRewrittenInPlaceIsFlushed) {
  dir_.Write("real/hosts", "127.0.0.1 localhost\n");
  fs::create_directories(dir_.path() / "etc");
  fs::create_symlink(Folder() / "real" / "hosts", dir_.path() / "etc" / "hosts");
  dir_.Write("updates.lst", kList);
  PatchHostsFile((Folder() / "updates.lst").string(), (Folder() / "etc").string());
  ASSERT_NE(dir_.Read("real/hosts").find("192.0.2.7"), std::string::npos);
  const std::vector<std::string> calls = Calls();
  EXPECT_LT(IndexOf(calls, "fsync " + (Folder() / "real" / "hosts").string()), calls.size())
      << Text(calls);
}

// The staged updater is on the disk, name and content, before the script that swaps it in is
// written; the view ends the run at the restart message, before the script would be started.
TEST_F(Durability, TheStagedUpdaterIsFlushedBeforeTheScriptRuns) {
  struct Stop {};
  class StoppingView : public RecordingView {
   public:
    void ShowMessage(const std::string& text) override {
      RecordingView::ShowMessage(text);
      throw Stop{};
    }
  };
  TempDir served;
  const std::string content = "#!/bin/sh\necho new updater\n";
  WriteEntryArchive(served.path() / "Ostrivane.zip", "Ostrivane", content);
  HttpTestServer server(served.path());
  dir_.Write("Ostrivane", "#!/bin/sh\necho old updater\n");
  dir_.Write("updater.ini", "[main]\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n");
  dir_.Write("updates.lst",
             "[self]\r\nIAM=Ostrivane|" + Crc32Text(Crc32Of(content.data(), content.size())) + "|" +
                 std::to_string(fs::file_size(served.path() / "Ostrivane.zip")) + "\r\n");
  RunState state;
  state.env.baseFolder = Folder().string() + "/";
  state.urlList = {"", server.BaseUrl()};
  StoppingView view;
  Forget();
  EXPECT_THROW(CheckSelfUpdate(state, view), Stop);
  ASSERT_EQ(dir_.Read("Ostrivane.New"), content);

  const std::vector<std::string> calls = Calls();
  const size_t synced = IndexOf(calls, "fsync " + (Folder() / "Ostrivane.New").string());
  EXPECT_LT(synced, calls.size()) << Text(calls);
  EXPECT_LT(IndexOf(calls, "fsync " + Folder().string(), synced), calls.size()) << Text(calls);
  auto scriptWritten = std::find_if(calls.begin(), calls.end(),
                                    [](const std::string& c) { return c.ends_with("/Update.sh"); });
  ASSERT_NE(scriptWritten, calls.end()) << Text(calls);
  EXPECT_LT(synced, static_cast<size_t>(scriptWritten - calls.begin())) << Text(calls);
}

}  // namespace
