// The start-up and the full check of an updater with a public key, in process, against a package
// the real builder signed and a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "builder/signing_key.h"
#include "common/base64.h"
#include "common/ini_file.h"
#include "common/paths.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/http_test_server.h"
#include "tests/updater/support/start_up.h"
#include "tests/updater/support/test_keys.h"
#include "tests/updater/support/update_site.h"
#include "updater/list_trust.h"
#include "updater/updater_logic.h"

namespace fs = std::filesystem;

namespace {

const char* const kRestart = "Обнаружена  новая  версия ! Перезапуск  .";

// The operator's public key with its decoded bytes changed by edit, encoded again.
std::string Reencoded(const std::string& key, void (*edit)(std::vector<uint8_t>&)) {
  std::vector<uint8_t> blob(42);
  EXPECT_TRUE(DecodeBase64(key, blob));
  edit(blob);
  return EncodeBase64(blob);
}

// The helpers are public so the table of refusals can arrange its cases.
class KeyedStart : public testing::Test {
 public:
  void SetUp() override {
    ours_ = testkeys::WriteKey(keys_.path(), "ours");
    theirs_ = testkeys::WriteKey(keys_.path(), "theirs", true);
    playerKey_ = ours_.publicKey;
    site.WriteClean("game.exe", TestBytes(5000, 1));
    site.WriteClean("data/a.txt", "a\n");
    Publish(ours_);
  }
  void Publish(const testkeys::Key& key, const std::string& modHost = "0") {
    site.Publish("10.20.30.40", modHost,
                 std::make_shared<const SigningKey>(SigningKey::Load(Utf8Of(key.secretFile), {})));
  }
  void Configure(const PlayerFolder& player) const {
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nPublicKey=" + playerKey_ +
                       "\r\n[edit]\r\nEXEPath=game.exe\r\n");
  }
  int ArchiveRequests() {
    int n = 0;
    for (const auto& r : site.Server().Requests()) n += r.path.ends_with(".zip") ? 1 : 0;
    return n;
  }

  TempDir keys_;
  testkeys::Key ours_;
  testkeys::Key theirs_;
  std::string playerKey_;  // what Configure writes as PublicKey
  UpdateSite site;
};

TEST_F(KeyedStart, ASignedPackageIsCheckedRememberedAndInstalled) {
  PlayerFolder player(site);
  Configure(player);
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  ASSERT_NE(logic.State().trustedList, nullptr);
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_TRUE(view.Messages().empty()) << view.Messages()[0];
  EXPECT_EQ(logic.FailedEntries(), 0);
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_EQ(player.Read("data/a.txt"), "a\n");
  EXPECT_EQ(site.Server().RequestCount("/updates.lst.minisig"), 1);
  EXPECT_FALSE(player.Exists("updates.lst.minisig"));
  EXPECT_NE(player.Read(kTrustStateFileName)
                .find("=" + std::to_string(logic.State().trustedList->release.serial) + "\r\n"),
            std::string::npos);
  logic.FormClose();
}

TEST_F(KeyedStart, TheSignatureIsAskedForWhileTheListComes) {
  PlayerFolder player(site);
  Configure(player);
  site.Server().AnswerStall("/updates.lst");
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(logic.FormCreate());
  logic.FormShow();
  ASSERT_TRUE(site.Server().WaitForStall(std::chrono::seconds(20)));
  // The list is held half way: a start that waited for it would not have asked yet.
  for (int i = 0; i < 1000 && site.Server().RequestCount("/updates.lst.minisig") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(site.Server().RequestCount("/updates.lst.minisig"), 1);
  logic.FormClose();
  site.Server().ReleaseStalls();
  logic.WaitForPass();
}

// The signature is asked for beside the list, yet over the connections the player allows: with
// one, list, signature and archives all take turns on it. A full check asked for at the start
// opens the others while the list comes, and none beyond them.
TEST_F(KeyedStart, TheListAndItsSignatureOpenNoConnectionBeyondTheSetting) {
  for (int i = 0; i < 6; ++i)
    site.WriteClean("data/f" + std::to_string(i) + ".bin", TestBytes(4000 + i, i));
  Publish(ours_);
  for (int connections : {1, 2}) {
    SCOPED_TRACE(connections);
    site.Server().ClearRequests();
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nPublicKey=" + playerKey_ +
                       "\r\nConnections=" + std::to_string(connections) + "\r\n");
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(logic.FormCreate());
    logic.ExpectFullCheck();
    logic.FormShow();
    logic.WaitForPass();
    logic.ImgBtn2Click();
    logic.WaitForPass();
    EXPECT_EQ(logic.FailedEntries(), 0);
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    logic.FormClose();
    EXPECT_EQ(player.Read("data/f5.bin"), TestBytes(4005, 5));
    std::set<int> ports;
    for (const auto& request : site.Server().Requests()) ports.insert(request.remotePort);
    EXPECT_EQ(site.Server().RequestCount("/updates.lst.minisig"), 1);
    EXPECT_EQ(static_cast<int>(ports.size()), connections);
  }
}

