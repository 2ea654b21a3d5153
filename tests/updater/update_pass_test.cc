// The update pass end to end: the real builder's output served over 127.0.0.1, the real engine
// working on a player's folder, a recording view in place of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/list_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/start_up.h"
#include "tests/updater/support/update_site.h"
#include "updater/updater_logic.h"

namespace fs = std::filesystem;

namespace {

const char kSucceeded[] = "   Обновление прошло успешно!  ";

std::string Downloading(const std::string& name) { return " Закачка..  " + name + " ..."; }
std::string FailedText(int n) {
  return "   Не удалось обновить файлов: " + std::to_string(n) + "  ";
}

const char kMir[] = "\xD0\x9C\xD0\xB8\xD1\x80.txt";  // a name outside ASCII

// The published client: files at the top, in folders, empty, with names a URL must escape.
const std::vector<std::pair<std::string, std::string>>& CleanFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"game.exe", TestBytes(30000, 1)},
      {"data/target.bin", TestBytes(150000, 2)},
      {"data/sub/deep.txt", "deep text\n"},
      {"empty.dat", ""},
#ifdef _WIN32
      // Windows holds no "?" in a name; "%" and ";" must be escaped in an address as well.
      {"my file #1%;.txt", "spaces, a hash, a percent sign and a semicolon\n"},
#else
      {"my file #1?.txt", "spaces, a hash and a question mark\n"},
#endif
      {kMir, "a name outside ASCII\n"},
  };
  return files;
}

