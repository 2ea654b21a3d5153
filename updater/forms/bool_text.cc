#include "updater/forms/bool_text.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "common/platform/ascii.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether text is a number and, if so, whether it is non-zero. Zero-ness is decided by the
// digits before the exponent, so no value is lost to floating-point range.
std::optional<bool> NumberIsNonZero(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool anyDigit = false;
  bool nonZero = false;
  while (i < text.size() && IsDigit(text[i])) {
    anyDigit = true;
    nonZero = nonZero || text[i] != '0';
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      anyDigit = true;
      nonZero = nonZero || text[i] != '0';
      ++i;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponentStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponentStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return nonZero;
}

}  // namespace

bool BoolFromText(std::string_view key, std::string_view text) {
  if (std::optional<bool> number = NumberIsNonZero(text)) return *number;
  if (platform::EqualsIgnoringAsciiCase(text, "true")) return true;
  if (platform::EqualsIgnoringAsciiCase(text, "false")) return false;
  throw std::invalid_argument("Option " + std::string(key) + ": \"" + std::string(text) +
                              "\" is neither true nor false");
}
