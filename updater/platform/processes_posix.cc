// Processes on a POSIX system: started with posix_spawn in a session of their own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/platform/ascii.h"
#include "common/platform/file.h"
#include "updater/platform/platform.h"

extern char** environ;

namespace platform {

namespace {

bool IsFile(const std::string& path) {
  PathInfo info;
  return !QueryPath(path, info) && info.kind == PathKind::kFile;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The name's ending from its last dot on, in lower case; "" when it has none.
std::string LowerExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : AsciiLower(name.substr(dot));
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string FindProgramInPath(const std::string& program) {
  const char* path = ::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    if (folder.empty()) folder.push_back('.');  // an empty entry names the current folder
    std::string candidate = InFolder(folder, program);
    if (IsFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

std::vector<std::string> CommandForProgram(const std::string& path) {
  if (!IsFile(path)) throw std::runtime_error("The program \"" + path + "\" was not found");
  std::string ext = LowerExtension(path);
  if (ext == ".exe" || ext == ".bat" || ext == ".com") {
    std::string wine = FindProgramInPath("wine");
    if (wine.empty())
      throw std::runtime_error("\"" + path +
                               "\" is a Windows program and needs wine, which is not installed");
    return {wine, path};
  }
  if (ext == ".sh") {
    if (::access(path.c_str(), R_OK) != 0)
      throw std::runtime_error("The script \"" + path + "\" cannot be read");
    return {"/bin/sh", path};
  }
  if (::access(path.c_str(), X_OK) != 0)
    throw std::runtime_error("The program \"" + path + "\" is not executable");
  return {path};
}

int StartDetached(const std::vector<std::string>& command, const std::string& folder) {
  if (command.empty()) ThrowErrno(EINVAL, "empty command");
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Sockets and files of ours that lack close-on-exec must not live on in the game.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: the child outlives us and no terminal signal of ours reaches it.
  short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Signals we ignore (a toolkit ignores SIGPIPE, say) would stay ignored in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  pid_t pid = -1;
  int rc = command[0].find('/') != std::string::npos
               ? ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ)
               : ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) ThrowErrno(rc, command[0]);
  return static_cast<int>(pid);
}

void MakeExecutable(const std::string& path) {
  PathInfo info;
  if (std::error_code error = QueryPath(path, info)) ThrowSystemError(error, path);
  uint32_t permissions = info.permissions | ((info.permissions & 0444) >> 2);
  if (std::error_code error = ChangePermissions(path, permissions)) ThrowSystemError(error, path);
}

}  // namespace platform
