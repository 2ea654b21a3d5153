// ostrivane-cli as the player's scripts run it: a real process in the client folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/progress_drawings.h"
#include "tests/updater/support/child_process.h"
#include "tests/updater/support/update_site.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string CliProgram() {
  const char* binaryDir = std::getenv("OST_BINARY_DIR");
  EXPECT_NE(binaryDir, nullptr);
  return std::string(binaryDir ? binaryDir : ".") + "/updater/cli/ostrivane-cli";
}

// home: where the program finds the player's home folder (and so the desktop); ours when empty.
CliRun RunCli(const PlayerFolder& player, const std::string& args, const std::string& home = "") {
  std::string program = CliProgram();
  fs::path out = player.Path().parent_path() / (player.Path().filename().string() + ".out");
  fs::path err = player.Path().parent_path() / (player.Path().filename().string() + ".err");
  std::string command = "cd " + Quote(player.Str()) + " && " +
                        (home.empty() ? "" : "HOME=" + Quote(home) + " ") + Quote(program) + " " +
                        args + " >" + Quote(out.string()) + " 2>" + Quote(err.string()) +
                        " </dev/null";
  int status = std::system(command.c_str());
  CliRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFileOrEmpty(out);
  run.err = ReadFileOrEmpty(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

class OstrivaneCliTest : public ::testing::Test {
 protected:
  UpdateSite site;
  void SetUp() override {
    site.WriteClean("game.exe", TestBytes(20000, 1));
    site.WriteClean("data/a.txt", "a\n");
    site.Publish();
  }
};

TEST_F(OstrivaneCliTest, ExitsZeroWhenEverythingIsUpToDate) {
  PlayerFolder player(site);
  CliRun first = RunCli(player, "--full-check");
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(player.Read("data/a.txt"), "a\n");
  std::string expected;
  for (const std::string& value : site.ListValues()) {
    std::string path = value.substr(0, value.find('|'));
    expected += " Закачка..  " + path.substr(path.find_last_of('\\') + 1) + " ...\n";
  }
  expected += "   Обновление прошло успешно!  \n";
  EXPECT_EQ(first.out, expected);
  EXPECT_EQ(first.err, "");  // no progress line when stderr is no terminal

  site.Server().ClearRequests();
  CliRun second = RunCli(player, "--full-check");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "   Обновление прошло успешно!  \n");
  EXPECT_FALSE(player.Exists("updates.lst"));
}

TEST_F(OstrivaneCliTest, ExitsOneWhenAFileCannotBeUpdated) {
  site.Server().AnswerNotFound("/data/a.txt.zip");
  PlayerFolder player(site);
  CliRun run = RunCli(player, "--full-check");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("   Не удалось обновить файлов: 1  \n"), std::string::npos) << run.out;
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
}

// A hosts file that cannot be patched does not keep the full check from repairing the client,
// but the run has not done everything it was asked to. (The list's server is no address, so the
// system's hosts file is never read.)
TEST_F(OstrivaneCliTest, AHostsFailureIsReportedAndTheFullCheckGoesOn) {
  site.Publish("login.example.invalid", "1");
  PlayerFolder player(site);
  CliRun run = RunCli(player, "--full-check");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("\"login.example.invalid\" in the update list is not an IP address"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("   Не удалось обновить файлов: 1  \n")) << run.out;
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_EQ(player.Read("data/a.txt"), "a\n");
}

// A text of more than one line (the window's box says each problem of updater.ini on a line of
// its own) is still one line of output, its parts kept apart.
TEST_F(OstrivaneCliTest, ATextOfSeveralLinesIsPrintedAsOneLine) {
  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() +
                     "\r\nMirrors=http://127.0.0.1:1\r\nConnections=0\r\nMaxKBps=fast\r\n");
  CliRun run = RunCli(player, "--full-check");
  const std::string first = run.out.substr(0, run.out.find('\n'));
  EXPECT_TRUE(first.starts_with("Mirrors in updater.ini must end with")) << run.out;
  EXPECT_NE(first.find("; Connections in updater.ini must be a number from 1 to 64"),
            std::string::npos)
      << run.out;
  EXPECT_NE(first.find("; MaxKBps in updater.ini must be a number"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("\n   Обновление прошло успешно!  \n")) << run.out;
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
}

