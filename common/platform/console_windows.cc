#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <signal.h>

#include <atomic>

#include "common/platform/console.h"
#include "common/platform/text_windows.h"

namespace platform {

namespace {
std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupted.store(true);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::string argument;
    // An argument that is no valid text passes as the ANSI form the C library made of it.
    if (Narrow(wide[i], argument) && i < argc) argument = argv[i];
    arguments.push_back(std::move(argument));
  }
  ::LocalFree(wide);
  return arguments;
}

void PrepareConsole() {
  ::SetConsoleOutputCP(CP_UTF8);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode))
    ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

namespace {
HANDLE stopEvent = nullptr;
std::atomic<int> stopSignal{0};

BOOL WINAPI HoldConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      stopSignal.store(SIGINT);
      break;
    case CTRL_BREAK_EVENT:
      stopSignal.store(SIGBREAK);
      break;
    default:
      return FALSE;
  }
  ::SetEvent(stopEvent);
  return TRUE;
}
}  // namespace

void HoldStopSignals() {
  // Made once and kept for the rest of the program: the handler may run at any time after.
  if (stopEvent == nullptr) stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(HoldConsoleEvent, TRUE);
}

int WaitForStopSignal(std::chrono::milliseconds wait) {
  if (stopEvent == nullptr ||
      ::WaitForSingleObject(stopEvent, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0)
    return 0;
  return stopSignal.load();
}

void WatchForInterrupt() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool InterruptRequested() { return interrupted.load(); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform
