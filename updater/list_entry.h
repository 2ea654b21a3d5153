#pragma once
// One value of the work list taken apart and checked before the pass acts on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ListEntry {
  std::string relativePath;  // as listed, "\" between folders
  std::string checksumText;  // compared with the local file's checksum text as it stands
  uint32_t checksum = 0;
  uint32_t archiveSize = 0;  // only ever the file gauge's maximum
};

// Digits only, at most 4294967295; false for anything else (sign, blank, empty text).
bool ParseDecimalU32(std::string_view text, uint32_t& value);

// path|checksum|size|flag. Empty when the value does not have exactly these four fields, the
// checksum or size is no decimal in range, or the path could leave the base folder.
std::optional<ListEntry> ParseListEntry(std::string_view value);

// True when the entry would write, at the top of the base folder, a file or folder by a name the
// updater keeps for its own files (updaterNames: the names its program goes by). Such an entry is
// refused whatever its flag: followed, it could replace the updater past its signature check or
// rewrite its settings. The same names deeper down are ordinary files.
bool NamesUpdaterOwnFile(const ListEntry& entry, const std::vector<std::string>& updaterNames);