std::string NameOf(const std::string& value) {
  std::string path = value.substr(0, value.find('|'));
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t ArchiveSizeOf(const std::string& value) {
  size_t last = value.rfind('|');
  size_t before = value.rfind('|', last - 1);
  return std::stoi(value.substr(before + 1, last - before - 1));
}

// What one handler call and the pass it started showed.
struct Shown {
  std::vector<std::string> statuses;
  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::vector<RecordingView::GaugeState> total;
  std::vector<RecordingView::GaugeState> file;
  int failed = 0;
};

Shown Collect(const RecordingView& view, const UpdaterLogic& logic) {
  return {view.Statuses(),
          view.Events(),
          view.Messages(),
          view.GaugeHistory(Gauge::Total),
          view.GaugeHistory(Gauge::File),
          logic.FailedEntries()};
}

// Start-up as the window does it, then the check button; returns what the check showed.
Shown RunFullCheck(const UpdaterEnvironment& env) {
  RecordingView view;
  UpdaterLogic logic(view, env);
  EXPECT_TRUE(logic.FormCreate());
  logic.FormShow();
  logic.WaitForPass();
  EXPECT_EQ(logic.FailedEntries(), 0) << "start-up pass";
  view.Clear();
  logic.ImgBtn2Click();
  logic.WaitForPass();
  Shown shown = Collect(view, logic);
  logic.FormClose();
  return shown;
}

Shown RunFullCheck(const PlayerFolder& player) { return RunFullCheck(player.Env()); }

// The file gauge without the steps a download reports on its way, which depend on how the
// bytes arrive.
std::vector<RecordingView::GaugeState> Settled(std::vector<RecordingView::GaugeState> h) {
  std::erase_if(
      h, [](const RecordingView::GaugeState& s) { return s.progress > 0 && s.progress < s.max; });
  return h;
}

std::vector<std::string> ArchiveRequests(const HttpTestServer& server) {
  std::vector<std::string> paths;
  for (const auto& r : server.Requests())
    if (r.path.size() > 4 && r.path.compare(r.path.size() - 4, 4, ".zip") == 0)
      paths.push_back(r.path);
  return paths;
}

std::vector<std::string> FilesBeside(const PlayerFolder& player) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(player.Path().parent_path()))
    names.push_back(Utf8Of(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class UpdatePassTest : public ::testing::Test {
 protected:
  UpdateSite site;

  void SetUp() override {
    for (const auto& [rel, content] : CleanFiles()) site.WriteClean(rel, content);
    site.Publish();
  }

  void ExpectClientComplete(const PlayerFolder& player) {
    for (const auto& [rel, content] : CleanFiles()) {
      ASSERT_TRUE(player.Exists(rel)) << rel;
      EXPECT_EQ(player.Read(rel), content) << rel;
    }
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
  }
};

// One archive at a time, the texts and gauges come in the order of the list.
TEST_F(UpdatePassTest, FreshFolderGetsEveryFileWithExactTextsAndGauges) {
  PlayerFolder player(site);
  UpdaterEnvironment env = player.Env();
  env.connections = 1;
  Shown shown = RunFullCheck(env);
  ExpectClientComplete(player);

  std::vector<std::string> values = site.ListValues();
  ASSERT_EQ(values.size(), CleanFiles().size());
  const int32_t n = static_cast<int32_t>(values.size());

  std::vector<std::string> statuses = {""};
  std::vector<RecordingView::GaugeState> file;
  std::vector<RecordingView::GaugeState> total = {{n, 0}};
  for (int32_t i = 0; i < n; ++i) {
    statuses.push_back(Downloading(NameOf(values[i])));
    int32_t size = ArchiveSizeOf(values[i]);
    file.insert(file.end(), {{size, 0}, {size, size}, {size, 0}});
    total.push_back({n, i});
  }
  statuses.push_back(kSucceeded);
  file.push_back(file.back());
  total.push_back({n, 0});
  EXPECT_EQ(shown.statuses, statuses);
  EXPECT_EQ(shown.total, total);
  EXPECT_EQ(Settled(shown.file), file);
  EXPECT_EQ(shown.failed, 0);

  // Buttons hidden for the whole pass and shown again at its end.
  std::vector<std::string> buttons;
  for (const std::string& e : shown.events)
    if (e.rfind("play:", 0) == 0 || e.rfind("check:", 0) == 0 || e == "repaint")
      buttons.push_back(e);
  EXPECT_EQ(buttons, (std::vector<std::string>{"play:hide", "check:hide", "play:show", "check:show",
                                               "repaint"}));

  // One archive request per file, all over one kept-alive connection.
  auto requests = site.Server().Requests();
  std::vector<int> ports;
  for (const auto& r : requests)
    if (r.path.ends_with(".zip")) ports.push_back(r.remotePort);
  ASSERT_EQ(ports.size(), values.size());
  for (int port : ports) EXPECT_EQ(port, ports[0]);
}

TEST_F(UpdatePassTest, UpToDateFolderDownloadsNothing) {
  PlayerFolder player(site);
  RunFullCheck(player);
  site.Server().ClearRequests();

  Shown shown = RunFullCheck(player);
  EXPECT_EQ(ArchiveRequests(site.Server()), std::vector<std::string>{});
  EXPECT_EQ(shown.statuses, (std::vector<std::string>{"", kSucceeded}));
  // The file gauge follows downloads only: the pass's end sets it to 0, and that is all.
  ASSERT_EQ(shown.file.size(), 1u);
  EXPECT_EQ(shown.file[0].progress, 0);
  ExpectClientComplete(player);
}

TEST_F(UpdatePassTest, ArchiveSizeBeyondTheGaugeRangeIsClamped) {
  PlayerFolder player(site);
  RunFullCheck(player);
  std::vector<std::string> values = site.ListValues();
  std::string& game = values[0];
  size_t last = game.rfind('|');
  size_t before = game.rfind('|', last - 1);
  game = game.substr(0, before + 1) + "4294967295" + game.substr(last);
  site.SetListValues(values);
  // Fetched again, so the file gauge takes the size.
  std::string relative = game.substr(0, game.find('|'));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  player.Write(relative, "to be fetched again");

  Shown shown = RunFullCheck(player);
  EXPECT_EQ(shown.failed, 0);
  ASSERT_FALSE(shown.file.empty());
  EXPECT_EQ(shown.file[0], (RecordingView::GaugeState{INT32_MAX, 0}));
  EXPECT_EQ(shown.statuses.back(), kSucceeded);
}

TEST_F(UpdatePassTest, RepairFetchesOnlyWhatDiffers) {
  PlayerFolder player(site);
  RunFullCheck(player);
  player.Write("data/target.bin", "damaged");
  fs::remove(player.File("data/sub/deep.txt"));
  site.Server().ClearRequests();

  Shown shown = RunFullCheck(player);
  ExpectClientComplete(player);
  std::vector<std::string> fetched = ArchiveRequests(site.Server());
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"/data/sub/deep.txt.zip", "/data/target.bin.zip"}));
  std::vector<std::string> statuses = {""};
  for (const std::string& v : site.ListValues())
    if (NameOf(v) == "target.bin" || NameOf(v) == "deep.txt")
      statuses.push_back(Downloading(NameOf(v)));
  statuses.push_back(kSucceeded);
  EXPECT_EQ(shown.statuses, statuses);
}

TEST_F(UpdatePassTest, ListedEmptyFileMissingLocallyIsCreated) {
  PlayerFolder player(site);
  RunFullCheck(player);
  fs::remove(player.File("empty.dat"));
  site.Server().ClearRequests();

  Shown shown = RunFullCheck(player);
  EXPECT_EQ(ArchiveRequests(site.Server()), std::vector<std::string>{"/empty.dat.zip"});
  ASSERT_TRUE(player.Exists("empty.dat"));
  EXPECT_EQ(fs::file_size(player.File("empty.dat")), 0u);
  EXPECT_EQ(shown.statuses.back(), kSucceeded);
}

