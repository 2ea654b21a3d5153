#pragma once
// Every service of the operating system that the updater needs, one function each. This folder
// is the only part of the updater that knows it runs on a POSIX system; a Windows build replaces
// the folder and nothing else.
#include <string>
#include <vector>

#include "updater/run_state.h"

// The process's current folder without a final "/" (so the root folder gives ""); callers add
// the "/" themselves. Throws std::system_error.
std::string CurrentFolder();
// Makes folder the process's current folder. Throws std::system_error when it cannot.
void ChangeCurrentFolder(const std::string& folder);

// The full path of the running program's own file.
std::string OwnProgramPath();

// The folder that holds the system hosts file.
std::string SystemHostsFolder();

// The user's desktop folder, "" when it cannot be determined. The folder is not created.
std::string DesktopFolder();

// What a process started with no arguments of its own finds around it.
UpdaterEnvironment DefaultUpdaterEnvironment();

int CurrentProcessId();
// True while a process with this id exists (a finished child not yet reaped counts).
bool ProcessRunning(int pid);

// The full path of program found along PATH, "" when there is none.
std::string FindProgramInPath(const std::string& program);

// The command that starts the file at path: the file itself, a shell script through /bin/sh,
// a Windows program through wine. Throws std::runtime_error with a text for the player when the
// program cannot be started here.
std::vector<std::string> CommandForProgram(const std::string& path);

// Starts command[0] with the arguments command[1..] in folder, in a session of its own, with
// standard input and output on /dev/null, and does not wait for it. Returns the process id.
// Throws std::system_error when it cannot be started.
int StartDetached(const std::vector<std::string>& command, const std::string& folder);

// Adds execute rights wherever the file has read rights. Throws std::system_error.
void MakeExecutable(const std::string& path);
