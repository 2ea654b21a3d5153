// The self check against a loopback web server. The recording view stops the run at the restart
// message, where the updater would wait for the player: what a run leaves behind up to that
// point is what the replacement script finds.
#include "updater/self_update.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/crc32.h"
#include "common/sha256.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/http_test_server.h"
#include "tests/updater/support/test_keys.h"
#include "tests/updater/support/update_site.h"
#include "updater/list_trust.h"
#include "updater/platform/platform.h"

namespace {

namespace fs = std::filesystem;

const char* const kRestart = "Обнаружена  новая  версия ! Перезапуск  .";
const std::string kOld = "#!/bin/sh\necho old updater\n";
const std::string kNew = "#!/bin/sh\necho new updater, version 2\n";
const char* const kNotReplacedText = "the updater was not replaced";

struct StoppedAtMessage {};

class StoppingView : public RecordingView {
 public:
  void ShowMessage(const std::string& text) override {
    RecordingView::ShowMessage(text);
    throw StoppedAtMessage{};
  }
};

// The replacement script of this system.
const std::string kScript = platform::ReplacementScriptName();

std::string CrcText(const std::string& bytes) {
  return Crc32Text(Crc32Of(bytes.data(), bytes.size()));
}

// The helpers are public so the table of refusals can arrange its cases.
class SelfCheck : public testing::Test {
 public:
  void SetUp() override {
    server_.emplace(served_.path());
    base_.Write("Ostrivane", kOld);
    Publish("Ostrivane", kNew);
    WriteConfig("");
    state_.env.baseFolder = base_.str() + "/";
    state_.urlList = {"http://news.invalid/", server_->BaseUrl()};
  }

  // Packs content as the single entry of served/<name>.zip, as the builder publishes it.
  void Publish(const std::string& name, const std::string& content) {
    WriteEntryArchive(served_.path() / (name + ".zip"), name, content);
  }
  int64_t ArchiveSize(const std::string& name) const {
    return static_cast<int64_t>(fs::file_size(served_.path() / (name + ".zip")));
  }
  void WriteList(const std::string& iam) {
    base_.Write("updates.lst", "[self]\r\nIAM=" + iam +
                                   "\r\n[misc]\r\nServer=127.0.0.1\r\nModifyHost=0\r\n[files]\r\n"
                                   "fcount=0\r\n");
  }
  void ListNewUpdater() {
    WriteList("Ostrivane|" + CrcText(kNew) + "|" + std::to_string(ArchiveSize("Ostrivane")));
  }
  void WriteConfig(const std::string& publicKey) {
    std::string text =
        "[main]\r\nNewsUrl=http://news.invalid/\r\nUpdatesUrl=" + server_->BaseUrl() + "\r\n";
    if (!publicKey.empty()) text += "PublicKey=" + publicKey + "\r\n";
    base_.Write("updater.ini", text);
  }

  // Runs the check; returns the error text, "" when it ended normally, "stopped" at the message.
  std::string Run(std::stop_token stop = {}) {
    try {
      CheckSelfUpdate(state_, view_, stop);
    } catch (const StoppedAtMessage&) {
      return "stopped";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return std::string();
  }

  bool Exists(const std::string& name) const { return fs::exists(base_.path() / name); }
  // Nothing staged, no script, no temporary file (nor one half written), and the running
  // updater as it was.
  void ExpectNothingReplaced() const {
    EXPECT_FALSE(Exists("Ostrivane.New"));
    EXPECT_FALSE(Exists(kScript));
    for (const auto& e : fs::directory_iterator(base_.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".utmp"), std::string::npos) << e.path();
      EXPECT_FALSE(name.ends_with(".tmp")) << e.path();
    }
    EXPECT_EQ(base_.Read("Ostrivane"), kOld);
  }
  void ExpectStaged() const {
    EXPECT_EQ(base_.Read("Ostrivane.New"), kNew);
    // The script waits for this process to end, then moves the staged file into place.
    const std::string script = base_.Read(kScript);
    const std::string pid = std::to_string(platform::CurrentProcessId());
#ifdef _WIN32
    EXPECT_NE(script.find("taskkill /PID " + pid + " "), std::string::npos) << script;
    EXPECT_NE(script.find("move /y \"%~1.New\" \"%~1\""), std::string::npos) << script;
#else
    EXPECT_EQ(::access((base_.path() / "Ostrivane.New").c_str(), X_OK), 0);
    EXPECT_NE(script.find("while kill -0 " + pid + " "), std::string::npos) << script;
    EXPECT_NE(script.find("mv -f"), std::string::npos) << script;
#endif
    EXPECT_EQ(base_.Read("Ostrivane"), kOld);
    EXPECT_FALSE(Exists("Ostrivane.utmp"));
    EXPECT_FALSE(Exists("Ostrivane.zip.minisig.utmp"));
    EXPECT_EQ(view_.Messages(), std::vector<std::string>{kRestart});
  }

