#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "updater/platform/platform.h"

std::string CurrentFolder() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
    if (errno != ERANGE) throw std::system_error(errno, std::generic_category(), "getcwd");
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  if (buffer == "/") buffer.clear();
  return buffer;
}

void ChangeCurrentFolder(const std::string& folder) {
  if (::chdir(folder.c_str()) != 0) throw std::system_error(errno, std::generic_category(), folder);
}