// Server answers for the damaged file's archive. Every failing answer leaves the local copy as
// it was, leaves nothing behind and is reported in the closing text.
struct FetchFault {
  const char* name;
  std::function<void(UpdateSite&, const PlayerFolder&)> arrange;
  bool repaired;
};

TEST_F(UpdatePassTest, FetchFaultsLeaveTheLocalFileAndAreCounted) {
  const std::string archive = "/data/target.bin.zip";
  const FetchFault faults[] = {
      {"404 page", [&](UpdateSite& s, const PlayerFolder&) { s.Server().AnswerNotFound(archive); },
       false},
      {"500 page",
       [&](UpdateSite& s, const PlayerFolder&) { s.Server().AnswerServerError(archive); }, false},
      {"body cut short",
       [&](UpdateSite& s, const PlayerFolder&) { s.Server().AnswerCutBody(archive); }, false},
      {"redirect to a copy",
       [&](UpdateSite& s, const PlayerFolder&) {
         fs::create_directories(s.Upload() / "moved");
         fs::copy_file(s.Upload() / "data/target.bin.zip", s.Upload() / "moved/t.zip");
         s.Server().AnswerRedirect(archive, "/moved/t.zip");
       },
       true},
      {"archive of another file (checksum differs)",
       [&](UpdateSite& s, const PlayerFolder&) {
         s.Server().AnswerBody(archive, ReadFileOrEmpty(s.Upload() / "game.exe.zip"));
       },
       false},
      {"page that is no archive",
       [&](UpdateSite& s, const PlayerFolder&) {
         s.Server().AnswerBody(archive, "<html><body>Moved to our new site</body></html>");
       },
       false},
      {"stale temporary archive while the server answers 404",
       [&](UpdateSite& s, const PlayerFolder& p) {
         fs::copy_file(s.Upload() / "data/target.bin.zip", p.File("data/target.bin.utmp"));
         s.Server().AnswerNotFound(archive);
       },
       false},
  };
  for (const FetchFault& f : faults) {
    SCOPED_TRACE(f.name);
    site.Server().ClearAnswers();
    PlayerFolder player(site);
    RunFullCheck(player);
    player.Write("data/target.bin", "old local copy");
    f.arrange(site, player);

    Shown shown = RunFullCheck(player);
    EXPECT_EQ(player.Read("data/target.bin"),
              f.repaired ? site.ReadClean("data/target.bin") : "old local copy");
    // A body broken off is kept, under the pass's own names, for the next pass to continue.
    const std::vector<std::string> kept = {"data/.target.bin.utmp.tmp",
                                           "data/.target.bin.utmp.tmp.resume"};
    EXPECT_EQ(player.Leftovers(),
              std::string(f.name) == "body cut short" ? kept : std::vector<std::string>{});
    EXPECT_EQ(shown.failed, f.repaired ? 0 : 1);
    ASSERT_FALSE(shown.statuses.empty());
    EXPECT_EQ(shown.statuses.back(), f.repaired ? kSucceeded : FailedText(1));
    EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  }
}

