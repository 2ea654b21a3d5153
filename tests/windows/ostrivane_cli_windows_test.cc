// ostrivane-cli.exe as a player runs it on Windows: a real process in the client folder, talking
// to the loopback server through WinHTTP, replacing files with the system's calls, and replacing
// itself through Update.bat run by the command interpreter.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/updater/support/update_site.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;  // standard output and error together
};

fs::path OwnFolder() {
  wchar_t buffer[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n)).parent_path();
}

fs::path CliProgram() {
  return OwnFolder().parent_path() / "updater" / "cli" / "ostrivane-cli.exe";
}

// Runs program in folder with the argument given, collecting what it prints.
CliRun RunCli(const fs::path& program, const fs::path& folder, const std::wstring& argument) {
  CliRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::wstring line = L"\"" + program.wstring() + L"\"";
  if (!argument.empty()) line += L" " + argument;
  PROCESS_INFORMATION info{};
  const BOOL started =
      ::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, folder.wstring().c_str(), &startup, &info);
  ::CloseHandle(writeEnd);
  if (!started) {
    ::CloseHandle(readEnd);
    return run;
  }
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
    run.out.append(buffer, n);
  ::CloseHandle(readEnd);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  ::GetExitCodeProcess(info.hProcess, &run.exitCode);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return run;
}

std::string ReadBytes(const fs::path& path) { return ReadFileOrEmpty(path); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class OstrivaneCliOnWindows : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(CliProgram())) << CliProgram();
    site.WriteClean("game.exe", TestBytes(300000, 1));
    site.WriteClean("data/a.txt", "a\n");
    site.WriteClean("Данные/карта.dat", TestBytes(5000, 2));
    site.Publish();
  }

  void ExpectSameAsClean(const PlayerFolder& player) {
    for (const char* relative : {"game.exe", "data/a.txt", "Данные/карта.dat"})
      EXPECT_EQ(player.Read(relative), site.ReadClean(relative)) << relative;
    EXPECT_EQ(player.Leftovers(), std::vector<std::string>());
  }

  UpdateSite site;
};

TEST_F(OstrivaneCliOnWindows, BringsAFreshFolderUpToDateAndRepairsADamagedOne) {
  PlayerFolder player(site);
  CliRun fresh = RunCli(CliProgram(), player.Path(), L"--full-check");
  EXPECT_EQ(fresh.exitCode, 0u) << fresh.out;
  ExpectSameAsClean(player);
  EXPECT_FALSE(player.Exists("updates.lst"));

  player.Write("game.exe", "damaged");
  fs::remove(player.File("Данные/карта.dat"));
  player.Write("data/a.txt.utmp", "left by a run that was killed");
  CliRun repair = RunCli(CliProgram(), player.Path(), L"--full-check");
  EXPECT_EQ(repair.exitCode, 0u) << repair.out;
  ExpectSameAsClean(player);
}

// The game holds one of its files while the player checks: that entry fails and says why, the
// file stays as it was, and the others are repaired.
TEST_F(OstrivaneCliOnWindows, AFileInUseFailsOnlyItsEntry) {
  PlayerFolder player(site);
  player.Write("data/a.txt", "old");
  player.Write("game.exe", "damaged");
  HANDLE held =
      ::CreateFileW(player.File("data/a.txt").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CliRun run = RunCli(CliProgram(), player.Path(), L"--full-check");
  ::CloseHandle(held);
  EXPECT_EQ(run.exitCode, 1u) << run.out;
  EXPECT_NE(run.out.find("a.txt is in use by another program and was not updated"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(player.Read("data/a.txt"), "old");
  EXPECT_EQ(player.Read("game.exe"), site.ReadClean("game.exe"));
  EXPECT_EQ(player.Leftovers(), std::vector<std::string>());
}

// The updater meets a published build of itself (the same program with a few bytes appended):
// it stages it, starts Update.bat through the command interpreter and ends; the script swaps the
// files and starts the new updater, whose start-up pass then brings a start-up entry in.
void ExpectItReplacesItself(UpdateSite& site) {
  const std::string name = site.UpdaterName();
  const std::string old = ReadBytes(CliProgram());
  const std::string published = old + "\npublished build 2\n";
  site.WriteClean(name, published);
  site.WriteClean("started.txt", "the new updater's start-up pass ran\n");
  site.Publish();
  site.MarkForStartup("started.txt");
  // The list names this updater in its own line.
  std::string listText = ReadBytes(site.ListPath());
  ASSERT_NE(listText.find(name), std::string::npos) << listText;

  PlayerFolder player(site);
  WriteBytes(player.File(name), old);
  CliRun first = RunCli(player.File(name), player.Path(), L"");
  EXPECT_EQ(first.exitCode, 0u) << first.out;
  EXPECT_NE(first.out.find("Перезапуск"), std::string::npos) << first.out;

  // The script and the new updater run on their own; wait for both to have done their work.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until &&
         (player.Exists("Update.bat") || !player.Exists("started.txt") ||
          player.Exists("updates.lst")))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(player.Exists("Update.bat"));
  EXPECT_FALSE(player.Exists(name + ".New"));
  EXPECT_EQ(ReadBytes(player.File(name)), published);
  EXPECT_EQ(player.Read("started.txt"), site.ReadClean("started.txt"));
}

TEST_F(OstrivaneCliOnWindows, ReplacesItselfThroughUpdateBat) { ExpectItReplacesItself(site); }

// The operator's name for the updater may be Cyrillic and hold a blank: the command interpreter
// reads a batch file in the console's code page, so the name must not pass through its text.
TEST(OstrivaneCliOnWindowsNamed, ReplacesItselfUnderANameOutsideAscii) {
  UpdateSite site("Обновлялка Остриване.exe");
  ExpectItReplacesItself(site);
}

}  // namespace
