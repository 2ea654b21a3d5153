#pragma once
// UTF-8 inside, wide strings at the Windows calls: the two conversions every Windows service
// of the platform layer goes through. Text that is no valid UTF-8 (or UTF-16) is refused with
// illegal_byte_sequence rather than changed into some other name.
#include <string>
#include <system_error>

namespace platform {

std::error_code Widen(const std::string& utf8, std::wstring& wide);
std::error_code Narrow(const std::wstring& wide, std::string& utf8);
// For text that is only shown (captions, labels, pages): "?" in place of text that is no
// UTF-8, since a window cannot refuse to draw.
std::wstring WideOf(const std::string& utf8);

}  // namespace platform
