#include "updater/list_entry.h"

#include <vector>

#include "common/own_names.h"
#include "common/paths.h"
#include "common/update_list.h"

bool ParseDecimalU32(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

std::optional<ListEntry> ParseListEntry(std::string_view value) {
  // SplitFromEnd drops empty fields, so a path holding "|" or a missing field shows up as a
  // field count other than four; either way the fields could not be told apart safely.
  std::vector<std::string> parts = SplitFromEnd(value, "|");
  if (parts.size() != 4) return std::nullopt;
  ListEntry e;
  if (!ParseDecimalU32(parts[1], e.archiveSize)) return std::nullopt;
  if (!ParseDecimalU32(parts[2], e.checksum)) return std::nullopt;
  if (!IsSafeRelativePath(parts[3])) return std::nullopt;
  e.checksumText = parts[2];
  e.relativePath = parts[3];
  return e;
}

bool NamesUpdaterOwnFile(const ListEntry& entry, const std::vector<std::string>& updaterNames) {
  // The first segment is what the entry creates at the top: the file itself, or the folder it
  // lies in.
  std::string_view path = entry.relativePath;
  return IsUpdaterOwnName(path.substr(0, path.find_first_of("\\/")), updaterNames);
}
