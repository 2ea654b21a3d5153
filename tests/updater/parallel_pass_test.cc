// The pass with many archives in flight, end to end: the real builder's output served over
// 127.0.0.1, failing in the ways real servers do, and a player's folder brought up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/list_lines.h"
#include "common/platform/file.h"
#include "tests/support/noise.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/start_up.h"
#include "tests/updater/support/update_site.h"
#include "updater/updater_logic.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

std::string Name(int i) { return "f/file" + std::to_string(i) + ".bin"; }
std::string ArchivePath(int i) { return "/" + Name(i) + ".zip"; }

// A full check as the window runs it; returns the files that could not be brought up to date.
int RunFullCheck(const UpdaterEnvironment& env, RecordingView& view) {
  UpdaterLogic logic(view, env);
  EXPECT_TRUE(logic.FormCreate());
  logic.FormShow();
  logic.WaitForPass();
  logic.ImgBtn2Click();
  logic.WaitForPass();
  int failed = logic.FailedEntries();
  logic.FormClose();
  return failed;
}

class ParallelPassTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 40;
  UpdateSite site;

  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) site.WriteClean(Name(i), TestBytes(3000 + 1000 * i, i));
    site.Publish();
  }

  void ExpectGood(const PlayerFolder& player, int i) {
    EXPECT_EQ(player.Read(Name(i)), site.ReadClean(Name(i))) << Name(i);
  }
};

// Failures of every kind among good files, all in flight together: each bad one is counted
// once and leaves nothing behind, each good one arrives whole, and only what may do better on
// another try is tried again.
TEST_F(ParallelPassTest, FailuresAmongManyInFlightAreCountedOnceEach) {
  struct Bad {
    int index;
    std::function<void(HttpTestServer&, const std::string&)> arrange;
    int requests;  // how often the pass asks for it (at least, for resets: libcurl asks again
                   // by itself on a fresh connection when a kept one is reset under it)
  };
  const int tries = PlayerFolder(site).Env().retry.tries;
  const std::vector<Bad> bad = {
      {3, [](HttpTestServer& s, const std::string& p) { s.AnswerNotFound(p); }, 1},
      {7, [](HttpTestServer& s, const std::string& p) { s.AnswerFailures(p, 100, 403); }, 1},
      {11, [](HttpTestServer& s, const std::string& p) { s.AnswerServerError(p); }, tries},
      {19, [](HttpTestServer& s, const std::string& p) { s.AnswerBody(p, "not a zip"); }, 1},
      {23, [](HttpTestServer& s, const std::string& p) { s.AnswerCutBody(p); }, tries},
      {31, [](HttpTestServer& s, const std::string& p) { s.AnswerResets(p, 100); }, tries},
  };
  for (const Bad& b : bad) b.arrange(site.Server(), ArchivePath(b.index));

  PlayerFolder player(site);
  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), static_cast<int>(bad.size()));
  std::set<int> badIndexes;
  for (const Bad& b : bad) {
    badIndexes.insert(b.index);
    EXPECT_FALSE(player.Exists(Name(b.index))) << Name(b.index);
    if (b.index == 31)
      EXPECT_GE(site.Server().RequestCount(ArchivePath(b.index)), b.requests);
    else
      EXPECT_EQ(site.Server().RequestCount(ArchivePath(b.index)), b.requests) << Name(b.index);
  }
  for (int i = 0; i < kFiles; ++i)
    if (badIndexes.count(i) == 0) ExpectGood(player, i);
  // Only the body broken off stays, with its note, for the next pass to continue.
  EXPECT_EQ(player.Leftovers(),
            (std::vector<std::string>{"f/.file23.bin.utmp.tmp", "f/.file23.bin.utmp.tmp.resume"}));
  ASSERT_FALSE(view.Statuses().empty());
  EXPECT_EQ(view.Statuses().back(), "   Не удалось обновить файлов: 6  ");
  // The total gauge came to the last entry (counted from 0) and back to 0 at the end.
  auto total = view.GaugeHistory(Gauge::Total);
  int32_t highest = 0;
  for (const auto& g : total) highest = std::max(highest, g.progress);
  EXPECT_EQ(highest, kFiles - 1);
}

