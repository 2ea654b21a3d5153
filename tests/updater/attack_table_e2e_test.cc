// The attacks a signed package must stop, end to end: packages built by the real dravimont-cli,
// a player's folder brought up to date by the real ostrivane-cli, and a server of this test's own
// on 127.0.0.1 that serves what an attacker in the middle (or on the web server) would. Each
// attack runs twice: against a player with the operator's public key, who must be told and get
// nothing installed and nothing run, and against one without, which shows what still gets
// through.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/ini_file.h"
#include "common/platform/file.h"
#include "tests/builder/key_fixtures.h"
#include "tests/builder/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/http_test_server.h"
#include "tests/updater/support/test_keys.h"
#include "tests/updater/support/update_site.h"
#include "updater/platform/platform.h"

namespace fs = std::filesystem;

namespace {

const char* const kUpdater = "Ostrivane.exe";
const char* const kAttackerServer = "10.66.66.66";
const char* const kRestart = "Обнаружена  новая  версия ! Перезапуск  .";

#ifdef _WIN32
fs::path BuildFolder() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path().parent_path();
}
std::string OstrivaneCliPath() {
  return Utf8Of(BuildFolder() / "updater" / "cli" / "ostrivane-cli.exe");
}
// ostrivane-cli.exe patches the system's own hosts file (the Wine prefix's): a run that would
// change it is left out there.
constexpr bool kPrivateHosts = false;
#else
fs::path BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }
std::string OstrivaneCliPath() {
  return (BuildFolder() / "updater" / "cli" / "ostrivane-cli").string();
}
constexpr bool kPrivateHosts = true;
#endif

// content followed by four bytes chosen so that the whole has the CRC-32 target: what it takes
// to pass a CRC-32 check with any content at all.
std::string ForgeCrc32(const std::string& content, uint32_t target) {
  const auto& table = Crc32Table();
  std::map<uint32_t, uint32_t> byTopByte;
  for (uint32_t i = 0; i < 256; ++i) byTopByte[table[i] >> 24] = i;
  // Backwards from the register the target needs, the top byte of each step names its entry.
  uint32_t want = ~target;
  uint32_t entries[4];
  for (int k = 3; k >= 0; --k) {
    entries[k] = byTopByte[want >> 24];
    want = (want ^ table[entries[k]]) << 8;
  }
  uint32_t reg = ~Crc32Of(content.data(), content.size());
  std::string forged = content;
  for (uint32_t entry : entries) {
    forged += static_cast<char>((reg ^ entry) & 0xFF);
    reg = (reg >> 8) ^ table[entry];
  }
  EXPECT_EQ(Crc32Of(forged.data(), forged.size()), target);
  return forged;
}

uint32_t Crc32OfText(const std::string& s) { return Crc32Of(s.data(), s.size()); }

// Everything built once for the whole table: the operator's builds over time and the attacker's.
struct World {
  TempDir root;
  testkeys::Key operatorKey;
  testkeys::Key attackerKey;
  std::map<std::string, std::string> contents;  // "U1", "G2", ... -> the bytes
#ifdef _WIN32
  std::optional<keyfixtures::ScopedEnv> ranLogSet;  // where the stand-in updaters write
#endif

  fs::path Package(const std::string& name) const { return root.path() / name / "work" / "Upload"; }
  fs::path RanLog() const { return root.path() / "ran.log"; }
  const std::string& Content(const std::string& name) const { return contents.at(name); }
  // The name of the known content a file holds; "" when the file is missing, "?" when unknown.
  std::string Identify(const fs::path& file) const {
    if (!fs::exists(file)) return "";
    std::string bytes = ReadFileOrEmpty(file);
    for (const auto& [name, content] : contents)
      if (content == bytes) return name;
    return "?";
  }