// A LinkName that stays in a read-only updater.ini is said at every run, and every run that
// brings the client up to date still ends with 0.
TEST_F(OstrivaneCliTest, ALinkNameThatCannotBeRemovedIsSaidButIsNoFailure) {
  PlayerFolder player(site);
  player.WriteConfig("[main]\r\nUpdatesUrl=" + site.Url() + "\r\nLinkName=Korvhal\r\n");
  fs::permissions(player.File("updater.ini"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string notice = "Unable to write to " + player.File("updater.ini").string() + ".\n";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    CliRun result = RunCli(player, "--full-check", player.Path().parent_path().string());
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(result.out.starts_with(notice)) << result.out;
    EXPECT_TRUE(result.out.ends_with("   Обновление прошло успешно!  \n")) << result.out;
  }
  EXPECT_EQ(player.Read("data/a.txt"), "a\n");
  fs::permissions(player.File("updater.ini"), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(OstrivaneCliTest, WithoutFullCheckOnlyTheStartupEntriesAreHandled) {
  site.MarkForStartup("data\\a.txt");
  PlayerFolder player(site);
  CliRun run = RunCli(player, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, " Закачка..  a.txt ...\n");
  EXPECT_TRUE(player.Exists("data/a.txt"));
  EXPECT_FALSE(player.Exists("game.exe"));
}

TEST_F(OstrivaneCliTest, ExitsTwoWithoutConfigurationOrList) {
  {
    PlayerFolder player(site);
    player.RemoveConfig();
    CliRun run = RunCli(player, "--full-check");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "Ошибка: Не найден updater.ini!\n");
  }
  {
    site.Server().AnswerServerError("/updates.lst");
    PlayerFolder player(site);
    CliRun run = RunCli(player, "--full-check");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "ERROR: LST file not found\n");
    EXPECT_FALSE(player.Exists("game.exe"));
  }
  {
    // A page in place of the list is no list: never a success over nothing.
    site.Server().AnswerBody("/updates.lst", "<html><body>It works!</body></html>\n");
    PlayerFolder player(site);
    CliRun run = RunCli(player, "--full-check");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "ERROR: LST file is unusable\n");
    EXPECT_FALSE(player.Exists("game.exe"));
    EXPECT_FALSE(player.Exists("updates.lst"));
  }
}

// Runs the program in the player's folder as RunCli does, on a disk with room for no file larger
// than room bytes; returns its exit status and its output in out.
int RunCliWithRoom(const PlayerFolder& player, const std::string& args, rlim_t room,
                   std::string& out) {
  const std::string program = CliProgram();
  const std::string folder = player.Str();
  const fs::path outPath = player.Path().parent_path() / "cli.out";
  int status = testproc::InChild(
      [&] {
        int output = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (output < 0 || devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(output, 1) < 0 ||
            ::dup2(output, 2) < 0 || ::chdir(folder.c_str()) != 0)
          return 126;
        ::execl(program.c_str(), program.c_str(), args.c_str(), static_cast<char*>(nullptr));
        return 127;
      },
      room);
  out = ReadFileOrEmpty(outPath);
  fs::remove(outPath);
  return status;
}

// A disk that fills up while one file is unpacked fails that file alone, and the run ends with 1.
TEST_F(OstrivaneCliTest, AFullDiskFailsTheFileThatDoesNotFitAndExitsOne) {
  constexpr rlim_t kRoom = 64 * 1024;
  PlayerFolder player(site);
  ASSERT_EQ(RunCli(player, "--full-check").exitCode, 0);
  player.Write("data/large.bin", "old local copy");
  // A megabyte that deflates to about a kilobyte: its archive fits, the file does not.
  site.WriteClean("data/large.bin", std::string(size_t{1} << 20, 'z'));
  site.WriteClean("data/a.txt", "a, version 2\n");
  site.Publish();
  ASSERT_LT(fs::file_size(site.Upload() / "data/large.bin.zip"), kRoom);

  std::string out;
  EXPECT_EQ(RunCliWithRoom(player, "--full-check", kRoom, out), 1) << out;
  EXPECT_TRUE(out.ends_with("   Не удалось обновить файлов: 1  \n")) << out;
  EXPECT_EQ(player.Read("data/large.bin"), "old local copy");
  EXPECT_EQ(player.Read("data/a.txt"), "a, version 2\n");
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

// A disk that cannot take the list: the run says why it could not write the list and ends with
// 2, and no part of the list, nor any other file, is left in the folder.
TEST_F(OstrivaneCliTest, AListTheDiskCannotTakeIsSaidAndLeavesNothing) {
  PlayerFolder player(site);
  const auto before = fs::file_size(player.File("updater.ini"));
  ASSERT_GT(fs::file_size(site.ListPath()), 64u);
  std::string out;
  EXPECT_EQ(RunCliWithRoom(player, "--full-check", 64, out), 2) << out;
  EXPECT_TRUE(out.starts_with(player.File("updates.lst").string() + ": ")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(player.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{site.UpdaterName(), "updater.ini"}));
  EXPECT_EQ(fs::file_size(player.File("updater.ini")), before);
}

// A run killed outright cannot clean up after itself. What it leaves has a name fixed by the
// entry, and the next run removes it.
TEST_F(OstrivaneCliTest, WhatAKilledRunLeftIsRemovedByTheNext) {
  PlayerFolder player(site);
  ASSERT_EQ(RunCli(player, "--full-check").exitCode, 0);
  player.Write("game.exe", "old local copy");
  site.Server().AnswerStall("/game.exe.zip");

  pid_t pid = testproc::Start({CliProgram(), "--full-check"}, player.Str());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(site.Server().WaitForStall(std::chrono::seconds(60)));
  // The first half of the archive is on its way to disk; wait until it has arrived.
  ASSERT_TRUE(testproc::WaitUntil([&] {
    return fs::exists(player.File(".game.exe.utmp.tmp")) &&
           fs::file_size(player.File(".game.exe.utmp.tmp")) > 0;
  }));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(testproc::Wait(pid), -1);
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{".game.exe.utmp.tmp"});
  site.Server().ReleaseStalls();
  site.Server().ClearAnswers();

  CliRun run = RunCli(player, "--full-check");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
}