// Limits a server must not get round: the list gives each archive's size, and a transfer must
// keep up a floor of speed. Each failing answer leaves the local copy as it was and nothing
// behind; the pass goes on and counts it.
TEST_F(UpdatePassTest, ArchivesLargerThanListedOrTooSlowFail) {
  const std::string archive = "/data/target.bin.zip";
  struct Case {
    const char* name;
    std::function<void(UpdateSite&)> arrange;
    bool heldByServer;  // the server was still sending when the pass gave up
  };
  const Case cases[] = {
      {"one byte more than listed",
       [](UpdateSite& s) {
         std::vector<std::string> values = s.ListValues();
         for (std::string& v : values) {
           if (NameOf(v) != "target.bin") continue;
           std::string size = std::to_string(ArchiveSizeOf(v));
           v.replace(v.rfind("|" + size + "|"), size.size() + 2,
                     "|" + std::to_string(ArchiveSizeOf(v) - 1) + "|");
         }
         s.SetListValues(values);
       },
       false},
      {"another archive twenty times as large",
       [&](UpdateSite& s) {
         s.Server().AnswerBody(archive, ReadFileOrEmpty(s.Upload() / "data/target.bin.zip") +
                                            std::string(20 * 150000, 'x'));
       },
       false},
      {"two bytes every 100 ms", [&](UpdateSite& s) { s.Server().AnswerTrickle(archive); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSite fresh;
    for (const auto& [rel, content] : CleanFiles()) fresh.WriteClean(rel, content);
    fresh.Publish();
    PlayerFolder player(fresh);
    UpdaterEnvironment env = player.Env();
    env.transferFloor = {1024, std::chrono::milliseconds(500)};
    RunFullCheck(env);
    player.Write("data/target.bin", "old local copy");
    c.arrange(fresh);
    fresh.Server().ClearRequests();

    Shown shown = RunFullCheck(env);
    // A slow server may do better on another try; one that sends too much will not.
    const int tries = c.heldByServer ? env.retry.tries : 1;
    EXPECT_EQ(fresh.Server().RequestCount(archive), tries);
    EXPECT_EQ(fresh.Server().StallsHeld(), c.heldByServer ? tries : 0);
    EXPECT_EQ(player.Read("data/target.bin"), "old local copy");
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(shown.failed, 1);
    ASSERT_FALSE(shown.statuses.empty());
    EXPECT_EQ(shown.statuses.back(), FailedText(1));
    EXPECT_EQ(player.Read("game.exe"), fresh.ReadClean("game.exe"));
  }
}

#ifndef _WIN32
// A full check run in a child process whose writes fail past fileSizeLimit bytes a file, as on a
// disk with that much room left (POSIX alone has such a limit). Returns the entries that failed,
// or 100 and more when the run went wrong otherwise: the child cannot use the test's assertions.
int FullCheckWithRoom(const UpdaterEnvironment& env, rlim_t fileSizeLimit) {
  return testproc::InChild(
      [&] {
        RecordingView view;
        UpdaterLogic logic(view, env);
        if (!logic.FormCreate()) return 100;
        logic.FormShow();
        logic.WaitForPass();
        if (logic.FailedEntries() != 0) return 101;
        logic.ImgBtn2Click();
        logic.WaitForPass();
        const int failed = std::min(logic.FailedEntries(), 99);
        const std::vector<std::string> statuses = view.Statuses();
        const bool said =
            !statuses.empty() && statuses.back() == (failed == 0 ? kSucceeded : FailedText(failed));
        logic.FormClose();
        return said ? failed : 102;
      },
      fileSizeLimit);
}

// The disk fills up while one file among several of a pass is written, its archive coming in or
// the file being unpacked: that file keeps its old content, nothing half written stays, it alone
// counts as failed, and the other files of the same pass are brought up to date.
TEST_F(UpdatePassTest, AFullDiskFailsOnlyTheFileThatDoesNotFit) {
  constexpr uintmax_t kRoom = 64 * 1024;
  struct Case {
    const char* name;
    std::string content;  // the new version of the large file
    bool archiveFits;     // so the unpacking is what runs out of room
  };
  const Case cases[] = {
      {"archive fits, the file unpacked does not", std::string(size_t{1} << 20, 'z'), true},
      {"archive does not fit", TestBytes(size_t{1} << 20, 7), false},
  };
  const std::vector<std::pair<std::string, std::string>> changed = {
      {"game.exe", TestBytes(30000, 11)}, {"data/sub/deep.txt", "deep text, version 2\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSite fresh;
    for (const auto& [rel, content] : CleanFiles()) fresh.WriteClean(rel, content);
    fresh.WriteClean("data/large.bin", "old large file\n");
    fresh.Publish();
    PlayerFolder player(fresh);
    ASSERT_EQ(RunFullCheck(player).failed, 0);
    for (const auto& [rel, content] : changed) fresh.WriteClean(rel, content);
    fresh.WriteClean("data/large.bin", c.content);
    fresh.Publish();
    // The room is what the case says it is.
    const uintmax_t archive = fs::file_size(fresh.Upload() / "data/large.bin.zip");
    ASSERT_EQ(archive < kRoom, c.archiveFits) << archive;
    ASSERT_GT(c.content.size(), kRoom);
    for (const auto& [rel, content] : changed) ASSERT_LT(content.size(), kRoom);

    EXPECT_EQ(FullCheckWithRoom(player.Env(), kRoom), 1);
    EXPECT_EQ(player.Read("data/large.bin"), "old large file\n");
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    for (const auto& [rel, content] : changed) EXPECT_EQ(player.Read(rel), content) << rel;
    EXPECT_EQ(player.Read("data/target.bin"), fresh.ReadClean("data/target.bin"));
  }
}
#endif

// A pass killed half way leaves its temporary files under names fixed by the entry. The next
// pass removes them when it comes to the entry, whether the file then needs fetching or not.
TEST_F(UpdatePassTest, LeftoversOfAKilledPassGoWhenTheirEntryStarts) {
  PlayerFolder player(site);
  RunFullCheck(player);
  player.Write("data/target.bin", "old local copy");
  const std::string leftovers[] = {
      "data/target.bin.utmp", "data/.target.bin.utmp.tmp", "data/.target.bin.tmp",
      "game.exe.utmp",        ".game.exe.utmp.tmp",        ".game.exe.tmp",
  };
  for (const std::string& name : leftovers) player.Write(name, TestBytes(100000, 9));
  ASSERT_EQ(player.Leftovers().size(), std::size(leftovers));

  Shown shown = RunFullCheck(player);
  EXPECT_EQ(shown.failed, 0);
  ExpectClientComplete(player);
}

// The operator's folder on the server has a blank and letters outside ASCII in its name, and
// UpdatesUrl names it as the file system does.
TEST_F(UpdatePassTest, UpdatesUrlMayNameTheFolderAsItIsSpelt) {
  TempDir root;
  const std::string folder = "sub dir \xD0\x9C\xD0\xB8\xD1\x80";
  fs::copy(site.Upload(), root.path() / PathOf(folder), fs::copy_options::recursive);
  HttpTestServer server(root.path());
  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + server.BaseUrl() + folder + "/\r\n");

  Shown shown = RunFullCheck(player);
  EXPECT_EQ(shown.failed, 0);
  EXPECT_EQ(shown.statuses.back(), kSucceeded);
  ExpectClientComplete(player);
  auto requests = server.Requests();
  EXPECT_EQ(requests.size(), CleanFiles().size() + 1);  // the list and every archive
  for (const auto& r : requests) {
    EXPECT_EQ(r.path.rfind("/" + folder + "/", 0), 0u) << r.path;
    EXPECT_EQ(r.target.rfind("/sub%20dir%20%D0%9C%D0%B8%D1%80/", 0), 0u) << r.target;
  }
}

// List values that must never lead to a download or a write. The probe archive is served, so a
// pass that followed such a value would fetch and unpack it.
TEST_F(UpdatePassTest, HostileOrBrokenListValuesTouchNothing) {
  const std::string game = site.ValueFor("game.exe");
  const std::string crcSize = game.substr(game.find('|'), game.rfind('|') - game.find('|'));
  fs::copy_file(site.Upload() / "game.exe.zip", site.Upload() / "ost-probe.bin.zip");
  const std::string hostile[] = {
      "..\\ost-probe.bin" + crcSize + "|n",
      "/etc/ost-probe.bin" + crcSize + "|n",
      "C:\\ost-probe.bin" + crcSize + "|n",
      "data\\..\\..\\ost-probe.bin" + crcSize + "|n",
      "data\\\\ost-probe.bin" + crcSize + "|n",
      "data\\ost\x01probe.bin" + crcSize + "|n",
      "ost-probe.bin" + crcSize.substr(0, crcSize.rfind('|')) + "|n",  // three fields
      "ost-probe.bin" + crcSize.substr(0, crcSize.rfind('|')) + "|-1|n",
      "ost-probe.bin" + crcSize.substr(0, crcSize.rfind('|')) + "|12k|n",
      "ost-probe.bin" + crcSize.substr(0, crcSize.rfind('|')) + "|99999999999|n",
  };
  const std::vector<std::string> published = site.ListValues();
  for (const std::string& value : hostile) {
    SCOPED_TRACE(value);
    PlayerFolder player(site);
    RunFullCheck(player);
    std::vector<std::string> values = published;
    values.insert(values.begin() + 1, value);
    site.SetListValues(values);
    site.Server().ClearRequests();

    Shown shown = RunFullCheck(player);
    EXPECT_EQ(ArchiveRequests(site.Server()), std::vector<std::string>{});
    EXPECT_EQ(shown.failed, 1);
    EXPECT_EQ(shown.statuses, (std::vector<std::string>{"", FailedText(1)}));
    // Nothing new beside the client folder or in it.
    EXPECT_EQ(FilesBeside(player), (std::vector<std::string>{"Desktop", "client"}));
    EXPECT_FALSE(fs::exists(player.File("ost-probe.bin")));
    EXPECT_FALSE(fs::exists(player.File("etc")));
    EXPECT_FALSE(fs::exists(player.File("C:")));
    EXPECT_FALSE(fs::exists(player.File("data/ost-probe.bin")));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    // The entries after the broken one are still handled.
    EXPECT_EQ(shown.total.size(), values.size() + 2);
    site.SetListValues(published);
  }
}

// Names Windows turns into something else (a device, a name without its last dot, a stream) are
// refused on every system, as any name the package cannot carry: counted as failed, nothing
// fetched, nothing written. An archive is served under each name, so obeying would succeed here.
TEST_F(UpdatePassTest, NamesWindowsTurnsIntoSomethingElseAreRefused) {
#ifdef _WIN32
  // Here no archive can be served under these names, nor their absence seen: a device name is
  // there in every folder. The names are refused by the same check on both systems
  // (paths_test), and this case shows the pass keeps to it on Linux.
  GTEST_SKIP() << "Windows cannot hold the names this case serves";
#endif
  const std::string game = site.ValueFor("game.exe");
  const std::string crcSize = game.substr(game.find('|'), game.rfind('|') - game.find('|'));
  const std::string names[] = {"nul.txt",     "data\\Com1.dat", "data\\LPT9",
                               "data\\file.", "...\\x.bin",     "data\\sub\\aux\\x.bin"};
  const std::vector<std::string> published = site.ListValues();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string urlPath = name;
    std::replace(urlPath.begin(), urlPath.end(), '\\', '/');
    fs::create_directories((site.Upload() / (urlPath + ".zip")).parent_path());
    fs::copy_file(site.Upload() / "game.exe.zip", site.Upload() / (urlPath + ".zip"),
                  fs::copy_options::overwrite_existing);
    PlayerFolder player(site);
    RunFullCheck(player);
    std::vector<std::string> values = published;
    values.insert(values.begin() + 1, name + crcSize + "|n");
    site.SetListValues(values);
    site.Server().ClearRequests();

    Shown shown = RunFullCheck(player);
    EXPECT_EQ(ArchiveRequests(site.Server()), std::vector<std::string>{});
    EXPECT_EQ(shown.failed, 1);
    EXPECT_EQ(shown.statuses, (std::vector<std::string>{"", FailedText(1)}));
    EXPECT_FALSE(fs::exists(player.File(urlPath)));
    EXPECT_FALSE(fs::exists(player.File("...")));
    EXPECT_FALSE(fs::exists(player.File("data/sub/aux")));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    site.SetListValues(published);
  }
}

// The archive with the external attributes of its first directory record saying "folder", as
// an archive made from a folder of that name would have them.
std::string WithFolderEntry(std::string zip) {
  const size_t endRecord = zip.size() - 22;
  size_t central = 0;
  for (int i = 3; i >= 0; --i)
    central =
        (central << 8) | static_cast<unsigned char>(zip[endRecord + 16 + static_cast<size_t>(i)]);
  const char folder[4] = {0x10, 0, 0, 0};
  zip.replace(central + 38, 4, folder, 4);
  return zip;
}

// A listed file is never turned into a folder, at any run: an archive whose entry is a folder
// is a failure, and the local copy (or its absence) stays as it was.
TEST_F(UpdatePassTest, ArchiveWhoseEntryIsAFolderFailsAndMakesNoFolder) {
  const std::string archive = "/data/target.bin.zip";
  for (bool localCopy : {false, true}) {
    SCOPED_TRACE(localCopy ? "old local copy" : "no local copy");
    site.Server().ClearAnswers();
    PlayerFolder player(site);
    RunFullCheck(player);
    if (localCopy)
      player.Write("data/target.bin", "old local copy");
    else
      fs::remove(player.File("data/target.bin"));
    site.Server().AnswerBody(
        archive, WithFolderEntry(ReadFileOrEmpty(site.Upload() / "data/target.bin.zip")));

    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      Shown shown = RunFullCheck(player);
      EXPECT_EQ(shown.failed, 1);
      ASSERT_FALSE(shown.statuses.empty());
      EXPECT_EQ(shown.statuses.back(), FailedText(1));
      EXPECT_FALSE(fs::is_directory(player.File("data/target.bin")));
      if (localCopy)
        EXPECT_EQ(player.Read("data/target.bin"), "old local copy");
      else
        EXPECT_FALSE(fs::exists(player.File("data/target.bin")));
      EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
    }
  }
  site.Server().ClearAnswers();
}

