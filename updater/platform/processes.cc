#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/atomic_file.h"
#include "common/paths.h"
#include "updater/platform/platform.h"

extern char** environ;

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
    if (folder.empty()) folder = ".";
    std::string candidate = JoinPath(folder, program);
    if (FileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

namespace {

std::string LowerExtension(const std::string& path) {
  std::string name = FileNamePart(path);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::vector<std::string> CommandForProgram(const std::string& path) {
  if (!FileExists(path)) throw std::runtime_error("The program \"" + path + "\" was not found");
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
  if (command.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty command");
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
  if (rc != 0) throw std::system_error(rc, std::generic_category(), command[0]);
  return static_cast<int>(pid);
}

void MakeExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  mode_t mode = st.st_mode & 07777;
  mode |= (mode & 0444) >> 2;
  if (::chmod(path.c_str(), mode) != 0)
    throw std::system_error(errno, std::generic_category(), path);
}
