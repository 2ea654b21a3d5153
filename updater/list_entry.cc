#include "updater/list_entry.h"

#include <string_view>

#include "common/own_names.h"

bool NamesUpdaterOwnFile(const ListEntry& entry, const std::vector<std::string>& updaterNames) {
  // The first segment is what the entry creates at the top: the file itself, or the folder it
  // lies in.
  std::string_view path = entry.relativePath;
  return IsUpdaterOwnName(path.substr(0, path.find_first_of("\\/")), updaterNames);
}
