#pragma once
// What the console programs need of the terminal and the environment they run in, one function
// per service.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program's arguments as UTF-8 text. Windows hands main() the arguments in the ANSI code
// page, which cannot carry every name; they are taken from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// From now on Ctrl+C and a request to terminate set InterruptRequested() instead of ending
// the process, so the program can stop its work cleanly.
void WatchForInterrupt();
bool InterruptRequested();

// For a program whose threads must never see them: from now on Ctrl+C and a request to terminate
// wait, held, until WaitForStopSignal takes them, instead of ending the process or breaking off
// a call on some thread. Called before the program starts any thread, since each thread starts
// with what its parent holds. Windows holds Ctrl+C and Ctrl+Break; closing the console still
// ends the program there.
void HoldStopSignals();
// Waits up to wait for a held stop signal and gives its number (SIGINT or SIGTERM; Windows
// SIGINT or SIGBREAK), which the exit status adds to 128; 0 when none came.
int WaitForStopSignal(std::chrono::milliseconds wait);
// Ends a WaitForStopSignal under way, or the next one, at once with 0: a program that is done
// need not sit out its watcher's wait. Only after HoldStopSignals.
void WakeStopSignalWait();

bool StandardErrorIsTerminal();

// Writes UTF-8 text to stdout or stderr at once. On a Windows console it goes as wide characters,
// which show every letter whatever the console's code page and the C runtime make of bytes;
// elsewhere (a pipe, a file, POSIX) as the bytes it is.
void WriteText(std::FILE* stream, const std::string& utf8);

// The value of an environment variable as UTF-8 text; nothing when it is not set. Windows hands
// getenv() the value in the ANSI code page, which cannot carry every character of a password.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Shows prompt on the terminal the program was started from (not its standard input or output,
// which may be pipes: a password must never come from one by accident), reads one line with echo
// off and puts the terminal back as it was. The line comes back as UTF-8 text, without its line
// end. Throws std::runtime_error ("there is no terminal to ask for the password on", "no password
// was given") when there is no terminal or the read was interrupted (Ctrl+C, once
// WatchForInterrupt() is on).
std::string AskPasswordOnTerminal(const std::string& prompt);

}  // namespace platform
