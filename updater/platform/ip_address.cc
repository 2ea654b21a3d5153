// The same socket functions on both systems; only their headers differ.
#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include "updater/platform/platform.h"

namespace platform {

bool CanonicalIpAddress(std::string_view text, std::string& canonical) {
  // The parser stops at a NUL: whatever followed one would pass unseen.
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  const std::string value(text);
  unsigned char bytes[16];
  char buffer[INET6_ADDRSTRLEN];
  for (int family : {AF_INET, AF_INET6}) {
    if (::inet_pton(family, value.c_str(), bytes) == 1 &&
        ::inet_ntop(family, bytes, buffer, sizeof buffer) != nullptr) {
      canonical = buffer;
      return true;
    }
  }
  return false;
}

}  // namespace platform