  // clean holds updater, game.exe and data/a.txt by content name; built with dravimont-cli at
  // the given time, with the extra arguments.
  void Build(const std::string& name, const std::string& updater, const std::string& game,
             const std::string& a, int64_t epoch, const std::vector<std::string>& extra) {
    root.Write(name + "/clean/" + kUpdater, Content(updater));
    root.Write(name + "/clean/game.exe", Content(game));
    root.Write(name + "/clean/data/a.txt", Content(a));
    root.Write(name + "/work/settings.ini", std::string("[main]\r\nCustomName=") + kUpdater +
                                                "\r\nServer=10.20.30.40\r\nModHost=0\r\n");
    std::vector<std::string> argv = {DravimontCliPath(), Utf8Of(root.path() / name / "clean"),
                                     "--jobs", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    keyfixtures::ScopedEnv epochSet("SOURCE_DATE_EPOCH", std::to_string(epoch).c_str());
    const ProcessResult r = RunProcess(argv, root.path() / name / "work");
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.out << r.err;
  }
};

World* world = nullptr;

// What one player run left.
struct Result {
  int exitCode = -1;
  std::string output;
  std::string game;     // the content name of game.exe
  std::string a;        // of data/a.txt
  std::string updater;  // of the updater program file
  std::string ran;      // what updaters that ran wrote in the log
  std::string hosts;    // the hosts file the run saw as /etc/hosts ("" when it saw the real one)
  bool staged = false;  // <updater>.New or the replacement script left
};

struct Expected {
  int exitCode;
  const char* says;  // part of the output
  const char* game;
  const char* updater;
  const char* ran;
  bool hostsRedirected;  // the login names point at the attacker's server
};

struct Attack {
  const char* name;
  const char* package;                          // served as published, then tampered with
  std::function<void(const fs::path&)> tamper;  // on the served folder
  const char* playerUpdater;                    // the updater the player has before the run
  bool afterCurrent;  // the player first updated from the genuine current package
  bool hosts;         // the run may patch the hosts file: give it one of its own
  Expected keyed;
  Expected unkeyed;
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

void SetListValue(const fs::path& served, const std::string& section, const std::string& key,
                  const std::string& value) {
  IniFile(Utf8Of(served / "updates.lst")).WriteString(section, key, value);
}

// MinGW's copy_file does not overwrite, whatever its options say.
void ReplaceFile(const fs::path& from, const fs::path& to) {
  fs::remove(to);
  fs::copy_file(from, to);
}

// The F line of game.exe pointing at an archive the attacker made.
void PointGameAtEvil(const fs::path& served) {
  ReplaceFile(world->Package("evil") / "game.exe.zip", served / "game.exe.zip");
  IniFile list(Utf8Of(served / "updates.lst"));
  for (int n = 1; n <= list.ReadInteger("files", "fcount", 0); ++n) {
    std::string key = "F" + std::to_string(n);
    std::string value = list.ReadString("files", key, "");
    if (value.rfind("game.exe|", 0) != 0) continue;
    list.WriteString("files", key,
                     "game.exe|" + Crc32Text(Crc32OfText(world->Content("EVIL"))) + "|" +
                         std::to_string(fs::file_size(served / "game.exe.zip")) + "|n");
  }
}

const Attack kAttacks[] = {
    {"list_unsigned",
     "evil",
     nullptr,
     "U2",
     false,
     false,
     {2, "The update list was refused: it is not signed", "", "U2", "", false},
     {0, "Обновление прошло успешно", "EVIL", "U2", "", false}},
    {"list_signed_by_another_key",
     "evil-signed",
     nullptr,
     "U2",
     false,
     false,
     {2, "signed with another key; nothing was updated", "", "U2", "", false},
     {0, "Обновление прошло успешно", "EVIL", "U2", "", false}},
    {"list_with_its_signature_stripped",
     "v2",
     [](const fs::path& served) {
       PointGameAtEvil(served);
       fs::remove(served / "updates.lst.minisig");
     },
     "U2",
     false,
     false,
     {2, "The update list was refused: it is not signed", "", "U2", "", false},
     {0, "Обновление прошло успешно", "EVIL", "U2", "", false}},
    {"list_with_the_signature_of_another_list",
     "v2",
     PointGameAtEvil,
     "U2",
     false,
     false,
     {2, "the signature does not match the file; nothing was updated", "", "U2", "", false},
     {0, "Обновление прошло успешно", "EVIL", "U2", "", false}},
    {"archive_forged_with_the_listed_crc",
     "v2",
     [](const fs::path& served) {
       WriteEntryArchive(served / "game.exe.zip", "game.exe",
                         ForgeCrc32(world->Content("EVIL"), Crc32OfText(world->Content("G2"))));
     },
     "U2",
     false,
     false,
     {1, "Не удалось обновить файлов: 1", "", "U2", "", false},
     {0, "Обновление прошло успешно", "FORGED_GAME", "U2", "", false}},
    {"updater_archive_forged_with_the_listed_crc",
     "v2",
     [](const fs::path& served) {
       WriteEntryArchive(served / (std::string(kUpdater) + ".zip"), kUpdater,
                         world->Content("FORGED_UPDATER"));
     },
     "U1",
     false,
     false,
     {1, "its SHA-256 differs); the updater was not replaced", "G2", "U1", "", false},
     {0, kRestart, "", "FORGED_UPDATER", "forged updater ran\n", false}},
    {"replay_of_an_older_signed_build",
     "v1",
     nullptr,
     "U2",
     true,
     false,
     {2, "older than the list accepted before", "G2", "U2", "", false},
     {0, kRestart, "G2", "U1", "updater 1 ran\n", false}},
    {"expired_list",
     "expired",
     nullptr,
     "U2",
     false,
     false,
     {2, "The update list was refused: it expired on ", "", "U2", "", false},
     {0, "Обновление прошло успешно", "G1", "U2", "", false}},
    {"archive_of_an_older_build_under_the_current_list",
     "v2",
     [](const fs::path& served) {
       ReplaceFile(world->Package("v1") / "game.exe.zip", served / "game.exe.zip");
     },
     "U2",
     false,
     false,
     {1, "Не удалось обновить файлов: 1", "", "U2", "", false},
     // Without a key the CRC-32 check still catches an older file's archive.
     {1, "Не удалось обновить файлов: 1", "", "U2", "", false}},
    {"list_naming_a_server_that_was_not_signed",
     "v2",
     [](const fs::path& served) {
       SetListValue(served, "misc", "Server", kAttackerServer);
       SetListValue(served, "misc", "ModifyHost", "1");
     },
     "U2",
     false,
     true,
     {2, "the signature does not match the file; nothing was updated", "", "U2", "", false},
     {0, "Обновление прошло успешно", "G2", "U2", "", true}},
};

class AttackTable : public testing::TestWithParam<Attack> {
 public:
  static void SetUpTestSuite() {
    world = new World;
    World& w = *world;
    w.operatorKey = testkeys::WriteKey(w.root.path(), "operator");
    w.attackerKey = testkeys::WriteKey(w.root.path(), "attacker", true);
#ifdef _WIN32
    // The replacement script starts a program by its name's ending: the updaters are the
    // stand-in program, each saying which it is.
    w.ranLogSet.emplace("OST_RAN_LOG", Utf8Of(w.RanLog()).c_str());
    const std::string saysProgram = ReadFileOrEmpty(BuildFolder() / "tests" / "says_program.exe");
    ASSERT_FALSE(saysProgram.empty());
    auto updaterScript = [&](const std::string& says) {
      return saysProgram + "\nsays: " + says + "\n";
    };
#else
    auto updaterScript = [&](const std::string& says) {
      return "#!/bin/sh\necho '" + says + "' >> '" + w.RanLog().string() + "'\nexit 0\n";
    };
#endif
    // The published updaters carry more than the forged one, whose archive is then no larger
    // than the size the list gives (a larger body would be refused with or without a key).
    auto published = [&](const std::string& says, unsigned seed) {
      std::string notes;
      for (unsigned char c : TestBytes(4000, seed)) notes += static_cast<char>('a' + c % 26);
      return updaterScript(says) + "# " + notes + "\n";
    };
    w.contents = {
        {"U1", published("updater 1 ran", 1)},
        {"U2", published("updater 2 ran", 2)},
        {"G1", TestBytes(40000, 1)},
        {"G2", TestBytes(40000, 2)},
        {"A1", "a, build 1\n"},
        {"A2", "a, build 2\n"},
        {"EVIL", "MZ the attacker's game program\n" + TestBytes(3000, 66)},
    };
    w.contents["FORGED_GAME"] = ForgeCrc32(w.Content("EVIL"), Crc32OfText(w.Content("G2")));
    w.contents["FORGED_UPDATER"] =
        ForgeCrc32(updaterScript("forged updater ran") + "#", Crc32OfText(w.Content("U2")));

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const std::string key = Utf8Of(w.operatorKey.secretFile);
    w.Build("v1", "U1", "G1", "A1", now - 3600, {"--sign-key", key});
    w.Build("v2", "U2", "G2", "A2", now - 60, {"--sign-key", key});
    // Built and signed ten days ago, valid for one.
    w.Build("expired", "U2", "G1", "A1", now - 10 * 86400,
            {"--sign-key", key, "--valid-days", "1"});
    w.Build("evil", "U2", "EVIL", "A2", now, {});
    w.Build("evil-signed", "U2", "EVIL", "A2", now,
            {"--sign-key", Utf8Of(w.attackerKey.secretFile)});
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(world, nullptr);
#ifndef _WIN32
    // The replacement script and the updater it starts are collected here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
#endif
  }
#ifndef _WIN32
  void TearDown() override {
    WaitForDescendants();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
#endif

#ifdef _WIN32
  // Windows keeps no tree of processes to collect: after a restart, the script and the updater
  // it started are done once the script has deleted itself and the updater has written its line
  // and let go of its file.
  static void WaitForStarted(const fs::path& player, bool restarted) {
    if (!restarted) return;
    const fs::path updater = player / kUpdater;
    bool done = testproc::WaitUntil(
        [&] {
          if (fs::exists(player / platform::ReplacementScriptName()) ||
              ReadFileOrEmpty(world->RanLog()).empty())
            return false;
          HANDLE h = ::CreateFileW(updater.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          if (h == INVALID_HANDLE_VALUE) return false;
          ::CloseHandle(h);
          return true;
        },
        1200);
    EXPECT_TRUE(done) << "the replacement script or the updater it started is still running";
  }
#else
  static void WaitForStarted(const fs::path&, bool) { WaitForDescendants(); }

  static void WaitForDescendants() {
    bool done = testproc::WaitUntil([] {
      for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid < 0) return errno == ECHILD;
        if (pid == 0) return false;
      }
    });
    EXPECT_TRUE(done) << "processes started by the updater are still running";
  }
#endif