// A list that names one file more than once: each line waits until the one before it is done
// with the file, so the copies never write it at once. A copy finds the file up to date and
// fetches nothing; a copy with another checksum fails alone and leaves the good file.
TEST_F(ParallelPassTest, AFileListedTwiceIsHandledOneLineAfterTheOther) {
  std::vector<std::string> values = site.ListValues();
  std::vector<std::string> listed;
  for (const std::string& v : values) {
    listed.push_back(v);
    if (v.starts_with("f\\file5.bin|")) listed.insert(listed.end(), {v, v});
    if (v.starts_with("f\\file9.bin|")) {
      const ListEntry e = ParseFileLine(v);
      listed.push_back(e.relativePath + "|1|" + std::to_string(e.archiveSize) + "|n");
    }
  }
  site.SetListValues(listed);

  PlayerFolder player(site);
  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), 1);
  for (int i = 0; i < kFiles; ++i) ExpectGood(player, i);
  EXPECT_EQ(site.Server().RequestCount(ArchivePath(5)), 1);
  EXPECT_EQ(site.Server().RequestCount(ArchivePath(9)), 2);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

// As many archives as allowed are asked for at once, and no more. A low cap allows fewer: each
// archive in flight keeps at least twice the speed floor (1 KiB/s), so that the player's own cap
// never makes one look like a stalled server.
TEST_F(ParallelPassTest, ConnectionsAndTheCapSetHowManyAreInFlight) {
  struct Case {
    std::string settings;
    int inFlight;
  };
  for (const Case& c : std::vector<Case>{{"Connections=3\r\n", 3},
                                         {"Connections=3\r\nMaxKBps=100\r\n", 3},
                                         {"MaxKBps=4\r\n", 2},
                                         {"Connections=3\r\nMaxKBps=1\r\n", 1}}) {
    SCOPED_TRACE(c.settings);
    // A server of its own: the stalls it holds are its own to count and release.
    HttpTestServer server(site.Upload());
    for (int i = 0; i < kFiles; ++i) server.AnswerStall(ArchivePath(i));
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n" + c.settings);
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    logic.ImgBtn2Click();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (server.StallsHeld() < c.inFlight && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.StallsHeld(), c.inFlight);
    // The file gauge holds the archives in flight, and only those were asked for.
    int asked = 0;
    int64_t sum = 0;
    for (int i = 0; i < kFiles; ++i) {
      if (server.RequestCount(ArchivePath(i)) == 0) continue;
      ++asked;
      std::string value = site.ValueFor("f\\file" + std::to_string(i) + ".bin");
      size_t last = value.rfind('|');
      size_t before = value.rfind('|', last - 1);
      sum += std::stoll(value.substr(before + 1, last - before - 1));
    }
    EXPECT_EQ(asked, c.inFlight);
    EXPECT_EQ(view.GaugeMax(Gauge::File), sum);

    // Closing in the middle ends them all at once and leaves no file half written; what came
    // in stays under the pass's own names, each with its note, to be continued. Under a cap
    // the first bytes may take a while: the close waits for some of each.
    for (int i = 0; i < kFiles; ++i) {
      if (server.RequestCount(ArchivePath(i)) == 0) continue;
      const fs::path partial = player.File("f/.file" + std::to_string(i) + ".bin.utmp.tmp");
      std::error_code sizeError;
      while (fs::file_size(partial, sizeError) == 0 || sizeError) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << partial;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    logic.FormClose();
    EXPECT_FALSE(logic.PassRunning());
    EXPECT_EQ(server.StallsHeld(), c.inFlight);
    std::vector<std::string> kept;
    for (int i = 0; i < kFiles; ++i) {
      if (server.RequestCount(ArchivePath(i)) == 0) continue;
      kept.push_back("f/.file" + std::to_string(i) + ".bin.utmp.tmp");
      kept.push_back("f/.file" + std::to_string(i) + ".bin.utmp.tmp.resume");
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(player.Leftovers(), kept);
    for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(player.Exists(Name(i)));
    server.ReleaseStalls();
  }
}

constexpr size_t kLarge = size_t{1} << 20;

// Which archive goes next with more than one connection: while less than about 1 MiB is on its
// way, the largest waiting; otherwise the smallest. The archives listed first hold every
// connection until the rest of the list is waiting (each of the rest has a folder of its own,
// made just before its archive starts to wait); then the small ones held let their connections
// go. The order the status line names the rest in is the order they started.
TEST_F(ParallelPassTest, TheNextArchiveIsTheLargestWaitingUnlessMuchIsOnItsWay) {
  constexpr int kRest = 16;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, size_t>> held;  // listed first, each held half sent
    bool largestFirst;  // the rest in falling size, else in rising size
  };
  for (const Case& c : std::vector<Case>{
           {"little on its way", {{"a/held0.bin", 100000}, {"a/held1.bin", 100000}}, true},
           // The large one stays held, half of it still to come, while the rest go.
           {"more than 1 MiB on its way",
            {{"a/large.bin", size_t{3} << 20}, {"a/held1.bin", 1000}, {"a/held2.bin", 1000}},
            false}}) {
    SCOPED_TRACE(c.name);
    UpdateSite own;
    auto restName = [](int i) {
      return "d" + std::to_string(i) + "/file" + std::to_string(i) + ".bin";
    };
    for (int i = 0; i < kRest; ++i) own.WriteClean(restName(i), TestBytes(3000 + 997 * i, i));
    for (size_t h = 0; h < c.held.size(); ++h)
      own.WriteClean(c.held[h].first, Noise(c.held[h].second, static_cast<uint32_t>(h + 1)));
    own.Publish();
    std::vector<std::string> listed, rest;
    for (const std::string& v : own.ListValues())
      (v.starts_with("a\\") ? listed : rest).push_back(v);
    ASSERT_EQ(listed.size(), c.held.size());
    listed.insert(listed.end(), rest.begin(), rest.end());
    own.SetListValues(listed);
    for (const auto& held : c.held) own.Server().AnswerStall("/" + held.first + ".zip");

    PlayerFolder player(own);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + own.Url() +
                       "\r\nConnections=" + std::to_string(c.held.size()) + "\r\n");
    RecordingView view;
    UpdaterLogic logic(view, player.Env());
    ASSERT_TRUE(CreateShowAndWait(logic));
    view.Clear();
    logic.ImgBtn2Click();
    ASSERT_TRUE(testproc::WaitUntil([&] {
      if (own.Server().StallsHeld() != static_cast<int>(c.held.size())) return false;
      for (int i = 0; i < kRest; ++i)
        if (!fs::is_directory(player.File("d" + std::to_string(i)))) return false;
      return true;
    }));
    // Held ones let go break off; their next try gets the rest of the file.
    own.Server().ClearAnswers();
    for (const auto& held : c.held)
      if (held.second < kLarge) own.Server().ReleaseStalls("/" + held.first + ".zip");
    ASSERT_TRUE(testproc::WaitUntil([&] {
      for (int i = 0; i < kRest; ++i)
        if (!player.Exists(restName(i))) return false;
      return true;
    }));
    own.Server().ReleaseStalls();
    logic.WaitForPass();
    EXPECT_EQ(logic.FailedEntries(), 0);
    logic.FormClose();
    for (const auto& held : c.held) EXPECT_EQ(player.Read(held.first), own.ReadClean(held.first));

    std::map<std::string, int32_t> sizeOf;
    for (const std::string& v : rest) {
      const ListEntry e = ParseFileLine(v);
      sizeOf[" Закачка..  " + e.relativePath.substr(e.relativePath.rfind('\\') + 1) + " ..."] =
          e.archiveSize;
    }
    std::vector<int32_t> started;
    for (const std::string& status : view.Statuses())
      if (sizeOf.count(status)) started.push_back(sizeOf[status]);
    ASSERT_EQ(started.size(), rest.size());
    std::vector<int32_t> expected = started;
    if (c.largestFirst)
      std::sort(expected.rbegin(), expected.rend());
    else
      std::sort(expected.begin(), expected.end());
    EXPECT_EQ(started, expected);
  }
}

