#include <string>

#include "updater/download.h"

namespace {
const char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void AppendEncoded(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}
}  // namespace

// List paths are file names, not URL text: a blank, "#", "?" or "%" in a name must reach the
// server as part of the name. Only the separators become "/".
std::string EncodeListPathForUrl(const std::string& relativePath) {
  std::string out;
  out.reserve(relativePath.size());
  for (char ch : relativePath) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '/') {
      out += '/';
    } else if (IsUnreserved(c)) {
      out += ch;
    } else {
      AppendEncoded(out, c);
    }
  }
  return out;
}

// An operator types the folder as the file system names it ("sub dir", letters of any
// language); such bytes are no part of an address as sent. What is already an address (its
// "/", "?", "%XX") stays as it is.
std::string EncodeUrlPrefix(const std::string& url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    bool escaped =
        c == '%' && i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2]);
    if (c <= 0x20 || c >= 0x7F || (c == '%' && !escaped))
      AppendEncoded(out, c);
    else
      out += url[i];
  }
  return out;
}
