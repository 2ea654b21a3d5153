#pragma once
// Letter case as file systems, the profile functions and the update list see it: the 26 ASCII
// letters fold, every other byte stays as it is. std::tolower would ask the process's locale,
// which a toolkit sets to the user's; there "I" need not fold to "i", and bytes of UTF-8 names
// could change. It sits at the bottom of the house, beside the system services, so that they
// and every engine above them fold alike.
#include <string>
#include <string_view>

namespace platform {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace platform