TEST_F(ParallelPassTest, SettingsOutOfRangeAreSaidAndTheDefaultsServe) {
  struct Case {
    std::string setting;
    std::string said;
  };
  const std::string connections = "Connections in updater.ini must be a number from 1 to 64";
  const std::string rate = "MaxKBps in updater.ini must be a number of KB a second";
  for (const Case& c : std::vector<Case>{{"Connections=0", connections},
                                         {"Connections=65", connections},
                                         {"Connections=many", connections},
                                         {"MaxKBps=fast", rate},
                                         {"MaxKBps=-5", rate}}) {
    SCOPED_TRACE(c.setting);
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\n" + c.setting + "\r\n");
    RecordingView view;
    EXPECT_EQ(RunFullCheck(player.Env(), view), 0);
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_NE(view.Messages()[0].find(c.said), std::string::npos) << view.Messages()[0];
    ExpectGood(player, kFiles - 1);
  }
}

// A server that fails twice and then answers is waited for; the file arrives.
TEST_F(ParallelPassTest, TransientFailuresAreTriedAgain) {
  site.Server().AnswerFailures(ArchivePath(1), 2, 503);
  site.Server().AnswerFailures(ArchivePath(2), 2, 429, 0);
  site.Server().AnswerResets(ArchivePath(3), 2);
  PlayerFolder player(site);
  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), 0);
  for (int i : {1, 2, 3}) {
    ExpectGood(player, i);
    EXPECT_EQ(site.Server().RequestCount(ArchivePath(i)), 3) << Name(i);
  }
  EXPECT_EQ(view.Statuses().back(), "   Обновление прошло успешно!  ");
}

