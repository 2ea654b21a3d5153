// The self-replacement on real processes: the built ostrivane-cli, under the name the list gives,
// meets a published updater (the same program with a few bytes appended, packed by the built
// dravimont-cli and served on 127.0.0.1). The test process collects every process the updater
// leaves behind, so it can wait for the script and the new updater to end and see how they did.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/ini_file.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/http_test_server.h"
#include "tests/updater/support/minisign_tool.h"

namespace {

namespace fs = std::filesystem;

const char* const kName = "ostrivane-run";
const char* const kRestart = "Обнаружена  новая  версия ! Перезапуск  .";
const char* const kMarker = "brought up to date by the start-up pass\n";

fs::path BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

std::string ReadOrEmpty(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct FirstRun {
  int status;
  std::string output;
};

// The helpers are public so the table of refusals can arrange its cases.
class SelfReplace : public testing::Test {
 public:
  void SetUp() override {
    // Orphans of the updater (the script, the new updater) become our children.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    cli_ = BuildFolder() / "updater" / "cli" / "ostrivane-cli";
    dravimont_ = BuildFolder() / "builder" / "dravimont-cli";
    ASSERT_TRUE(fs::exists(cli_)) << cli_;
    ASSERT_TRUE(fs::exists(dravimont_)) << dravimont_;
    old_ = ReadOrEmpty(cli_);
    published_ = old_ + "\n# published build 2\n";

    root_.Write(std::string("clean/") + kName, published_);
    fs::permissions(root_.path() / "clean" / kName, fs::perms::owner_all);
    root_.Write("clean/data/marker.txt", kMarker);
    root_.Write("work/settings.ini", std::string("[main]\r\nCustomName=") + kName +
                                         "\r\nServer=127.0.0.1\r\nModHost=0\r\n");
    Publish({});
    server_.emplace(Upload());

    root_.Write(std::string("player/") + kName, old_);
    fs::permissions(Player() / kName, fs::perms::owner_all);
    WriteConfig("");
  }

  void TearDown() override {
    WaitForDescendants();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // Packs the clean folder with dravimont-cli (with extra arguments) and marks the marker for the
  // start-up pass.
  void Publish(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {dravimont_.string(), (root_.path() / "clean").string(),
                                     "--jobs", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_EQ(
        testproc::Run(argv, (root_.path() / "work").string(), {}, Path("dravimont.out").string()),
        0)
        << ReadOrEmpty(Path("dravimont.out"));
    MarkForStartup("data\\marker.txt");
  }
  // A build signed with key; the operator's mark for the start-up pass changed the list after
  // the build, so the operator signs the list again by hand.
  void PublishSigned(const testproc::MinisignKey& key) {
    Publish({"--sign-key", key.secretFile.string()});
    ASSERT_TRUE(testproc::MinisignSign(key, ListPath()));
  }

  fs::path Path(const std::string& relative) const { return root_.path() / relative; }
  fs::path Upload() const { return root_.path() / "work" / "Upload"; }
  fs::path Player() const { return root_.path() / "player"; }
  fs::path ListPath() const { return Upload() / "updates.lst"; }

  void WriteConfig(const std::string& publicKey) const {
    std::string text = "[main]\r\nNewsUrl=\r\nUpdatesUrl=" + server_->BaseUrl() + "\r\n";
    if (!publicKey.empty()) text += "PublicKey=" + publicKey + "\r\n";
    root_.Write("player/updater.ini", text);
  }

  // The builder marks every file for the full check; the start-up pass, all the new updater
  // runs by itself, handles the entries marked "c".
  void MarkForStartup(const std::string& relative) const {
    IniFile list(ListPath().string());
    int32_t count = list.ReadInteger("files", "fcount", 0);
    for (int32_t n = 1; n <= count; ++n) {
      std::string key = "F" + std::to_string(n);
      std::string value = list.ReadString("files", key, "");
      if (value.rfind(relative + "|", 0) == 0) {
        value.back() = 'c';
        list.WriteString("files", key, value);
        return;
      }
    }
    ADD_FAILURE() << relative << " is not in the list";
  }

  FirstRun RunUpdater(const std::vector<std::string>& env = {}) {
    fs::path out = Path("updater.out");
    pid_t pid = testproc::Start({(Player() / kName).string()}, Player().string(), env, out);
    EXPECT_GT(pid, 0);
    FirstRun run{testproc::Wait(pid), ""};
    run.output = ReadOrEmpty(out);
    return run;
  }

  // Exit statuses of the processes the updater left behind, once all have ended (-1: ended by
  // a signal). The bound only keeps a broken run from hanging the test.
  std::vector<int> WaitForDescendants() {
    std::vector<int> statuses;
    bool done = testproc::WaitUntil([&] {
      for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid < 0) return errno == ECHILD;
        if (pid == 0) return false;
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      }
    });
    EXPECT_TRUE(done) << "processes started by the updater are still running";
    return statuses;
  }

  bool IsExecutable(const fs::path& path) const { return ::access(path.c_str(), X_OK) == 0; }

  // The published updater is in place, the new one ran its start-up pass and ended normally,
  // and nothing of the replacement is left.
  void ExpectReplacedAndRunAgain(const std::vector<int>& statuses) {
    EXPECT_GE(statuses.size(), 2u) << "the script and the new updater";
    for (int s : statuses) EXPECT_EQ(s, 0);
    EXPECT_TRUE(ReadOrEmpty(Player() / kName) == published_) << "the new updater is not in place";
    EXPECT_TRUE(IsExecutable(Player() / kName));
    EXPECT_EQ(ReadOrEmpty(Player() / "data" / "marker.txt"), kMarker);
    EXPECT_FALSE(fs::exists(Player() / (std::string(kName) + ".New")));
    EXPECT_FALSE(fs::exists(Player() / "Update.sh"));
    EXPECT_FALSE(fs::exists(Player() / "updates.lst")) << "the second run did not close";
    for (const auto& e : fs::recursive_directory_iterator(Player()))
      EXPECT_EQ(e.path().string().find(".utmp"), std::string::npos) << e.path();
  }

  TempDir root_;
  std::optional<HttpTestServer> server_;
  fs::path cli_;
  fs::path dravimont_;
  std::string old_;
  std::string published_;
};

TEST_F(SelfReplace, TheUpdaterReplacesItselfAndTheNewOneRunsItsPass) {
  FirstRun first = RunUpdater();
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find(kRestart), std::string::npos) << first.output;
  // The first run ends at the restart: it brings no file up to date itself.
  ExpectReplacedAndRunAgain(WaitForDescendants());
  EXPECT_EQ(server_->RequestCount("/updates.lst"), 2);
  // The new updater found itself equal to the list and fetched no updater.
  EXPECT_EQ(server_->RequestCount(std::string("/") + kName + ".zip"), 1);
}

// A run ended after staging, before its script ran, leaves a staged file and a script; the
// next start must neither trust the one nor be hindered by the other.
TEST_F(SelfReplace, LeftoversOfARunKilledBeforeItsScriptDoNoHarm) {
  root_.Write(std::string("player/") + kName + ".New", "#!/bin/sh\necho not the published one\n");
  root_.Write("player/Update.sh", "exit 3\n");
  FirstRun first = RunUpdater();
  EXPECT_EQ(first.status, 0) << first.output;
  ExpectReplacedAndRunAgain(WaitForDescendants());
}

// The script is killed where it moves the file (its mv kills it first); the updater in place
// still starts, and the next start completes the replacement.
TEST_F(SelfReplace, AScriptKilledHalfWayLeavesAStartableUpdater) {
  testproc::WriteScript(Path("tools/mv"), "kill -9 $PPID\n");
  std::string path = "PATH=" + Path("tools").string() + ":/usr/bin:/bin";
  FirstRun first = RunUpdater({path});
  EXPECT_EQ(first.status, 0) << first.output;
  // The script was killed (the stand-in mv that killed it may have been collected by the script
  // itself or by us), and no new updater ran.
  std::vector<int> statuses = WaitForDescendants();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), -1), 1);
  EXPECT_EQ(server_->RequestCount("/updates.lst"), 1);
  EXPECT_TRUE(ReadOrEmpty(Player() / kName) == old_);
  EXPECT_TRUE(IsExecutable(Player() / kName));

  FirstRun again = RunUpdater();
  EXPECT_EQ(again.status, 0) << again.output;
  ExpectReplacedAndRunAgain(WaitForDescendants());
}

