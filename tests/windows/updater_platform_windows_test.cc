// The updater's Windows services against the system itself: programs started through
// CreateProcessW and the command interpreter in folders whose names cmd and CommandLineToArgvW
// read differently, and the shortcut read back by the shell's own link object.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Waits for a program StartDetached started to end: its folder cannot go while it runs there.
bool WaitForExit(int pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;  // ended already
  const bool ended = ::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

// A batch file started by its path alone runs in its own folder, whatever that folder's name
// holds: blanks, parentheses, an ampersand, Cyrillic letters.
TEST(StartDetached, RunsABatchFileInAFolderOfAnyName) {
  for (const char* folderName : {"plain", "Program Files (x86)", "Tom & Jerry", "Игры Korv"}) {
    SCOPED_TRACE(folderName);
    TempDir dir;
    const std::string folder = dir.str() + "\\" + folderName;
    const fs::path script =
        dir.Write(std::string(folderName) + "\\run me.bat", "@echo off\r\necho ran> ran.txt\r\n");
    std::vector<std::string> command = CommandForProgram(Utf8Of(script));
    ASSERT_EQ(command.size(), 5u);
    EXPECT_EQ(command.back(), Utf8Of(script));
    const int pid = StartDetached(command, folder);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForExit(pid));
    EXPECT_TRUE(fs::exists(dir.path() / PathOf(folderName) / "ran.txt"));
  }
}

// Windows runs a file by its name's ending: programs as they are, batch files through the
// command interpreter, anything else not at all.
TEST(CommandForProgram, GoesByTheNamesEnding) {
  TempDir dir;
  const std::string comspec = CommandForProgram(Utf8Of(dir.Write("x.CMD", ""))).front();
  EXPECT_TRUE(fs::exists(PathOf(comspec))) << comspec;
  EXPECT_EQ(CommandForProgram(comspec), std::vector<std::string>{comspec});
  EXPECT_THROW(CommandForProgram(Utf8Of(dir.Write("notes.txt", ""))), std::runtime_error);
  EXPECT_THROW(CommandForProgram(dir.str() + "\\missing.exe"), std::runtime_error);
}

TEST(FindProgramInPath, FindsTheSystemsProgramsAndNotMadeUpOnes) {
  const std::string cmd = FindProgramInPath("cmd.exe");
  EXPECT_FALSE(cmd.empty());
  EXPECT_TRUE(fs::exists(PathOf(cmd))) << cmd;
  EXPECT_EQ(FindProgramInPath("no-such-program-here.exe"), "");
}

// The shortcut is written as any file; the shell's link object then reads it back.
TEST(DesktopShortcut, IsALinkTheShellReadsBack) {
  TempDir dir;
  // ASCII: Wine's link object reads a target back through the ANSI code page.
  const std::string program = dir.str() + "\\Korv Game\\Ostrivane.exe";
  const std::string work = dir.str() + "\\Korv Game\\";
  dir.Write("Korv Game\\Ostrivane.exe", "MZ");
  ShortcutFile file = DesktopShortcut("Korvhal", program, work);
  EXPECT_EQ(file.fileName, "Korvhal.lnk");
  const fs::path lnk = dir.Write(file.fileName, file.content);

  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* link = nullptr;
  ASSERT_EQ(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
            S_OK);
  IPersistFile* persist = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
  ASSERT_EQ(persist->Load(lnk.wstring().c_str(), STGM_READ), S_OK);
  wchar_t text[MAX_PATH];
  EXPECT_EQ(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH), S_OK);
  EXPECT_EQ(Utf8Of(fs::path(text)), program);
  EXPECT_EQ(link->GetWorkingDirectory(text, MAX_PATH), S_OK);
  EXPECT_EQ(Utf8Of(fs::path(text)), work);
  EXPECT_EQ(link->GetDescription(text, MAX_PATH), S_OK);
  EXPECT_EQ(std::wstring(text), L"Play Korvhal");
  persist->Release();
  link->Release();
  ::CoUninitialize();
}

}  // namespace