// A server that asks to be left alone for a day is waited for no longer than the pass's cap on
// a wait (a minute for a player; shortened here): the file comes on the next try.
TEST_F(ParallelPassTest, ARetryAfterIsWaitedForAtMostTheCap) {
  site.Server().AnswerFailures(ArchivePath(1), 1, 503, 86400);
  site.Server().AnswerFailures(ArchivePath(2), 1, 429, 86400);
  PlayerFolder player(site);
  UpdaterEnvironment env = player.Env();
  env.retry.maxWait = std::chrono::milliseconds(50);
  RecordingView view;
  UpdaterLogic logic(view, env);
  ASSERT_TRUE(CreateShowAndWait(logic));
  logic.ImgBtn2Click();
  // A pass that waits the day out is ended here rather than waited for.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (logic.PassRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(logic.PassRunning()) << "the pass still waits as long as the server asked";
  logic.FormClose();
  EXPECT_EQ(logic.FailedEntries(), 0);
  for (int i : {1, 2}) {
    ExpectGood(player, i);
    EXPECT_EQ(site.Server().RequestCount(ArchivePath(i)), 2) << Name(i);
  }
}

// A pass the disk would not hold does not start: the player is told how much is missing, and
// nothing is fetched or written.
TEST_F(ParallelPassTest, APassTheDiskCannotHoldDoesNotStart) {
  PlayerFolder player(site);
  uint64_t free = 0;
  ASSERT_FALSE(platform::FreeSpace(player.Str(), free));
  // Missing files whose archives together are larger than the disk's free space.
  std::vector<std::string> values = site.ListValues();
  const uint64_t perEntry = 4294967295u;
  for (uint64_t i = 0; i <= free / perEntry + 1; ++i)
    values.push_back("huge\\part" + std::to_string(i) + ".bin|1|4294967295|n");
  site.SetListValues(values);
  site.Server().ClearRequests();

  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), static_cast<int>(values.size()));
  ASSERT_EQ(view.Messages().size(), 1u);
  const std::string message = view.Messages()[0];
  EXPECT_NE(message.find("Not enough free disk space"), std::string::npos) << message;
  // The figures: the archives of every missing file (all of them here), rounded up to whole MB,
  // and the free space, which other programs may change meanwhile.
  uint64_t needed = 0;
  for (const std::string& v : values) needed += ParseFileLine(v).archiveSize;
  const uint64_t mb = 1024 * 1024;
  EXPECT_NE(message.find("needs at least " + std::to_string((needed + mb - 1) / mb) + " MB"),
            std::string::npos)
      << message;
  const size_t has = message.find("which has ");
  ASSERT_NE(has, std::string::npos) << message;
  const uint64_t saidFree = std::stoull(message.substr(has + 10));
  // Tests beside this one write files of hundreds of MB to the same disk.
  EXPECT_NEAR(static_cast<double>(saidFree), static_cast<double>(free / mb), 2048.0) << message;
  for (const auto& r : site.Server().Requests()) EXPECT_FALSE(r.path.ends_with(".zip")) << r.path;
  for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(player.Exists(Name(i)));
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