// An archive's entry is unpacked to the file the list names, whatever the entry calls itself: a
// name that climbs out of the folder, starts at the root, uses Windows' separators or names
// another file of the client puts nothing there.
TEST_F(UpdatePassTest, AnEntryIsUnpackedToItsListedFileWhateverItsOwnName) {
  const std::string published = ReadFileOrEmpty(site.Upload() / "data/target.bin.zip");
  PlayerFolder player(site);
  RunFullCheck(player);
  const fs::path outside = player.Path().parent_path() / "escaped.bin";
  const std::string ini = player.Read("updater.ini");
  for (const std::string& name :
       {std::string("../../escaped.bin"), std::string("..\\..\\escaped.bin"), Utf8Of(outside),
        std::string("updater.ini"), std::string("../game.exe")}) {
    SCOPED_TRACE(name);
    const std::string hostile = WithEntryName(published, name);
    std::ofstream(site.Upload() / "data/target.bin.zip", std::ios::binary) << hostile;
    // The list allows the archive the size its longer name takes.
    std::vector<std::string> values = site.ListValues();
    for (std::string& v : values) {
      if (!v.starts_with("data\\target.bin|")) continue;
      const ListEntry e = ParseFileLine(v);
      v = e.relativePath + "|" + e.checksumText + "|" + std::to_string(hostile.size()) + "|n";
    }
    site.SetListValues(values);
    player.Write("data/target.bin", "old local copy");

    Shown shown = RunFullCheck(player);
    EXPECT_EQ(shown.failed, 0);
    EXPECT_EQ(player.Read("data/target.bin"), TestBytes(150000, 2));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(player.Path() / "escaped.bin"));
    EXPECT_FALSE(fs::exists(player.Path() / "data/escaped.bin"));
    EXPECT_EQ(player.Read("updater.ini"), ini);
    EXPECT_EQ(player.Read("game.exe"), TestBytes(30000, 1));
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
  }
}

