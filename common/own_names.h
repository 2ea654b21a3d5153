#pragma once
// The names the updater keeps for its own files at the top of the client folder. The updater
// refuses a list entry that would write one of them, and the builder never lists a file by such
// a name, so a list can never rewrite the updater, its settings or its replacement script.
#include <string>
#include <string_view>
#include <vector>

// True when name, a file or folder name at the top of the client folder, is one of the
// updater's own: a program name from updaterNames, the updater's settings, the update list, the
// replacement script, what the self-update fetches and stages beside a program name, or a file
// any of these is written through before it is renamed into place. Letter case does not count,
// nor do dots and blanks at the end or a stream named after a ":": on Windows all of these
// spellings open the same file.
bool IsUpdaterOwnName(std::string_view name, const std::vector<std::string>& updaterNames);