// An archive cut half way is continued where it stopped, from the next try in the pass or from
// the next pass: the second answer brings the rest, not the whole. When the file changed on the
// server in between, the server's validator no longer matches and the new file comes whole.
TEST_F(ParallelPassTest, ACutArchiveIsContinuedWhereItStopped) {
  struct Case {
    const char* name;
    bool nextPass;       // the first pass tries only once, so the rest comes in the next one
    bool changedBefore;  // the file is published anew between the passes
  };
  const std::string big = "big/asset.pak";
  const std::string bigUrl = "/" + big + ".zip";
  for (const Case& c : std::vector<Case>{{"same pass", false, false},
                                         {"next pass", true, false},
                                         {"changed on the server", true, true}}) {
    SCOPED_TRACE(c.name);
    site.WriteClean(big, TestBytes(3 * 1024 * 1024, 7));
    site.Publish();
    const int64_t oldSize = static_cast<int64_t>(fs::file_size(site.Upload() / (big + ".zip")));
    site.Server().ClearAnswers();
    site.Server().ClearRequests();
    site.Server().AnswerCutOnce(bigUrl);
    PlayerFolder player(site);
    UpdaterEnvironment env = player.Env();
    if (c.nextPass) {
      env.retry.tries = 1;
      RecordingView first;
      EXPECT_EQ(RunFullCheck(env, first), 1);
      EXPECT_FALSE(player.Exists(big));
      // What came in waits for the next pass beside the file, under the pass's own names.
      EXPECT_EQ(player.Leftovers(), (std::vector<std::string>{"big/.asset.pak.utmp.tmp",
                                                              "big/.asset.pak.utmp.tmp.resume"}));
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(player.File("big/.asset.pak.utmp.tmp"))),
                oldSize / 2);
      if (c.changedBefore) {
        site.WriteClean(big, TestBytes(3 * 1024 * 1024 + 100, 8));
        site.Publish();
      }
    }
    const int64_t newSize = static_cast<int64_t>(fs::file_size(site.Upload() / (big + ".zip")));
    env = player.Env();
    RecordingView view;
    EXPECT_EQ(RunFullCheck(env, view), 0);
    EXPECT_EQ(player.Read(big), site.ReadClean(big));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    ASSERT_EQ(site.Server().RequestCount(bigUrl), 2);
    const auto second = [&] {
      for (const auto& r : site.Server().Requests())
        if (r.path == bigUrl && !r.range.empty()) return r;
      return HttpTestServer::RequestRecord{};
    }();
    EXPECT_EQ(second.range, "bytes=" + std::to_string(oldSize / 2) + "-");
    EXPECT_FALSE(second.ifRange.empty());
    // The first answer's half, then the rest; or, changed, the new archive whole.
    EXPECT_EQ(site.Server().BytesSent(bigUrl), c.changedBefore ? oldSize / 2 + newSize : oldSize);
    site.Server().ClearAnswers();
  }
}

// A kept body is continued only as its note describes it; a note that is missing, damaged or
// stands for another length sends the pass back to the start, and the file still comes right.
TEST_F(ParallelPassTest, AKeptBodyWithoutASoundNoteStartsOver) {
  const std::string name = Name(kFiles - 1);
  const std::string url = ArchivePath(kFiles - 1);
  const std::string body = ReadFileOrEmpty(site.Upload() / (name + ".zip"));
  const std::string half = body.substr(0, body.size() / 2);
  const std::string headHalf = std::to_string(half.size());
  struct Case {
    const char* name;
    std::optional<std::string> note;
  };
  for (const Case& c : std::vector<Case>{
           {"no note", std::nullopt},
           {"empty note", ""},
           {"no validator", headHalf + "\n"},
           {"another length", std::to_string(half.size() - 1) + "\n\"x\""},
           {"not a number", "many\n\"x\""},
       }) {
    SCOPED_TRACE(c.name);
    PlayerFolder player(site);
    player.Write("f/.file" + std::to_string(kFiles - 1) + ".bin.utmp.tmp", half);
    if (c.note)
      player.Write("f/.file" + std::to_string(kFiles - 1) + ".bin.utmp.tmp.resume", *c.note);
    site.Server().ClearRequests();
    RecordingView view;
    EXPECT_EQ(RunFullCheck(player.Env(), view), 0);
    ExpectGood(player, kFiles - 1);
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    for (const auto& r : site.Server().Requests()) {
      if (r.path == url) {
        EXPECT_EQ(r.range, "");
      }
    }
    EXPECT_EQ(site.Server().BytesSent(url), static_cast<int64_t>(body.size()));
  }
}

// A body kept for a file that meanwhile is up to date goes with the check.
TEST_F(ParallelPassTest, AKeptBodyOfAFileUpToDateIsRemoved) {
  PlayerFolder player(site);
  player.Write(Name(0), site.ReadClean(Name(0)));
  player.Write("f/.file0.bin.utmp.tmp", "held");
  player.Write("f/.file0.bin.utmp.tmp.resume", "4\n\"x\"");
  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), 0);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

