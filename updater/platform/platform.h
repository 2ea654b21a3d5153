#pragma once
// What the updater needs of the operating system beyond files and folders (those, the current
// folder and the console are common/platform's), one function per service. With common/platform
// this folder is the only part of the updater that knows which system it runs on. It takes and
// gives plain values and knows nothing of the engine: the engine decides what to do, the
// services only say how this system does it.
//
// Each service is written for POSIX in a <name>_posix.cc and for Windows in a <name>_windows.cc;
// a file without either ending is the same on both.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- The running program

// The full path of the running program's own file (/proc/self/exe; Windows:
// GetModuleFileNameW).
std::string OwnProgramPath();

// getpid(); Windows: GetCurrentProcessId().
int CurrentProcessId();
// True while a process with this id exists (on POSIX a finished child not yet reaped counts).
// Windows: OpenProcess for SYNCHRONIZE and a wait of no time.
bool ProcessRunning(int pid);

// ---- System folders

// The folder that holds the system hosts file: /etc; Windows: drivers\etc in the system folder.
std::string SystemHostsFolder();

// The user's desktop folder, "" when it cannot be determined. The folder is not created.
// POSIX asks xdg-user-dir (the user may have renamed it), else $HOME/Desktop; Windows asks
// SHGetKnownFolderPath for FOLDERID_Desktop.
std::string DesktopFolder();

// ---- Starting programs

// The full path of program found along PATH, "" when there is none. Windows: SearchPathW with
// no folder of its own, so the system's search order (program folder, system folders, PATH)
// applies.
std::string FindProgramInPath(const std::string& program);

// The command that starts the file at path: the file itself, a shell script through /bin/sh, a
// Windows program through wine. Throws std::runtime_error with a text for the player when the
// program cannot be started here. Windows: .exe and .com as they are, .bat and .cmd through the
// command interpreter, %ComSpec% /d /s /c; anything else is no program.
std::vector<std::string> CommandForProgram(const std::string& path);

// Starts command[0] with the arguments command[1..] in folder, in a session of its own, with
// standard input and output on /dev/null and none of our descriptors, and does not wait for it.
// Returns the process id. Throws std::system_error when it cannot be started. Windows:
// CreateProcessW with the arguments quoted as CommandLineToArgvW reads them back (what follows
// the interpreter's /c as the interpreter reads it), folder as the current directory,
// CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, no handles
// inherited; both handles closed at once.
int StartDetached(const std::vector<std::string>& command, const std::string& folder);

// Adds execute rights wherever the file has read rights. Throws std::system_error. Windows runs
// a file by its name's ending and has no such right to add: nothing is done there.
void MakeExecutable(const std::string& path);

// ---- Network addresses

// The address in the one form the system writes it (lower-case hex, zeros run together, no
// leading zeros), so that two spellings of one address compare equal. False for anything that
// is not exactly one IPv4 or IPv6 address (inet_pton and inet_ntop; Windows has the same pair).
bool CanonicalIpAddress(std::string_view text, std::string& canonical);

// ---- The desktop shortcut

// A shortcut file as this system's desktop reads it, ready to be written to the desktop folder.
struct ShortcutFile {
  std::string fileName;  // "<title>.desktop"; Windows "<title>.lnk"
  std::string content;
  uint32_t permissions = 0;  // desktops launch only entries marked executable
};

// The shortcut shown as title that starts programPath in workFolder: an XDG desktop entry.
// Windows: a .lnk from IShellLinkW (SetPath, SetWorkingDirectory, SetDescription) saved through
// IPersistStream into a stream on memory (CreateStreamOnHGlobal); those bytes are the content,
// so the engine writes it as it writes any file.
ShortcutFile DesktopShortcut(const std::string& title, const std::string& programPath,
                             const std::string& workFolder);

// ---- The replacement script

// How long Update.sh lets the updater be, counted from the script's start, in steps of 0.1 s:
// until it asks the updater to end, until it forces it, and until it goes on regardless.
struct UpdateShWaits {
  std::chrono::milliseconds ask{2000};
  std::chrono::milliseconds force{7000};
  std::chrono::milliseconds giveUp{12000};
};

// The Update.sh text: ends the updater with process id pid, waits for it to go, swaps in the
// staged <name>.New (when stagedExists), starts the new updater and deletes itself.
std::string UpdateShText(const std::string& folder, const std::string& name, int pid,
                         bool stagedExists, const UpdateShWaits& waits = {});

// The Update.bat text, CR LF line ends; the staged lines appear only when stagedExists.
std::string UpdateBatText(const std::string& folder, const std::string& name, bool stagedExists);

// The Update.bat that Windows runs: the lines above, with the checks Update.sh makes where the
// batch language allows them. It ends the updater by process id (asked, then forced), so a name
// with blanks is no obstacle; it retries the swap while the old program file is still locked,
// quotes every name, and names files relative to the folder it is started in. It is started
// with the updater's file name as its one argument (see ReplacementScriptArguments).
std::string UpdateBatWaitingText(int pid, bool stagedExists);

// The script this system runs to put the staged updater in place: Update.sh by /bin/sh, or
// Update.bat by the command interpreter. Its name, and its text for the updater file name in
// folder (the running updater being process pid).
std::string ReplacementScriptName();
std::string ReplacementScriptText(const std::string& folder, const std::string& name, int pid,
                                  bool stagedExists);
// What the script is started with, for the updater file name.
std::vector<std::string> ReplacementScriptArguments(const std::string& name);

}  // namespace platform
