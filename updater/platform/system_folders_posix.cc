// The system folders on a POSIX desktop: the hosts file in /etc, the desktop as XDG names it.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "updater/platform/platform.h"

extern char** environ;

namespace platform {

std::string SystemHostsFolder() { return "/etc"; }

namespace {

std::string HomeFolder() {
  if (const char* home = ::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return std::string();
}

// The first line xdg-user-dir prints, "" when it is not installed or fails. The user may have
// renamed the desktop (a translated name, say), and only that tool reads its configuration.
std::string AskXdgUserDir() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char name[] = "xdg-user-dir";
  char which[] = "DESKTOP";
  char* argv[] = {name, which, nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[512];
    for (;;) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  if (rc != 0) return std::string();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
  size_t end = out.find('\n');
  if (end != std::string::npos) out.resize(end);
  return out;
}

}  // namespace

std::string DesktopFolder() {
  std::string folder = AskXdgUserDir();
  // The tool echoes $HOME/Desktop when nothing is configured; a relative or empty answer means
  // it did not know either.
  if (!folder.empty() && folder.front() == '/') return folder;
  std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return home.ends_with('/') ? home + "Desktop" : home + "/Desktop";
}

}  // namespace platform