// The list never names the pass's own files beside a listed one: such an entry is refused and
// counted, nothing is asked for it, and no such file is written.
TEST_F(ParallelPassTest, AListNamingThePassOwnFilesIsRefused) {
  const std::string value = site.ValueFor("f\\file1.bin");
  const std::string rest = value.substr(value.find('|'));
  const std::vector<std::string> refused = {"f\\file1.bin.utmp", "f\\.file1.bin.utmp.tmp",
                                            "f\\.file1.bin.UTMP.TMP.resume"};
  std::vector<std::string> values = site.ListValues();
  for (const std::string& path : refused) values.push_back(path + rest);
  site.SetListValues(values);
  site.Server().ClearRequests();
  PlayerFolder player(site);
  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), static_cast<int>(refused.size()));
  for (const auto& r : site.Server().Requests())
    EXPECT_EQ(r.path.find(".utmp"), std::string::npos) << r.path;
  ExpectGood(player, 1);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

int ArchiveRequests(const HttpTestServer& server) {
  int n = 0;
  for (const auto& r : server.Requests()) n += r.path.ends_with(".zip") ? 1 : 0;
  return n;
}

// UpdatesUrl that does not answer: the list and every archive come from the mirrors, the one
// that is down as well dropped for the pass, and the archives spread over those that answer.
// UpdatesUrl that gives the list and then answers 500 to every archive is dropped the same way.
// Either way the archives in flight to a server when it first failed go to another at once,
// without costing the file a try (one try is all there is here), and it is asked for no more.
TEST_F(ParallelPassTest, MirrorsServeWhatTheServerDoesNot) {
  HttpTestServer second(site.Upload());
  const std::string down = "http://127.0.0.1:1/";
  struct Case {
    std::string updatesUrl;
    std::string mirrors;
    bool bothServe;          // the site and the second server each gave archives
    bool siteFails = false;  // the site answers 500 to every archive
  };
  for (const Case& c : std::vector<Case>{
           {down, site.Url(), false},
           {site.Url(), down + "  " + second.BaseUrl(), true},
           {down, second.BaseUrl() + " " + site.Url(), true},
           {site.Url(), second.BaseUrl(), false, true},
       }) {
    SCOPED_TRACE(c.updatesUrl + " | " + c.mirrors);
    site.Server().ClearAnswers();
    site.Server().ClearRequests();
    second.ClearRequests();
    if (c.siteFails)
      for (int i = 0; i < kFiles; ++i) site.Server().AnswerServerError(ArchivePath(i));
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + c.updatesUrl + "\r\nMirrors=" + c.mirrors +
                       "\r\n");
    UpdaterEnvironment env = player.Env();
    env.retry.tries = 1;
    RecordingView view;
    EXPECT_EQ(RunFullCheck(env, view), 0);
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    for (int i = 0; i < kFiles; ++i) ExpectGood(player, i);
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    if (c.bothServe) {
      EXPECT_GT(ArchiveRequests(site.Server()), 0);
      EXPECT_GT(ArchiveRequests(second), 0);
    }
    if (c.siteFails) {
      EXPECT_EQ(site.Server().RequestCount("/updates.lst"), 1);
      EXPECT_LE(ArchiveRequests(site.Server()), kDefaultConnections);
      for (int i = 0; i < kFiles; ++i) {
        EXPECT_LE(site.Server().RequestCount(ArchivePath(i)), 1) << Name(i);
        EXPECT_EQ(second.RequestCount(ArchivePath(i)), 1) << Name(i);
      }
    } else {
      // Each archive asked for once where it was served.
      EXPECT_EQ(ArchiveRequests(site.Server()) + ArchiveRequests(second), kFiles);
    }
  }
}

TEST_F(ParallelPassTest, AMirrorWithoutItsSlashIsLeftOutAndSaid) {
  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nMirrors=http://127.0.0.1:1\r\n");
  RecordingView view;
  EXPECT_EQ(RunFullCheck(player.Env(), view), 0);
  ASSERT_EQ(view.Messages().size(), 1u);
  EXPECT_NE(view.Messages()[0].find("Mirrors in updater.ini must end with \"/\""),
            std::string::npos)
      << view.Messages()[0];
  ExpectGood(player, 0);
}

}  // namespace