// Ctrl-C and SIGTERM (a shutdown, a service manager) end the pass the same way.
class InterruptTest : public OstrivaneCliTest, public testing::WithParamInterface<int> {};

TEST_P(InterruptTest, StopsThePassAndLeavesNothingHalfWritten) {
  const int signal = GetParam();
  PlayerFolder player(site);
  ASSERT_EQ(RunCli(player, "--full-check").exitCode, 0);
  player.Write("game.exe", "old local copy");
  site.Server().AnswerStall("/game.exe.zip");
  site.Server().ClearRequests();

  std::string program = CliProgram();
  std::string folder = player.Str();
  pid_t pid = ::fork();
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), "--full-check", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(site.Server().WaitForStall(std::chrono::seconds(60)));
  // The stop comes once the half the server sent is in: only then is there a part to keep.
  const fs::path partial = player.File(".game.exe.utmp.tmp");
  const auto sent = static_cast<uintmax_t>(site.Server().BytesSent("/game.exe.zip"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code sizeError;
  while (fs::file_size(partial, sizeError) != sent && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, signal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Ended by its own hand while the server still held the answer.
  EXPECT_EQ(site.Server().StallsHeld(), 1);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  EXPECT_EQ(player.Read("game.exe"), "old local copy");
  // What came in is kept, with its note, to be continued; no file is half written.
  EXPECT_EQ(player.Leftovers(),
            (std::vector<std::string>{".game.exe.utmp.tmp", ".game.exe.utmp.tmp.resume"}));
  EXPECT_FALSE(player.Exists("updates.lst"));
  site.Server().ReleaseStalls();
}
// Whether the file holds size zero bytes and nothing else.
bool HoldsZeros(const fs::path& path, uintmax_t size) {
  std::error_code error;
  if (fs::file_size(path, error) != size || error) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<char> block(1 << 20);
  uintmax_t zeros = 0;
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), f)) > 0;)
    zeros += static_cast<uintmax_t>(std::count(block.begin(), block.begin() + n, '\0'));
  std::fclose(f);
  return zeros == size;
}