// A view that closes the window the moment the file gauge is set for one entry, which is just
// before that entry's local file is checksummed.
class CloseAtEntryView : public RecordingView {
 public:
  std::function<void(int32_t max)> onFileGaugeMax;
  std::function<void(int32_t progress)> onTotalGauge;

 protected:
  void GaugeChanged(Gauge g, int32_t max, int32_t progress) override {
    RecordingView::GaugeChanged(g, max, progress);
    if (g == Gauge::File && onFileGaugeMax) onFileGaugeMax(max);
    if (g == Gauge::Total && onTotalGauge) onTotalGauge(progress);
  }
};

// The checksum of a large local file sees a stop at its next block: the pass ends there,
// without reading the file to its end, fetching or writing anything. The stop comes as the
// entry before it ends.
TEST_F(UpdatePassTest, StopDuringAChecksumEndsThePassThere) {
  PlayerFolder player(site);
  RunFullCheck(player);
  // Far larger than the published file, and sparse, so it costs no disk.
  const uintmax_t size = uintmax_t{1} << 30;
  fs::resize_file(player.File("data/target.bin"), size);

  CloseAtEntryView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  view.Clear();
  site.Server().ClearRequests();
  ASSERT_EQ(NameOf(site.ListValues()[1]), "target.bin");
  bool counted = false;
  view.onTotalGauge = [&](int32_t) {
    if (std::exchange(counted, true)) logic.RequestStop();
  };
  logic.ImgBtn2Click();
  logic.WaitForPass();

  EXPECT_FALSE(logic.PassRunning());
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{""});
  EXPECT_EQ(ArchiveRequests(site.Server()), std::vector<std::string>{});
  EXPECT_EQ(fs::file_size(player.File("data/target.bin")), size);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
  logic.FormClose();
}

