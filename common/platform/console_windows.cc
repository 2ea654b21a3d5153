#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <io.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "common/platform/console.h"
#include "common/platform/text_windows.h"

namespace platform {

namespace {
std::atomic<bool> interrupted{false};
// The console input a password prompt is reading from, while it reads.
std::atomic<HANDLE> promptInput{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupted.store(true);
      // Windows ends a console read at Ctrl+C by itself; Wine leaves it waiting for the line.
      if (HANDLE input = promptInput.load()) ::CancelIoEx(input, nullptr);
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

void WriteText(std::FILE* stream, const std::string& utf8) {
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  DWORD mode = 0;
  std::wstring wide;
  if (handle != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) &&
      !Widen(utf8, wide)) {
    std::fflush(stream);  // whatever the C runtime still holds goes first
    DWORD written = 0;
    // Refused (a console that takes no wide text): the bytes below, rather than nothing.
    if (::WriteConsoleW(reinterpret_cast<HANDLE>(handle), wide.data(),
                        static_cast<DWORD>(wide.size()), &written, nullptr))
      return;
  }
  std::fputs(utf8.c_str(), stream);
  std::fflush(stream);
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
  // Taken once; an event set by WakeStopSignalWait alone carries none.
  return stopSignal.exchange(0);
}

void WakeStopSignalWait() {
  if (stopEvent != nullptr) ::SetEvent(stopEvent);
}

void WatchForInterrupt() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool InterruptRequested() { return interrupted.load(); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  std::wstring wideName;
  if (Widen(name, wideName)) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD size =
        ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0 is also the length of a variable that is set but empty.
    if (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (size < value.size()) {
      value.resize(size);
      break;
    }
    value.resize(size);  // the size asked for, its final zero included
  }
  std::string utf8;
  const bool text = !Narrow(value, utf8);
  ::SecureZeroMemory(value.data(), value.size() * sizeof(wchar_t));
  if (!text) return std::nullopt;
  return utf8;
}

namespace {

// The console's input and output, whatever the program's standard handles were redirected to.
class ConsoleHandles {
 public:
  ConsoleHandles()
      : in_(Open(L"CONIN$", GENERIC_READ | GENERIC_WRITE)),
        out_(Open(L"CONOUT$", GENERIC_READ | GENERIC_WRITE)) {}
  ~ConsoleHandles() {
    if (in_ != INVALID_HANDLE_VALUE) ::CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
  }
  ConsoleHandles(const ConsoleHandles&) = delete;
  ConsoleHandles& operator=(const ConsoleHandles&) = delete;
  bool Usable() const { return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE; }
  HANDLE in() const { return in_; }
  void Write(const std::wstring& text) const {
    DWORD written = 0;
    ::WriteConsoleW(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

 private:
  static HANDLE Open(const wchar_t* name, DWORD access) {
    return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  }
  HANDLE in_;
  HANDLE out_;
};

}  // namespace

std::string AskPasswordOnTerminal(const std::string& prompt) {
  ConsoleHandles console;
  DWORD saved = 0;
  if (!console.Usable() || !::GetConsoleMode(console.in(), &saved))
    throw std::runtime_error("there is no terminal to ask for the password on");
  // Line input with the console's own editing, nothing shown; Ctrl+C goes to the handler that
  // WatchForInterrupt() set and ends the read.
  ::SetConsoleMode(console.in(), (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                                     ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  std::wstring widePrompt;
  if (!Widen(prompt, widePrompt)) console.Write(widePrompt);
  std::wstring line;
  line.reserve(256);
  bool stopped = false;
  promptInput.store(console.in());
  for (;;) {
    wchar_t buffer[64];
    DWORD got = 0;
    // In line mode a read gives at least the line end; nothing at all is an interrupted read.
    if (InterruptRequested() || !::ReadConsoleW(console.in(), buffer, 64, &got, nullptr) ||
        got == 0 || InterruptRequested()) {
      stopped = true;
      break;
    }
    line.append(buffer, got);
    ::SecureZeroMemory(buffer, sizeof buffer);
    if (line.find_first_of(L"\r\n") != std::wstring::npos) break;
  }
  promptInput.store(nullptr);
  ::SetConsoleMode(console.in(), saved);
  // Echo was off for the line end too.
  console.Write(L"\r\n");
  line.resize(std::min(line.size(), line.find_first_of(L"\r\n")));
  std::string password;
  const bool text = !Narrow(line, password);
  ::SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  if (stopped) throw std::runtime_error("no password was given");
  if (!text) throw std::runtime_error("the password is not valid text");
  return password;
}

}  // namespace platform