// The stop comes while a file is unpacked: a large one of zeros, whose archive is small and comes
// at once, so the unpacking is what takes the time. The file keeps its old content (or, when the
// unpacking ended before the signal came, is the new one whole), and nothing half written stays.
TEST_P(InterruptTest, StopsTheUnpackingAndLeavesNothingHalfWritten) {
  const int signal = GetParam();
  constexpr uintmax_t kSize = uintmax_t{256} << 20;
  PlayerFolder player(site);
  ASSERT_EQ(RunCli(player, "--full-check").exitCode, 0);
  // Sparse on the operator's side: only the player's unpacking writes the zeros out.
  site.WriteClean("data/zeros.bin", "");
  fs::resize_file(site.Clean() / "data/zeros.bin", kSize);
  site.Publish();
  player.Write("data/zeros.bin", "old local copy");

  pid_t pid = testproc::Start({CliProgram(), "--full-check"}, player.Str());
  ASSERT_GT(pid, 0);
  const fs::path unpacking = player.File("data/.zeros.bin.tmp");
  int status = 0;
  bool ended = false;
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && !ended && std::chrono::steady_clock::now() < deadline) {
    seen = fs::exists(unpacking);
    ended = !seen && ::waitpid(pid, &status, WNOHANG) == pid;
    if (!seen && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    ::kill(pid, signal);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(seen) << (ended ? "the run ended before its unpacking was seen" : "no unpacking");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const bool stoppedInTime = player.Read("data/zeros.bin") == "old local copy";
  std::printf("the stop came %s the unpacking ended\n", stoppedInTime ? "before" : "after");
  if (stoppedInTime) {
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  } else {
    EXPECT_TRUE(HoldsZeros(player.File("data/zeros.bin"), kSize));
    // The run may have ended by itself before the signal came.
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + signal || WEXITSTATUS(status) == 0)
        << WEXITSTATUS(status);
  }
  // The archive was whole, so nothing of it is kept either.
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
}
INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// Runs the program in the player's folder with standard error on a terminal (a pseudo-terminal
// this test reads) and standard output in a file; returns its exit status.
int RunCliOnTerminal(const PlayerFolder& player, const std::string& args, std::string& out,
                     std::string& terminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -10;
  const std::string slave = ::ptsname(master);
  const std::string program = CliProgram();
  const std::string folder = player.Str();
  const fs::path outPath = player.Path().parent_path() / "cli.out";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    int in = ::open("/dev/null", O_RDONLY);
    int output = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int error = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (in < 0 || output < 0 || error < 0 || ::dup2(in, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(error, 2) < 0 || ::chdir(folder.c_str()) != 0)
      ::_exit(126);
    ::execl(program.c_str(), program.c_str(), args.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return -11;
  // Read until the program's end closes the terminal's last writer (EIO on Linux).
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    terminal.append(buffer, static_cast<size_t>(n));
  }
  ::close(master);
  const int status = testproc::Wait(pid);
  out = ReadFileOrEmpty(outPath);
  fs::remove(outPath);
  return status;
}

// On a terminal the progress line is drawn over itself (never a new line), says the share of
// the bytes in flight and the files done of the pass's files, and is wiped at the end, so the
// terminal is left as it was. What goes to standard output is the same as without a terminal.
TEST_F(OstrivaneCliTest, OnATerminalAProgressLineIsKeptAndWipedAtTheEnd) {
  for (int i = 0; i < 6; ++i)
    site.WriteClean("data/f" + std::to_string(i) + ".bin", TestBytes(40000 + i, i));
  site.Publish();
  PlayerFolder player(site);
  std::string out, terminal;
  ASSERT_EQ(RunCliOnTerminal(player, "--full-check", out, terminal), 0) << out << terminal;
  EXPECT_TRUE(out.ends_with("   Обновление прошло успешно!  \n")) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  EXPECT_EQ(player.Read("data/f5.bin"), TestBytes(40005, 5));

  std::string why;
  const std::vector<std::string> drawings = ProgressDrawings(terminal, why);
  EXPECT_EQ(why, "") << terminal;
  // Each drawing: "file P%", once a pass has begun "   files D/N", then at times the rate and
  // the time left. The server sends every byte at once, so no second comes to under 1 KB.
  const std::regex drawing(
      "file ([0-9]+)%(   files ([0-9]+)/([0-9]+))?(   ([0-9.]+) [KM]B/s)?"
      "(   [0-9]+(:[0-9]{2}){1,2} left)?");
  const int files = static_cast<int>(site.ListValues().size());
  int passDrawings = 0;
  for (const std::string& text : drawings) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, drawing)) << text;
    EXPECT_LE(std::stoi(m[1]), 100) << text;
    if (m[2].matched) {
      ++passDrawings;
      EXPECT_LE(std::stoi(m[3]), std::stoi(m[4])) << text;
      EXPECT_LE(std::stoi(m[4]), files) << text;
    }
    if (m[5].matched) {
      EXPECT_GT(std::stod(m[6]), 0.0) << text;
    }
  }
  EXPECT_GT(passDrawings, 0) << terminal;
}

TEST_F(OstrivaneCliTest, RefusesUnknownArguments) {
  PlayerFolder player(site);
  CliRun run = RunCli(player, "--bogus");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(player.Exists("game.exe"));
  EXPECT_NE(run.err.find("usage:"), std::string::npos);
}