// A list line naming one of the updater's own files at the top of the client folder is refused
// whatever its flag ("c" would run at start-up with no click): counted as failed, nothing
// fetched, nothing written. An archive is served under each name, so obeying would succeed.
TEST_F(UpdatePassTest, LinesForTheUpdatersOwnFilesAreRefused) {
  const std::string game = site.ValueFor("game.exe");
  const std::string crcSize = game.substr(game.find('|'), game.rfind('|') - game.find('|'));
  const std::string own[] = {"updater.ini",        "UPDATER.INI",
                             "Ostrivane.exe",      "oSTRIVANE.EXE",
                             "updates.lst",        "Update.sh",
                             "Update.bat",         "Ostrivane.exe.New",
                             "Ostrivane.exe.utmp", ".updater.ini.tmp-AbC123",
                             "updater.ini\\x.dat"};
  const std::vector<std::string> published = site.ListValues();
  for (const std::string& name : own) {
    std::string urlPath = name;
    std::replace(urlPath.begin(), urlPath.end(), '\\', '/');
    const fs::path served = site.Upload() / (urlPath + ".zip");
    fs::create_directories(served.parent_path());
    // Where letter case makes no difference, the other spelling is already there.
    if (!fs::exists(served)) fs::copy_file(site.Upload() / "game.exe.zip", served);
    for (const char flag : {'c', 'n'}) {
      SCOPED_TRACE(name + "|" + flag);
      PlayerFolder player(site);
      RunFullCheck(player);
      const std::string config = player.Read("updater.ini");
      const std::string updater = player.Read("Ostrivane.exe");
      std::vector<std::string> values = published;
      values.insert(values.begin() + 1, name + crcSize + "|" + flag);
      site.SetListValues(values);
      site.Server().ClearRequests();

      RecordingView view;
      UpdaterLogic logic(view, player.Env());
      ASSERT_TRUE(CreateShowAndWait(logic));
      EXPECT_EQ(logic.FailedEntries(), flag == 'c' ? 1 : 0) << "start-up pass";
      if (flag == 'c') {
        EXPECT_EQ(view.Statuses().back(), FailedText(1));
      }
      logic.ImgBtn2Click();
      logic.WaitForPass();
      EXPECT_EQ(logic.FailedEntries(), 1);
      EXPECT_EQ(view.Statuses().back(), flag == 'n' ? FailedText(1) : kSucceeded);
      logic.FormClose();

      EXPECT_EQ(ArchiveRequests(site.Server()), std::vector<std::string>{});
      EXPECT_EQ(player.Read("updater.ini"), config);
      EXPECT_EQ(player.Read("Ostrivane.exe"), updater);
      // Nothing new at the top under the name as listed. Compared as spelt: where letter case
      // makes no difference, "UPDATER.INI" exists because updater.ini does.
      const std::string top = name.substr(0, name.find('\\'));
      if (top != "updater.ini" && top != "Ostrivane.exe") {
        for (const auto& e : fs::directory_iterator(player.Path()))
          EXPECT_NE(Utf8Of(e.path().filename()), top);
      }
      EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
      site.SetListValues(published);
    }
  }
}

