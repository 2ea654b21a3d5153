#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "common/platform/console.h"

namespace platform {

namespace {
volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }
}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void WriteText(std::FILE* stream, const std::string& utf8) {
  std::fputs(utf8.c_str(), stream);
  std::fflush(stream);
}

void WatchForInterrupt() {
  // Without SA_RESTART, so a read waiting on the terminal (a password prompt) ends as well.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool InterruptRequested() { return interrupted != 0; }

namespace {
// No stop: it only ends a wait. Held with the stop signals, so no thread ever acts on it.
int WakeSignal() { return SIGRTMIN + 2; }

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, WakeSignal());
  return signals;
}
}  // namespace

void HoldStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int WaitForStopSignal(std::chrono::milliseconds wait) {
  const sigset_t signals = StopSignals();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
  const int sig = ::sigtimedwait(&signals, nullptr, &timeout);
  return sig > 0 && sig != WakeSignal() ? sig : 0;
}

void WakeStopSignalWait() {
  // Sent to the process, it stays pending until a wait takes it: a wake before the wait is kept.
  ::kill(::getpid(), WakeSignal());
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string AskPasswordOnTerminal(const std::string& prompt) {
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
  bool brokenOff = false;
  for (;;) {
    char c = 0;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      brokenOff = true;
      break;
    }
    if (got <= 0 || c == '\n') break;
    if (c != '\r') password += c;
  }
  if (haveModes) ::tcsetattr(fd, TCSAFLUSH, &saved);
  if (brokenOff) (void)!::write(fd, "\n", 1);
  ::close(fd);
  if (brokenOff) throw std::runtime_error("no password was given");
  return password;
}

}  // namespace platform