  static void Serve(const fs::path& served, const std::string& package) {
    fs::remove_all(served);
    fs::copy(world->Package(package), served, fs::copy_options::recursive);
  }

  // One ostrivane-cli --full-check in the player's folder; on Linux with a hosts file of its
  // own seen as /etc/hosts (in a mount namespace of its own), so the system's is never touched.
  static ProcessResult RunPlayer(const fs::path& player, const fs::path& hosts) {
    std::vector<std::string> argv = {OstrivaneCliPath(), "--full-check"};
#ifndef _WIN32
    if (!hosts.empty()) {
      const std::string script =
          "mount --bind \"$0\" /etc/hosts || exit 97; exec \"$1\" --full-check";
      argv = {"/usr/bin/unshare", "-m"};
      if (::geteuid() != 0) argv.push_back("-r");
      argv.insert(argv.end(), {"/bin/sh", "-c", script, hosts.string(), OstrivaneCliPath()});
    }
#else
    (void)hosts;
#endif
    ProcessResult r = RunProcess(argv, player);
    r.out += r.err;
    return r;
  }

  Result Play(const Attack& attack, bool keyed) {
    TempDir dir;
    const fs::path served = dir.path() / "served";
    const fs::path player = dir.path() / "client";
    const fs::path hosts = !attack.hosts   ? fs::path()
                           : kPrivateHosts ? dir.path() / "hosts"
                                           : PathOf(platform::SystemHostsFolder()) / "hosts";
    if (attack.hosts && kPrivateHosts) dir.Write("hosts", "127.0.0.1 localhost\n");
    fs::remove(world->RanLog());
    Serve(served, attack.afterCurrent ? "v2" : attack.package);
    HttpTestServer server(served);
    std::string config = "[main]\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n";
    if (keyed) config += "PublicKey=" + world->operatorKey.publicKey + "\r\n";
    dir.Write("client/updater.ini", config);
    dir.Write(std::string("client/") + kUpdater, world->Content(attack.playerUpdater));
    fs::permissions(player / kUpdater, fs::perms::owner_all);

    Result r;
    if (attack.afterCurrent) {
      const ProcessResult first = RunPlayer(player, hosts);
      EXPECT_EQ(first.exitCode, 0) << "the genuine current package: " << first.out;
      EXPECT_EQ(world->Identify(player / "game.exe"), "G2");
      Serve(served, attack.package);
    }
    if (attack.tamper) attack.tamper(served);
    const ProcessResult run = RunPlayer(player, hosts);
    r.exitCode = run.exitCode;
    r.output = run.out;
    WaitForStarted(player, r.output.find(kRestart) != std::string::npos);
    r.game = world->Identify(player / "game.exe");
    r.a = world->Identify(player / "data" / "a.txt");
    r.updater = world->Identify(player / kUpdater);
    r.ran = ReadFileOrEmpty(world->RanLog());
    if (attack.hosts) r.hosts = ReadFileOrEmpty(hosts);
    r.staged = fs::exists(player / (std::string(kUpdater) + ".New")) ||
               fs::exists(player / platform::ReplacementScriptName());
    // Windows keeps a folder that is a process's current one: the script's interpreter may
    // still be ending there.
    EXPECT_TRUE(testproc::WaitUntil([&] { return !platform::RemoveTree(Utf8Of(player)); }))
        << "something still runs in the player's folder";
    return r;
  }

