#pragma once
// What a name and a size must be for the update list and an entry archive to carry them. The
// list is INI text with "|" between fields and "\" between folders, read back with blanks
// trimmed; an entry archive has 32-bit sizes.
#include <cstdint>
#include <string>
#include <string_view>

// Files at or above this size do not fit in an entry archive.
inline constexpr uint64_t kEntrySizeLimit = uint64_t{1} << 32;

// Why the list cannot carry this file or folder name; empty when it can.
std::string NameRefusal(std::string_view name);

// The path as one line of text: line breaks and other control characters shown as escapes, so
// a message that names an awkward file still reads as one line.
std::string PrintablePath(std::string_view path);
