#include "builder/list_names.h"

#include <cstdio>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string NameRefusal(std::string_view name) {
  if (name.find('|') != std::string_view::npos) return "holds \"|\", the list's field separator";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "holds a line break";
  if (name.find('\\') != std::string_view::npos)
    return "holds \"\\\", which the list reads as a folder separator";
  if (!name.empty() && (IsBlank(name.front()) || IsBlank(name.back())))
    return "begins or ends with a blank, which the list loses";
  return {};
}

std::string PrintablePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}
