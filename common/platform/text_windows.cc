#include "common/platform/text_windows.h"

#include <windows.h>

#include <cerrno>

namespace platform {

namespace {
std::error_code Refused() { return std::error_code(EILSEQ, std::generic_category()); }
}  // namespace

std::error_code Widen(const std::string& utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return {};
  if (utf8.size() > INT_MAX) return Refused();
  const int size = static_cast<int>(utf8.size());
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return Refused();
  wide.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return {};
}

std::error_code Narrow(const std::wstring& wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) return {};
  if (wide.size() > INT_MAX) return Refused();
  const int size = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0,
                                nullptr, nullptr);
  if (n <= 0) return Refused();
  utf8.resize(static_cast<size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), n, nullptr,
                        nullptr);
  return {};
}

std::wstring WideOf(const std::string& utf8) {
  std::wstring wide;
  if (Widen(utf8, wide)) return L"?";
  return wide;
}

}  // namespace platform
