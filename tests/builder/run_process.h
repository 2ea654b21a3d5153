#pragma once
// Runs a program in a given folder and collects its exit code and output, for tests that treat
// a program (ours or a peer such as unzip) as a black box.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline std::string SlurpFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef _WIN32

// One argument of a command line as CommandLineToArgvW and the C runtime read it back.
inline std::wstring QuotedArgument(const std::string& utf8) {
  const std::wstring arg = std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only in front of a quote, which they would otherwise escape.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// What a program writes in text mode ends its lines with CR LF; the tests compare lines.
inline std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// What was written to a file through handle, from its start.
inline std::string ReadBack(HANDLE file) {
  std::string text;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return text;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::filesystem::path& folder) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(std::random_device()());
  const std::filesystem::path outName = temp / ("ost-proc-out-" + tag);
  const std::filesystem::path errName = temp / ("ost-proc-err-" + tag);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The output files go when the last handle to them closes: under Wine a program the child
  // starts detached may hold the child's standard handles for a while after the child ended.
  auto open = [&](const std::wstring& name, DWORD access, DWORD disposition, DWORD flags) {
    return ::CreateFileW(name.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  };
  HANDLE in = open(L"NUL", GENERIC_READ, OPEN_EXISTING, 0);
  HANDLE out = open(outName.wstring(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                    FILE_FLAG_DELETE_ON_CLOSE);
  HANDLE err = open(errName.wstring(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                    FILE_FLAG_DELETE_ON_CLOSE);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open the output files");
  std::wstring commandLine;
  for (const std::string& a : argv)
    commandLine += (commandLine.empty() ? L"" : L" ") + QuotedArgument(a);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  ProcessResult result;
  // Without a console, as a build started by a script or a service: a program that would ask the
  // operator something must find no one to ask rather than wait on the terminal the tests run in.
  if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                       nullptr, folder.wstring().c_str(), &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  result.out = WithoutCarriageReturns(ReadBack(out));
  result.err = WithoutCarriageReturns(ReadBack(err));
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  return result;
}

#else

// inChild, when given, runs in the child just before the program starts (to set a resource
// limit, for instance); it must only make system calls.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::filesystem::path& folder,
                                const std::function<void()>& inChild = {}) {
  char outName[] = "/tmp/ost-proc-out-XXXXXX";
  char errName[] = "/tmp/ost-proc-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (inChild) inChild();
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(outFd);
  ::close(errFd);
  ProcessResult result;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  result.out = SlurpFile(outName);
  result.err = SlurpFile(errName);
  ::unlink(outName);
  ::unlink(errName);
  return result;
}

#endif

// The program lies in the build tree beside this test's folder: <build>/tests/this_test and
// <build>/builder/dravimont-cli.
inline std::string DravimontCliPath() {
#ifdef _WIN32
  // Under Wine the build folder's Linux path means nothing; the test's own path does.
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return Utf8Of(std::filesystem::path(self).parent_path().parent_path() / "builder" /
                "dravimont-cli.exe");
#else
  const char* dir = std::getenv("OST_BINARY_DIR");
  if (dir != nullptr) return std::string(dir) + "/builder/dravimont-cli";
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "builder" /
          "dravimont-cli")
      .string();
#endif
}
