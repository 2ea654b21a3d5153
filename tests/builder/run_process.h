#pragma once
// Runs a program in a given folder and collects its exit code and output, for tests that treat
// a program (ours or a peer such as unzip) as a black box.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
