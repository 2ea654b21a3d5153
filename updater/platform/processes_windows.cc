// Processes on Windows: started with CreateProcessW, a batch file through the command
// interpreter.
#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "common/platform/ascii.h"
#include "common/platform/file.h"
#include "common/platform/text_windows.h"
#include "updater/platform/platform.h"

namespace platform {

namespace {

[[noreturn]] void ThrowLastError(const std::string& what) {
  ThrowSystemError(std::error_code(static_cast<int>(::GetLastError()), std::system_category()),
                   what);
}

bool IsFile(const std::string& path) {
  PathInfo info;
  return !QueryPath(path, info) && info.kind == PathKind::kFile;
}

// The name's ending from its last dot on, in lower case; "" when it has none.
std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : AsciiLower(name.substr(dot));
}

std::wstring WideOrThrow(const std::string& text) {
  std::wstring wide;
  if (std::error_code error = Widen(text, wide)) ThrowSystemError(error, text);
  return wide;
}

// One argument as CommandLineToArgvW (and every program built with the usual C runtime) reads
// it back: quoted when it holds a blank or a quote, backslashes doubled only before a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring Interpreter() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return std::wstring(buffer, n);
  const UINT m = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (m == 0 || m >= MAX_PATH) return L"cmd.exe";
  return std::wstring(buffer, m) + L"\\cmd.exe";
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // A process we may not open exists all the same.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

std::string FindProgramInPath(const std::string& program) {
  std::wstring name;
  if (Widen(program, name)) return std::string();
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::SearchPathW(nullptr, name.c_str(), nullptr, static_cast<DWORD>(found.size()),
                                  found.data(), nullptr);
    if (n == 0) return std::string();
    if (n < found.size()) {
      found.resize(n);
      break;
    }
    found.resize(n);
  }
  std::string path;
  if (Narrow(found, path) || !IsFile(path)) return std::string();
  return path;
}

std::vector<std::string> CommandForProgram(const std::string& path) {
  if (!IsFile(path)) throw std::runtime_error("The program \"" + path + "\" was not found");
  std::string ext = LowerExtension(path);
  if (ext == ".exe" || ext == ".com") return {path};
  if (ext == ".bat" || ext == ".cmd") {
    std::string interpreter;
    if (Narrow(Interpreter(), interpreter))
      throw std::runtime_error("The command interpreter cannot be named");
    // No AutoRun commands of the user's; the rest of the line is the script.
    return {interpreter, "/d", "/s", "/c", path};
  }
  throw std::runtime_error("\"" + path + "\" is not a program");
}

int StartDetached(const std::vector<std::string>& command, const std::string& folder) {
  if (command.empty())
    ThrowSystemError(std::make_error_code(std::errc::invalid_argument), "empty command");
  std::wstring program = WideOrThrow(command[0]);
  std::wstring line = QuoteArgument(program);
  const size_t slash = command[0].find_last_of("\\/:");
  const bool interpreter =
      AsciiLower(command[0].substr(slash == std::string::npos ? 0 : slash + 1)) == "cmd.exe";
  size_t i = 1;
  for (; i < command.size(); ++i) {
    std::wstring arg = WideOrThrow(command[i]);
    line += L' ';
    if (interpreter && AsciiLower(command[i]) == "/c" && i + 1 < command.size()) {
      // The interpreter reads what follows /c itself, not as CommandLineToArgvW would: with /s
      // it drops the outermost pair of quotes and runs the rest, so each part is quoted plainly
      // (no name Windows allows holds a quote) and the whole once more.
      line += L"/c \"";
      for (size_t j = i + 1; j < command.size(); ++j) {
        if (j > i + 1) line += L' ';
        line += L'"' + WideOrThrow(command[j]) + L'"';
      }
      line += L'"';
      break;
    }
    line += QuoteArgument(arg);
  }
  std::wstring where = WideOrThrow(folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_RESTORE;
  PROCESS_INFORMATION info{};
  // No console window of its own for a console program (the command interpreter runs the
  // replacement script unseen); a group of its own, so no Ctrl+C of ours reaches it; none of
  // our handles.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        where.c_str(), &startup, &info))
    ThrowLastError(command[0]);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(info.dwProcessId);
}

void MakeExecutable(const std::string& path) {
  PathInfo info;
  if (std::error_code error = QueryPath(path, info)) ThrowSystemError(error, path);
}

}  // namespace platform