  TempDir base_;
  TempDir served_;
  std::optional<HttpTestServer> server_;
  StoppingView view_;
  RunState state_;
};

TEST_F(SelfCheck, AnEqualUpdaterFetchesNothingAndShowsTheButtons) {
  base_.Write("Ostrivane", kNew);
  ListNewUpdater();
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(server_->Requests().size(), 0u);
  EXPECT_EQ(state_.selfCheckState, kSelfCheckPending);
  ASSERT_EQ(state_.urlList.size(), 3u);
  EXPECT_EQ(state_.urlList[2],
            "Ostrivane|" + CrcText(kNew) + "|" + std::to_string(ArchiveSize("Ostrivane")));
  EXPECT_EQ(view_.GaugeMax(Gauge::File), ArchiveSize("Ostrivane"));
  EXPECT_EQ(view_.Events(),
            (std::vector<std::string>{"play:hide", "check:hide", "play:show", "check:show"}));
  EXPECT_FALSE(Exists(kScript));
}

// The server is told which program asks, whatever name the list gives the published one.
TEST_F(SelfCheck, TheAgentIsTheRunningProgramsFileName) {
  state_.env.programPath = Utf8Of(base_.path() / "bin" / "ostrivane-1.4");
  ListNewUpdater();
  EXPECT_EQ(Run(), "stopped");
  ASSERT_EQ(server_->RequestCount("/Ostrivane.zip"), 1);
  for (const auto& r : server_->Requests()) EXPECT_EQ(r.userAgent, "ostrivane-1.4") << r.path;
}

// Temporary files that a run killed while it staged left behind go when the next one stages.
TEST_F(SelfCheck, LeftoversOfAKilledRunGoWhenTheNextStages) {
  for (const char* name : {"Ostrivane.utmp", ".Ostrivane.utmp.tmp", ".Ostrivane.New.tmp",
                           "Ostrivane.zip.minisig.utmp", ".Ostrivane.zip.minisig.utmp.tmp"})
    base_.Write(name, "left by a killed run");
  ListNewUpdater();
  EXPECT_EQ(Run(), "stopped");
  ExpectStaged();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(base_.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ostrivane", "Ostrivane.New", kScript, "updater.ini",
                                             "updates.lst"}));
}

TEST_F(SelfCheck, NoUpdaterEntryLeavesTheButtonsToShow) {
  base_.Write("updates.lst", "[misc]\r\nServer=127.0.0.1\r\n");
  EXPECT_EQ(Run(), "");
  ASSERT_EQ(state_.urlList.size(), 3u);
  EXPECT_EQ(state_.urlList[2], "");
  EXPECT_EQ(view_.Events(), (std::vector<std::string>{"play:show", "check:show"}));
  EXPECT_EQ(server_->Requests().size(), 0u);
}

TEST_F(SelfCheck, ADifferentUpdaterIsStagedAndTheScriptWritten) {
  ListNewUpdater();
  EXPECT_EQ(Run(), "stopped");
  ExpectStaged();
  EXPECT_EQ(state_.selfCheckState, kSelfCheckStaged);
  EXPECT_EQ(server_->RequestCount("/Ostrivane.zip"), 1);
  EXPECT_FALSE(view_.Has("play:show"));
}