// UpdatesUrl gives no list but a signature of its own; the list comes from a mirror, and so must
// the signature it is checked against.
TEST_F(KeyedStart, AListFromAMirrorIsCheckedAgainstThatMirrorsSignature) {
  HttpTestServer mirror(site.Upload());
  site.Server().AnswerNotFound("/updates.lst");
  site.Server().AnswerBody("/updates.lst.minisig", "untrusted comment: not for this list\n");
  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nMirrors=" + mirror.BaseUrl() +
                     "\r\nPublicKey=" + ours_.publicKey + "\r\n[edit]\r\nEXEPath=game.exe\r\n");
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  ASSERT_NE(logic.State().trustedList, nullptr) << testing::PrintToString(view.Statuses());
  EXPECT_EQ(mirror.RequestCount("/updates.lst.minisig"), 1);
  EXPECT_LE(site.Server().RequestCount("/updates.lst.minisig"), 1);
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_EQ(logic.FailedEntries(), 0);
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_FALSE(player.Exists("updates.lst.minisig"));
  logic.FormClose();
}

// Refused whether the package, the signature, the player's key or the player's record of
// serials is at fault: a damaged PublicKey is never taken for none.
TEST_F(KeyedStart, ARefusedListIsDroppedAndNothingIsFetchedOrPatched) {
  using Arrange = void (*)(KeyedStart&, const PlayerFolder&);
  const struct {
    const char* what;
    Arrange arrange;
    const char* reason;
  } cases[] = {
      {"unsigned package",
       [](KeyedStart& t, const PlayerFolder&) { t.site.Publish("10.20.30.40", "1"); },
       "it is not signed"},
      {"signature withheld",
       [](KeyedStart& t, const PlayerFolder&) {
         t.site.Server().AnswerNotFound("/updates.lst.minisig");
       },
       "it is not signed"},
      {"another operator's key",
       [](KeyedStart& t, const PlayerFolder&) { t.Publish(t.theirs_, "1"); },
       "signed with another key"},
      {"PublicKey cut short by a character",
       [](KeyedStart& t, const PlayerFolder&) { t.playerKey_.pop_back(); },
       "PublicKey in updater.ini cannot be used"},
      {"PublicKey cut short by whole base64 groups",
       [](KeyedStart& t, const PlayerFolder&) { t.playerKey_.resize(t.playerKey_.size() - 4); },
       "PublicKey in updater.ini cannot be used"},
      {"PublicKey with a character outside base64",
       [](KeyedStart& t, const PlayerFolder&) { t.playerKey_[20] = '!'; },
       "PublicKey in updater.ini cannot be used"},
      {"PublicKey in the URL-safe alphabet",
       [](KeyedStart& t, const PlayerFolder&) {
         std::replace(t.playerKey_.begin(), t.playerKey_.end(), '/', '_');
       },
       "PublicKey in updater.ini cannot be used"},
      {"PublicKey of another algorithm",
       [](KeyedStart& t, const PlayerFolder&) {
         t.playerKey_ = Reencoded(t.playerKey_, [](std::vector<uint8_t>& b) { b[1] = 'D'; });
       },
       "PublicKey in updater.ini cannot be used"},
      {"PublicKey of the right form but three bytes longer",
       [](KeyedStart& t, const PlayerFolder&) {
         t.playerKey_ = Reencoded(t.playerKey_, [](std::vector<uint8_t>& b) {
           b.insert(b.end(), {1, 2, 3});
         });
       },
       "PublicKey in updater.ini cannot be used"},
      {"PublicKey with a byte of its key id changed",
       [](KeyedStart& t, const PlayerFolder&) {
         t.playerKey_ = Reencoded(t.playerKey_, [](std::vector<uint8_t>& b) { b[5] ^= 1; });
       },
       "signed with another key"},
      {"PublicKey with a byte of the key itself changed",
       [](KeyedStart& t, const PlayerFolder&) {
         t.playerKey_ = Reencoded(t.playerKey_, [](std::vector<uint8_t>& b) { b[20] ^= 1; });
       },
       "the signature does not match the file"},
      {"updater.state that cannot be written",
       [](KeyedStart&, const PlayerFolder& player) {
         fs::create_directories(player.File(kTrustStateFileName) / "in the way");
       },
       "its serial cannot be remembered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.Server().ClearAnswers();
    Publish(ours_, "1");
    playerKey_ = ours_.publicKey;
    PlayerFolder player(site);
    c.arrange(*this, player);
    site.Server().ClearRequests();
    Configure(player);
    const std::string hostsBefore = "127.0.0.1 localhost\n";
    fs::create_directories(player.Env().hostsFolder);
    const std::string hosts = JoinPath(player.Env().hostsFolder, "hosts");
    std::ofstream(PathOf(hosts), std::ios::binary) << hostsBefore;
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_EQ(view.Messages()[0].rfind("The update list was refused: ", 0), 0u)
        << view.Messages()[0];
    EXPECT_NE(view.Messages()[0].find(c.reason), std::string::npos) << view.Messages()[0];
    EXPECT_NE(view.Messages()[0].find("; nothing was updated."), std::string::npos);
    EXPECT_EQ(logic.HandlerErrors(), 1);
    EXPECT_FALSE(player.Exists("updates.lst"));
    EXPECT_FALSE(view.Has("play:show"));
    // The check button finds no list to act on: no pass, no hosts patch.
    logic.ImgBtn2Click();
    logic.WaitForPass();
    for (const auto& r : site.Server().Requests())
      EXPECT_TRUE(r.path == "/updates.lst" || r.path == "/updates.lst.minisig") << r.path;
    EXPECT_EQ(ReadFileOrEmpty(PathOf(hosts)), hostsBefore);
    EXPECT_FALSE(player.Exists("game.exe"));
    EXPECT_FALSE(fs::is_regular_file(player.File(kTrustStateFileName)));
    logic.FormClose();
  }
}

// The signed list names a file whose line it pins no hash for: that file is not asked for at
// all and counts as not updated, and the rest of the list installs.
TEST_F(KeyedStart, AListLineWithoutAHashIsNotFetched) {
  const struct {
    const char* what;
    const char* hash;  // nullptr: the line is gone
  } cases[] = {{"hash line removed", nullptr}, {"hash empty", ""}, {"hash cut short", "0123abcd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(ours_);
    const std::vector<std::string> values = site.ListValues();
    const auto line = std::find(values.begin(), values.end(), site.ValueFor("data\\a.txt"));
    const std::string key = "F" + std::to_string(line - values.begin() + 1);
    {
      IniFile list(Utf8Of(site.ListPath()));
      ASSERT_TRUE(list.KeyExists(kHashSection, key));
      if (c.hash)
        list.WriteString(kHashSection, key, c.hash);
      else
        list.DeleteKey(kHashSection, key);
    }
    // The operator signed the list as it now stands.
    ASSERT_TRUE(testkeys::Sign(ours_, site.ListPath()));
    site.Server().ClearRequests();
    PlayerFolder player(site);
    Configure(player);
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    ASSERT_NE(logic.State().trustedList, nullptr) << testing::PrintToString(view.Messages());
    logic.ImgBtn2Click();
    logic.WaitForPass();
    EXPECT_EQ(logic.FailedEntries(), 1);
    EXPECT_EQ(site.Server().RequestCount("/data/a.txt.zip"), 0);
    EXPECT_FALSE(player.Exists("data/a.txt"));
    EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    logic.FormClose();
  }
}

// The new updater's archive and its signature come from the server that gave the list and from
// no other, though the other is configured: there each answers 500.
TEST_F(KeyedStart, TheNewUpdaterComesFromTheServerThatGaveTheList) {
  HttpTestServer mirror(site.Upload());
  const std::string archive = "/" + site.UpdaterName() + ".zip";
  for (bool fromMirror : {false, true}) {
    SCOPED_TRACE(fromMirror ? "list from the mirror" : "list from UpdatesUrl");
    HttpTestServer& giver = fromMirror ? mirror : site.Server();
    HttpTestServer& other = fromMirror ? site.Server() : mirror;
    for (HttpTestServer* s : {&site.Server(), &mirror}) {
      s->ClearAnswers();
      s->ClearRequests();
    }
    if (fromMirror) site.Server().AnswerNotFound("/updates.lst");
    other.AnswerServerError(archive);
    other.AnswerServerError(archive + ".minisig");
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nMirrors=" + mirror.BaseUrl() +
                       "\r\nPublicKey=" + ours_.publicKey + "\r\n");
    player.Write(site.UpdaterName(), "an older updater\n");
    ClosedAtMessageView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    // Staged, checked, and let go again when the window closed at the restart message.
    EXPECT_EQ(view.Messages(), std::vector<std::string>{kRestart});
    EXPECT_EQ(giver.RequestCount(archive), 1);
    EXPECT_EQ(giver.RequestCount(archive + ".minisig"), 1);
    EXPECT_EQ(other.RequestCount(archive), 0);
    EXPECT_EQ(other.RequestCount(archive + ".minisig"), 0);
    EXPECT_EQ(player.Read(site.UpdaterName()), "an older updater\n");
    logic.FormClose();
  }
}

// Whatever list lies in the folder, the check button of a keyed updater acts only on one that
// checked out at the start: its Server never reaches the hosts file otherwise.
TEST_F(KeyedStart, TheCheckButtonActsOnlyOnACheckedList) {
  Publish(ours_, "1");
  PlayerFolder player(site);
  Configure(player);
  player.Write("updates.lst", ReadFileOrEmpty(site.ListPath()));
  fs::create_directories(player.Env().hostsFolder);
  const std::string hosts = JoinPath(player.Env().hostsFolder, "hosts");
  std::ofstream(PathOf(hosts), std::ios::binary) << "127.0.0.1 localhost\n";
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(logic.FormCreate());
  logic.ImgBtn2Click();  // before any start-up has checked a list
  logic.WaitForPass();
  EXPECT_EQ(ReadFileOrEmpty(PathOf(hosts)), "127.0.0.1 localhost\n");
  EXPECT_EQ(ArchiveRequests(), 0);
  EXPECT_TRUE(logic.State().workList.empty());
  EXPECT_FALSE(view.Has("play:hide"));

  // Once the start-up has checked it, the same button patches and updates.
  logic.FormShow();
  logic.WaitForPass();
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_NE(ReadFileOrEmpty(PathOf(hosts)).find("10.20.30.40"), std::string::npos);
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  logic.FormClose();
}

TEST_F(KeyedStart, AListLeftByAnEarlierRunIsNotUsed) {
  site.Server().AnswerNotFound("/updates.lst");
  PlayerFolder player(site);
  Configure(player);
  player.Write("updates.lst", ReadFileOrEmpty(site.ListPath()));
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{"ERROR: LST file not found"});
  EXPECT_FALSE(player.Exists("updates.lst"));
  logic.ImgBtn2Click();
  logic.WaitForPass();
  EXPECT_EQ(ArchiveRequests(), 0);
  EXPECT_FALSE(player.Exists("game.exe"));
  logic.FormClose();
}

