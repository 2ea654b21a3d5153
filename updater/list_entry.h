#pragma once
// What the updater refuses of a list entry beyond its format (common/list_lines.h).
#include <string>
#include <vector>

#include "common/list_lines.h"

// True when the entry would write, at the top of the base folder, a file or folder by a name the
// updater keeps for its own files (updaterNames: the names its program goes by). Such an entry is
// refused whatever its flag: followed, it could replace the updater past its signature check or
// rewrite its settings. The same names deeper down are ordinary files.
bool NamesUpdaterOwnFile(const ListEntry& entry, const std::vector<std::string>& updaterNames);