// The script ends the updater, so it starts only once the restart message was answered; a window
// closed before that replaces nothing and leaves nothing staged.
TEST_F(SelfCheck, AWindowClosedBeforeTheRestartMessageIsAnsweredReplacesNothing) {
  ListNewUpdater();
  ClosedAtMessageView view;
  CheckSelfUpdate(state_, view);
  EXPECT_EQ(view.Messages(), std::vector<std::string>{kRestart});
  EXPECT_EQ(state_.selfCheckState, kSelfCheckPending);
  ExpectNothingReplaced();
}

// A stale staged file of an earlier run must not survive a run that fails.
TEST_F(SelfCheck, AFailedRunLeavesNoStagedFileBehind) {
  base_.Write("Ostrivane.New", "left from an earlier run");
  base_.Write("Ostrivane.utmp", "left from an earlier run");
  server_->AnswerNotFound("/Ostrivane.zip");
  ListNewUpdater();
  std::string error = Run();
  EXPECT_NE(error.find("could not be downloaded"), std::string::npos) << error;
  ExpectNothingReplaced();
}

// Closing the window while the new updater downloads abandons the download.
TEST_F(SelfCheck, AStopRequestAbandonsTheDownload) {
  server_->AnswerStall("/Ostrivane.zip");
  ListNewUpdater();
  std::stop_source closing;
  std::thread closer([&] {
    if (server_->WaitForStall(std::chrono::seconds(60))) closing.request_stop();
  });
  std::string error = Run(closing.get_token());
  closer.join();
  EXPECT_NE(error.find("could not be downloaded"), std::string::npos) << error;
  ExpectNothingReplaced();
  server_->ReleaseStalls();
}

