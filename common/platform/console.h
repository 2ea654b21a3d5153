#pragma once
// What the console programs need of the terminal they run in, one function per service.
#include <string>
#include <vector>

namespace platform {

// The program's arguments as UTF-8 text. Windows hands main() the arguments in the ANSI code
// page, which cannot carry every name; they are taken from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Readies the terminal for what the programs print: UTF-8 text and the escape sequence that
// clears a progress line (Windows' console needs both switched on; POSIX terminals have them).
void PrepareConsole();

// From now on Ctrl+C and a request to terminate set InterruptRequested() instead of ending
// the process, so the program can stop its work cleanly.
void WatchForInterrupt();
bool InterruptRequested();

bool StandardErrorIsTerminal();

}  // namespace platform