  static void Check(const Result& r, const Expected& e) {
    EXPECT_EQ(r.exitCode, e.exitCode) << r.output;
    EXPECT_NE(r.output.find(e.says), std::string::npos) << r.output;
    EXPECT_EQ(r.game, e.game) << r.output;
    EXPECT_EQ(r.updater, e.updater) << r.output;
    EXPECT_EQ(r.ran, e.ran) << r.output;
    EXPECT_FALSE(r.staged);
    EXPECT_EQ(r.hosts.find(kAttackerServer) != std::string::npos, e.hostsRedirected) << r.hosts;
  }
};

TEST_P(AttackTable, WithTheKeyThePlayerIsToldAndNothingIsInstalledOrRun) {
  const Attack& attack = GetParam();
  Result r = Play(attack, true);
  if (attack.hosts && r.exitCode == 97)
    GTEST_SKIP() << "no mount namespace for a private hosts file";
  Check(r, attack.keyed);
  // Nothing of the attacker's reached the folder: every file is one the operator published.
  for (const std::string& file : {r.game, r.a, r.updater})
    EXPECT_TRUE(file.empty() || file == "U1" || file == "U2" || file == "G1" || file == "G2" ||
                file == "A1" || file == "A2")
        << file;
}

TEST_P(AttackTable, WithoutTheKeyThisIsWhatGetsThrough) {
  const Attack& attack = GetParam();
  if (attack.hosts && !kPrivateHosts)
    GTEST_SKIP() << "the run would patch the system's own hosts file";
  Result r = Play(attack, false);
  if (attack.hosts && r.exitCode == 97)
    GTEST_SKIP() << "no mount namespace for a private hosts file";
  Check(r, attack.unkeyed);
}

INSTANTIATE_TEST_SUITE_P(Attacks, AttackTable, testing::ValuesIn(kAttacks),
                         [](const testing::TestParamInfo<Attack>& info) {
                           return std::string(info.param.name);
                         });

// The same package, genuine and untouched, for both players: the keyed one takes it, and one
// without a key reads the signed list as any list.
TEST_F(AttackTable, AGenuinePackageUpdatesBothPlayers) {
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "with the key" : "without");
    Attack genuine{"genuine", "v2", nullptr, "U2", false, false, {}, {}};
    Result r = Play(genuine, keyed);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("refused"), std::string::npos) << r.output;
    EXPECT_EQ(r.game, "G2");
    EXPECT_EQ(r.a, "A2");
    EXPECT_EQ(r.updater, "U2");
  }
}

}  // namespace