TEST_F(SelfReplace, ASignedUpdaterIsAcceptedWithAPublicKey) {
  testproc::MinisignKey key = testproc::MakeMinisignKey(root_.path(), "operator");
  ASSERT_FALSE(key.publicKey.empty());
  PublishSigned(key);
  WriteConfig(key.publicKey);
  FirstRun first = RunUpdater();
  EXPECT_EQ(first.status, 0) << first.output;
  ExpectReplacedAndRunAgain(WaitForDescendants());
}

struct Refusal {
  const char* what;
  void (*arrange)(SelfReplace& t);
  const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class SelfReplaceRefused : public SelfReplace, public testing::WithParamInterface<Refusal> {};

// A refused replacement is reported; the updater in place stays and goes on with its start-up.
TEST_P(SelfReplaceRefused, KeepsTheUpdaterAndGoesOn) {
  GetParam().arrange(*this);
  FirstRun run = RunUpdater();
  EXPECT_EQ(run.status, 1) << "the error is part of the exit status";
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kRestart), std::string::npos) << run.output;
  EXPECT_TRUE(WaitForDescendants().empty()) << "a script was started";
  EXPECT_TRUE(ReadOrEmpty(Player() / kName) == old_);
  EXPECT_FALSE(fs::exists(Player() / (std::string(kName) + ".New")));
  EXPECT_FALSE(fs::exists(Player() / "Update.sh"));
  EXPECT_EQ(ReadOrEmpty(Player() / "data" / "marker.txt"), kMarker) << "no start-up pass ran";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfReplaceRefused,
    testing::Values(
        Refusal{"the list's checksum is not the published updater's",
                [](SelfReplace& t) {
                  IniFile list(t.ListPath().string());
                  std::string iam = list.ReadString("self", "IAM", "");
                  size_t a = iam.find('|');
                  size_t b = iam.find('|', a + 1);
                  uint32_t crc = static_cast<uint32_t>(std::stoul(iam.substr(a + 1, b - a - 1)));
                  list.WriteString("self", "IAM",
                                   iam.substr(0, a + 1) + Crc32Text(crc + 1) + iam.substr(b));
                },
                "instead of"},
        Refusal{"a public key but no signature",
                [](SelfReplace& t) {
                  testproc::MinisignKey key = testproc::MakeMinisignKey(t.Path(""), "operator");
                  t.PublishSigned(key);
                  fs::remove(t.Upload() / (std::string(kName) + ".zip.minisig"));
                  t.WriteConfig(key.publicKey);
                },
                "signature could not be downloaded"},
        Refusal{"a signature by another key",
                [](SelfReplace& t) {
                  testproc::MinisignKey key = testproc::MakeMinisignKey(t.Path(""), "operator");
                  testproc::MinisignKey other = testproc::MakeMinisignKey(t.Path(""), "other");
                  t.PublishSigned(key);
                  testproc::MinisignSign(other, t.Upload() / (std::string(kName) + ".zip"));
                  t.WriteConfig(key.publicKey);
                },
                "signed with another key"}));

}  // namespace