// One folder down the same names are ordinary game files: published and fetched like any other.
TEST_F(UpdatePassTest, TheSameNamesDeeperDownAreOrdinaryFiles) {
  const std::vector<std::string> deeper = {"data/updater.ini", "data/Update.sh", "data/updates.lst",
                                           "data/OSTRIVANE.EXE"};
  for (const std::string& relative : deeper) site.WriteClean(relative, "game file " + relative);
  site.WriteClean("updater.ini", "the operator's own, for new players");
  site.Publish();
  EXPECT_EQ(site.ListValues().size(), CleanFiles().size() + deeper.size());
  PlayerFolder player(site);
  const std::string config = player.Read("updater.ini");
  Shown shown = RunFullCheck(player);
  EXPECT_EQ(shown.failed, 0);
  for (const std::string& relative : deeper)
    EXPECT_EQ(player.Read(relative), "game file " + relative);
  EXPECT_EQ(player.Read("updater.ini"), config);
}

TEST_F(UpdatePassTest, StartupPassHandlesOnlyItsEntriesAndClearsTheLine) {
  site.MarkForStartup("game.exe");
  site.MarkForStartup("data\\sub\\deep.txt");
  PlayerFolder player(site);
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));

  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_EQ(player.Read("data/sub/deep.txt"), site.ReadClean("data/sub/deep.txt"));
  EXPECT_FALSE(player.Exists("data/target.bin"));
  std::vector<std::string> statuses = {""};
  for (const std::string& v : site.ListValues())
    if (v.back() == 'c') statuses.push_back(Downloading(NameOf(v)));
  statuses.push_back("");
  EXPECT_EQ(view.Statuses(), statuses);
  EXPECT_EQ(logic.State().startupFlag.load(), 0);
  EXPECT_TRUE(logic.State().workList.empty());
  logic.FormClose();
}

TEST_F(UpdatePassTest, StartupPassWithAFailureSaysSo) {
  site.MarkForStartup("game.exe");
  site.MarkForStartup("data\\target.bin");
  site.Server().AnswerNotFound("/data/target.bin.zip");
  PlayerFolder player(site);
  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_FALSE(player.Exists("data/target.bin"));
  ASSERT_FALSE(view.Statuses().empty());
  EXPECT_EQ(view.Statuses().back(), FailedText(1));
  EXPECT_EQ(logic.FailedEntries(), 1);
  logic.FormClose();
}

TEST_F(UpdatePassTest, ClosingDuringAStalledDownloadStopsThePass) {
  PlayerFolder player(site);
  RunFullCheck(player);
  player.Write("data/target.bin", "old local copy");
  site.Server().AnswerStall("/data/target.bin.zip");

  RecordingView view;
  UpdaterLogic logic(view, player.Env());
  ASSERT_TRUE(CreateShowAndWait(logic));
  logic.ImgBtn2Click();
  ASSERT_TRUE(site.Server().WaitForStall(std::chrono::seconds(60)));
  ASSERT_TRUE(logic.PassRunning());

  auto start = std::chrono::steady_clock::now();
  logic.FormClose();
  auto took = std::chrono::steady_clock::now() - start;
  // The server still holds the answer, so the pass ended because it was told to, not because
  // the transfer ended.
  EXPECT_EQ(site.Server().StallsHeld(), 1);
  EXPECT_FALSE(logic.PassRunning());
  EXPECT_EQ(player.Read("data/target.bin"), "old local copy");
  // What came in is kept, with its note, to be continued; no file is half written. Whether any
  // of the body reached the client before the close is the system's to say.
  std::vector<std::string> kept{"data/.target.bin.utmp.tmp", "data/.target.bin.utmp.tmp.resume"};
  std::vector<std::string> left = player.Leftovers();
  EXPECT_TRUE(left == kept || left.empty()) << ::testing::PrintToString(left);
  EXPECT_FALSE(player.Exists("updates.lst"));
  std::printf("FormClose during a stalled download returned after %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
  site.Server().ReleaseStalls();
}

}  // namespace
