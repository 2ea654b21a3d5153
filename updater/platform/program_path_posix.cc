#include <unistd.h>

#include <cerrno>

#include "common/platform/file.h"
#include "updater/platform/platform.h"

namespace platform {

std::string OwnProgramPath() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) ThrowErrno(errno, "/proc/self/exe");
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