// A full check asked for on the command line opens the pass's connections while the list comes,
// and the list's connection is one of them: the whole run holds no more than --connections.
TEST_F(OstrivaneCliTest, TheListAndTheFullCheckShareTheirConnections) {
  for (int i = 0; i < 12; ++i)
    site.WriteClean("data/f" + std::to_string(i) + ".bin", TestBytes(3000 + i, i));
  site.Publish();
  site.Server().ClearRequests();
  PlayerFolder player(site);
  CliRun run = RunCli(player, "--full-check --connections 3");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(player.Read("data/f" + std::to_string(i) + ".bin"), TestBytes(3000 + i, i));
  std::set<int> ports;
  int lists = 0;
  for (const auto& request : site.Server().Requests()) {
    ports.insert(request.remotePort);
    lists += request.path == "/updates.lst" ? 1 : 0;
  }
  EXPECT_LE(ports.size(), 3u);
  // The list and the heads that opened the other two connections.
  EXPECT_EQ(lists, 3);
}

// A count of connections out of range, or a rate that is no number, is refused before anything
// is asked of the server; values in range are taken.
TEST_F(OstrivaneCliTest, ConnectionsMustBeFromOneToSixtyFour) {
  PlayerFolder player(site);
  struct Refused {
    const char* args;
    const char* why;
  };
  const char* const connections = "--connections takes a number from 1 to 64";
  const char* const rate = "--max-rate takes a number of KB a second";
  for (const Refused& r :
       {Refused{"--connections 0", connections}, Refused{"--connections 65", connections},
        Refused{"--connections x", connections}, Refused{"--connections -3", connections},
        Refused{"--full-check --connections", connections}, Refused{"--max-rate x", rate},
        Refused{"--max-rate -1", rate}, Refused{"--full-check --max-rate fast", rate},
        Refused{"--max-rate", rate}}) {
    SCOPED_TRACE(r.args);
    site.Server().ClearRequests();
    CliRun run = RunCli(player, r.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(r.why), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(site.Server().Requests().size(), 0u);
    EXPECT_FALSE(player.Exists("game.exe"));
  }
  for (const char* args : {"--full-check --connections 1", "--connections 64 --full-check",
                           "--full-check --max-rate 100000", "--max-rate 0 --full-check"}) {
    SCOPED_TRACE(args);
    PlayerFolder fresh(site);
    CliRun run = RunCli(fresh, args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(fresh.Read("game.exe"), site.ReadClean("game.exe"));
  }
}

// --connections and --max-rate win over Connections and MaxKBps of updater.ini: in each case the
// number of archives in flight is one the file alone would not give (a cap of 1 KB/s allows one).
TEST_F(OstrivaneCliTest, TheCommandLineWinsOverUpdaterIni) {
  for (int i = 0; i < 8; ++i)
    site.WriteClean("data/s" + std::to_string(i) + ".bin", TestBytes(20000 + i, i));
  site.Publish();
  std::vector<std::string> archives;
  for (const std::string& value : site.ListValues()) {
    std::string path = value.substr(0, value.find('|'));
    if (path == site.UpdaterName()) continue;
    std::replace(path.begin(), path.end(), '\\', '/');
    archives.push_back("/" + path + ".zip");
  }
  struct Case {
    std::string settings;
    std::vector<std::string> args;
    int inFlight;
  };
  for (const Case& c : std::vector<Case>{
           {"Connections=1\r\nMaxKBps=1\r\n", {"--connections", "3", "--max-rate", "0"}, 3},
           {"Connections=8\r\n", {"--connections", "2"}, 2},
           {"Connections=3\r\n", {"--max-rate", "1"}, 1}}) {
    SCOPED_TRACE(c.settings);
    // A server of its own: the stalls it holds are its own to count and release.
    HttpTestServer server(site.Upload());
    for (const std::string& archive : archives) server.AnswerStall(archive);
    PlayerFolder player(site);
    player.WriteConfig("[main]\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n" + c.settings);
    std::vector<std::string> argv = {CliProgram(), "--full-check"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const pid_t pid = testproc::Start(argv, player.Str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testproc::WaitUntil([&] { return server.StallsHeld() >= c.inFlight; }));
    EXPECT_EQ(server.StallsHeld(), c.inFlight);
    int asked = 0;
    for (const std::string& archive : archives) asked += server.RequestCount(archive) > 0 ? 1 : 0;
    EXPECT_EQ(asked, c.inFlight);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(testproc::Wait(pid), 128 + SIGTERM);
    server.ReleaseStalls();
  }
}

}  // namespace
