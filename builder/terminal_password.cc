#include "builder/terminal_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

std::string AskPasswordOnTerminal(const std::string& prompt) {
  // The terminal itself, not stdin: the build's input may be a pipe, and the password must never
  // come from one by accident.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("there is no terminal to ask for the password on");
  termios saved{};
  const bool haveModes = ::tcgetattr(fd, &saved) == 0;
  if (haveModes) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt.data(), prompt.size());
  std::string password;
  bool interrupted = false;
  for (;;) {
    char c = 0;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      interrupted = true;
      break;
    }
    if (got <= 0 || c == '\n') break;
    if (c != '\r') password += c;
  }
  if (haveModes) ::tcsetattr(fd, TCSAFLUSH, &saved);
  if (interrupted) (void)!::write(fd, "\n", 1);
  ::close(fd);
  if (interrupted) throw std::runtime_error("no password was given");
  return password;
}