// A body kept from an earlier pass is covered by the pinned hash with the rest: continued as
// it was, the file arrives; altered on the disk meanwhile, the whole archive fails its hash,
// nothing is unpacked, the body goes, and the next pass fetches the file whole.
TEST_F(KeyedStart, AContinuedArchiveIsHashedWhole) {
  site.WriteClean("game.exe", TestBytes(2 * 1024 * 1024, 3));
  Publish(ours_);
  const std::string url = "/game.exe.zip";
  const std::string body = "game.exe.utmp";
  for (bool altered : {false, true}) {
    SCOPED_TRACE(altered ? "altered" : "as it was");
    site.Server().ClearRequests();
    site.Server().AnswerCutOnce(url);
    PlayerFolder player(site);
    Configure(player);
    auto pass = [&](const UpdaterEnvironment& env) {
      RecordingView view;
      UpdaterLogic logic(view, env);
      EXPECT_TRUE(logic.FormCreate());
      logic.FormShow();
      logic.WaitForPass();
      logic.ImgBtn2Click();
      logic.WaitForPass();
      const int failed = logic.FailedEntries();
      logic.FormClose();
      return failed;
    };
    UpdaterEnvironment once = player.Env();
    once.retry.tries = 1;
    EXPECT_EQ(pass(once), 1);
    const fs::path kept = player.File("." + body + ".tmp");
    ASSERT_TRUE(fs::exists(kept));
    if (altered) {
      std::string held = ReadFileOrEmpty(kept);
      held[held.size() / 2] ^= 0x55;
      player.Write("." + body + ".tmp", held);
    }
    if (altered) {
      EXPECT_EQ(pass(player.Env()), 1);
      EXPECT_FALSE(player.Exists("game.exe"));
      EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    }
    EXPECT_EQ(pass(player.Env()), 0);
    EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    // As it was, the second pass asked only for the rest.
    if (!altered) {
      const auto zip = fs::file_size(site.Upload() / "game.exe.zip");
      EXPECT_EQ(site.Server().BytesSent(url), static_cast<int64_t>(zip));
    }
  }
}

}  // namespace
