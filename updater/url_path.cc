#include <string>

#include "updater/download.h"

namespace {
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
}  // namespace

// List paths are file names, not URL text: a blank, "#", "?" or "%" in a name must reach the
// server as part of the name. Only the separators become "/".
std::string EncodeListPathForUrl(const std::string& relativePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(relativePath.size());
  for (char ch : relativePath) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '/') {
      out += '/';
    } else if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}
