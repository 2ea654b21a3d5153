#pragma once
// Paths: the update list names files with "\" between folders on every system. A local path is
// always built by JoinPath, the one place that turns the list's separator into ours.
#include <string>
#include <string_view>

// folder + relative, with every "\" of relative turned into "/" and exactly one "/" between.
// An empty folder gives the relative part alone.
std::string JoinPath(std::string_view folder, std::string_view relative);

// The part after the last "/" (and, for list paths, the last "\").
std::string FileNamePart(std::string_view path);
// Everything up to the last "/" (or, on Windows, "\"), without it ("/" for a file in the root);
// "" when there is none.
std::string FolderPart(std::string_view path);

// True when a relative path taken from outside input (a list entry) may be joined to our base
// folder: not absolute, no leading separator, no drive letter or ":", no "." / ".." / empty
// segment, no control character. Separators are "\" or "/".
bool IsSafeRelativePath(std::string_view relative);

// True for a plain file name: non-empty, no separator, not "." or "..", no ":" and no control
// character.
bool IsPlainFileName(std::string_view name);