#ifndef _WIN32
// The disk fills up (here a file size limit in a child process, which POSIX alone has) while the
// new updater's archive comes in or while it is unpacked: the replacement is refused as any
// other, nothing staged, no script, nothing half written.
TEST_F(SelfCheck, AFullDiskStagesNothing) {
  constexpr uintmax_t kRoom = 64 * 1024;
  struct Case {
    const char* name;
    std::string updater;  // the published one
    bool archiveFits;     // so the unpacking is what runs out of room
    const char* message;
  };
  const Case cases[] = {
      {"archive fits, the updater unpacked does not", kNew + std::string(size_t{1} << 20, '#'),
       true, "could not be unpacked"},
      {"archive does not fit", kNew + TestBytes(size_t{1} << 20, 3), false,
       "could not be downloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish("Ostrivane", c.updater);
    WriteList("Ostrivane|" + CrcText(c.updater) + "|" + std::to_string(ArchiveSize("Ostrivane")));
    ASSERT_EQ(static_cast<uintmax_t>(ArchiveSize("Ostrivane")) < kRoom, c.archiveFits);
    ASSERT_GT(c.updater.size(), kRoom);
    // 0: refused with the case's reason; 1: staged; 2: refused for another reason.
    const int status = testproc::InChild(
        [&] {
          const std::string error = Run();
          if (error == "stopped") return 1;
          if (error.find(c.message) != std::string::npos &&
              error.find(kNotReplacedText) != std::string::npos)
            return 0;
          std::fprintf(stderr, "refused with \"%s\"\n", error.c_str());
          return 2;
        },
        kRoom);
    EXPECT_EQ(status, 0);
    ExpectNothingReplaced();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base_.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ostrivane", "updater.ini", "updates.lst"}));
  }
}
#endif

struct Refusal {
  const char* what;
  // Changes the published files or the list after a consistent start.
  void (*arrange)(SelfCheck& t);
  const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class SelfCheckRefused : public SelfCheck, public testing::WithParamInterface<Refusal> {};

TEST_P(SelfCheckRefused, ReplacesNothingAndSaysWhy) {
  ListNewUpdater();
  GetParam().arrange(*this);
  std::string error = Run();
  EXPECT_NE(error.find(GetParam().message), std::string::npos)
      << GetParam().what << ": \"" << error << "\"";
  ExpectNothingReplaced();
  EXPECT_TRUE(view_.Messages().empty());
  EXPECT_NE(state_.selfCheckState, kSelfCheckDone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfCheckRefused,
    testing::Values(
        // The list promises another file than the one published: without the check every start
        // would stage it and restart again.
        Refusal{"published file differs from the list",
                [](SelfCheck& t) {
                  t.Publish("Ostrivane", kNew + "tampered");
                  t.WriteList("Ostrivane|" + CrcText(kNew) + "|" +
                              std::to_string(t.ArchiveSize("Ostrivane")));
                },
                "checksum"},
        Refusal{"checksum text with a leading zero",
                [](SelfCheck& t) {
                  t.WriteList("Ostrivane|0" + CrcText(kNew) + "|" +
                              std::to_string(t.ArchiveSize("Ostrivane")));
                },
                "differs from the update list's"},
        Refusal{"archive not found",
                [](SelfCheck& t) { t.server_->AnswerNotFound("/Ostrivane.zip"); },
                "could not be downloaded"},
        Refusal{"archive one byte larger than listed",
                [](SelfCheck& t) {
                  t.WriteList("Ostrivane|" + CrcText(kNew) + "|" +
                              std::to_string(t.ArchiveSize("Ostrivane") - 1));
                },
                "could not be downloaded"},
        Refusal{"not an archive",
                [](SelfCheck& t) { t.server_->AnswerBody("/Ostrivane.zip", "<html>moved</html>"); },
                "could not be unpacked"},
        Refusal{"name with a folder",
                [](SelfCheck& t) { t.WriteList("../Ostrivane|" + CrcText(kNew) + "|10"); },
                "not a plain file name"},
        Refusal{"negative size",
                [](SelfCheck& t) { t.WriteList("Ostrivane|" + CrcText(kNew) + "|-5"); },
                "is not a number"},
        Refusal{"checksum not a number", [](SelfCheck& t) { t.WriteList("Ostrivane|x|5"); },
                "is not a number"},
        Refusal{"entry with two fields",
                [](SelfCheck& t) { t.WriteList("Ostrivane|" + CrcText(kNew)); }, "is damaged"},
        Refusal{"own program file under another name",
                [](SelfCheck& t) {
                  t.Publish("Korvhal", kNew);
                  t.WriteList("Korvhal|" + CrcText(kNew) + "|" +
                              std::to_string(t.ArchiveSize("Korvhal")));
                },
                "cannot be read"}));

// The archive's entry becomes the staged updater whatever it calls itself: a name that climbs
// out of the folder, starts at the root or names the script or the settings puts nothing there.
class SelfCheckEntryName : public SelfCheck, public testing::WithParamInterface<std::string> {};

TEST_P(SelfCheckEntryName, IsStagedAsTheUpdaterAndNothingElse) {
  // Beside the client folder, under a name of this run's own: the folder's parent is shared.
  const std::string escaped = Utf8Of(base_.path().filename()) + "-escaped";
  const fs::path outside = base_.path().parent_path() / escaped;
  std::string name = GetParam();
  if (name == "<absolute>") name = Utf8Of(outside);
  if (name.starts_with("..")) name += escaped;
  const fs::path archive = served_.path() / "Ostrivane.zip";
  const std::string renamed = WithEntryName(ReadFileOrEmpty(archive), name);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << renamed;
  const std::string settings = base_.Read("updater.ini");
  ListNewUpdater();
  EXPECT_EQ(Run(), "stopped");
  ExpectStaged();
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(Exists(escaped));
  EXPECT_EQ(base_.Read("updater.ini"), settings);
}

INSTANTIATE_TEST_SUITE_P(Names, SelfCheckEntryName,
                         testing::Values("../", "..\\", "<absolute>", kScript, "updater.ini"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return "Name" + std::to_string(info.index);
                         });

// With a public key in updater.ini, the archive must be the one the signed list pins and come
// with the operator's signature. The start-up has checked the list before (trustedList).
class SignedSelfCheck : public SelfCheck {
 protected:
  void SetUp() override {
    SelfCheck::SetUp();
    operator_ = testkeys::WriteKey(keys_.path(), "operator");
    stranger_ = testkeys::WriteKey(keys_.path(), "stranger", true);
    WriteConfig(operator_.publicKey);
    state_.publicKey = operator_.publicKey;
    Pin();
    ListNewUpdater();
  }
  // The signed list pins the archive served now.
  void Pin() {
    auto trust = std::make_shared<TrustedList>();
    trust->hasIamHash = true;
    trust->iamHash = FileSha256(Utf8Of(served_.path() / "Ostrivane.zip"));
    state_.trustedList = trust;
  }
  void Sign(const testkeys::Key& key) {
    ASSERT_TRUE(testkeys::Sign(key, served_.path() / "Ostrivane.zip"));
  }
  TempDir keys_;
  testkeys::Key operator_;
  testkeys::Key stranger_;
};

TEST_F(SignedSelfCheck, ASignedUpdaterIsStaged) {
  Sign(operator_);
  EXPECT_EQ(Run(), "stopped");
  ExpectStaged();
  EXPECT_EQ(server_->RequestCount("/Ostrivane.zip.minisig"), 1);
}

TEST_F(SignedSelfCheck, AMissingSignatureIsRefused) {
  std::string error = Run();
  EXPECT_NE(error.find("signature could not be downloaded"), std::string::npos) << error;
  ExpectNothingReplaced();
}

TEST_F(SignedSelfCheck, AStrangersSignatureIsRefused) {
  Sign(stranger_);
  std::string error = Run();
  EXPECT_NE(error.find("signature is not valid"), std::string::npos) << error;
  EXPECT_NE(error.find("another key"), std::string::npos) << error;
  ExpectNothingReplaced();
}

TEST_F(SignedSelfCheck, ASignatureOfAnotherFileIsRefused) {
  Sign(operator_);
  // The operator published again without signing again; the list matches the new archive.
  fs::path sig = served_.path() / "Ostrivane.zip.minisig";
  fs::copy_file(sig, keys_.path() / "kept.minisig");
  Publish("Ostrivane", kNew + "v3");
  Pin();
  fs::remove(sig);  // MinGW's copy_file does not overwrite, whatever its options say
  fs::copy_file(keys_.path() / "kept.minisig", sig);
  WriteList("Ostrivane|" + CrcText(kNew + "v3") + "|" + std::to_string(ArchiveSize("Ostrivane")));
  std::string error = Run();
  EXPECT_NE(error.find("does not match the file"), std::string::npos) << error;
  ExpectNothingReplaced();
}

TEST_F(SignedSelfCheck, AnOversizedSignatureFileIsRefused) {
  Sign(operator_);
  std::string sig = served_.Read("Ostrivane.zip.minisig");
  served_.Write("Ostrivane.zip.minisig", sig + std::string(100000, '\n'));
  std::string error = Run();
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  ExpectNothingReplaced();
}

// Another updater the operator signed once (its own signature holds), served under a list that
// pins this one.
TEST_F(SignedSelfCheck, AnArchiveOtherThanThePinnedOneIsRefusedBeforeItIsOpened) {
  Publish("Ostrivane", kNew + "v3");
  Sign(operator_);
  ListNewUpdater();
  WriteList("Ostrivane|" + CrcText(kNew + "v3") + "|" + std::to_string(ArchiveSize("Ostrivane")));
  std::string error = Run();
  EXPECT_NE(error.find("SHA-256 differs"), std::string::npos) << error;
  ExpectNothingReplaced();
  // Refused as it streamed in: its signature was never even fetched.
  EXPECT_EQ(server_->RequestCount("/Ostrivane.zip.minisig"), 0);
}

TEST_F(SignedSelfCheck, WithoutAHashFromACheckedListNothingIsFetched) {
  Sign(operator_);
  const struct {
    const char* what;
    std::shared_ptr<const TrustedList> trust;
  } cases[] = {
      {"list not checked", nullptr},
      {"no hash for the updater", std::make_shared<TrustedList>()},
  };
  for (const auto& c : cases) {
    state_.trustedList = c.trust;
    std::string error = Run();
    EXPECT_NE(error.find("gives no SHA-256"), std::string::npos) << c.what << ": " << error;
    ExpectNothingReplaced();
  }
  EXPECT_EQ(server_->Requests().size(), 0u);
}

TEST_F(SelfCheck, WithoutAPublicKeyNoSignatureIsAskedFor) {
  served_.Write("Ostrivane.zip.minisig", "not a signature");
  ListNewUpdater();
  EXPECT_EQ(Run(), "stopped");
  ExpectStaged();
  EXPECT_EQ(server_->RequestCount("/Ostrivane.zip.minisig"), 0);
}

}  // namespace
