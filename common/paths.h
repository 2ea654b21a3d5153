#pragma once
// Paths: the update list names files with "\" between folders on every system. A local path is
// always built by JoinPath, the one place that turns the list's separator into ours.
#include <string>
#include <string_view>

// folder + relative, with every "\" of relative turned into "/" and one "/" between, none
// added when folder already ends with a separator of this system ("/", on Windows "\" too).
// An empty folder gives the relative part alone.
std::string JoinPath(std::string_view folder, std::string_view relative);

// The part after the last "/" (and, for list paths, the last "\").
std::string FileNamePart(std::string_view path);
// Everything up to the last "/" (or, on Windows, "\"), without it ("/" for a file in the root);
// "" when there is none.
std::string FolderPart(std::string_view path);

// Why the update package cannot carry this file or folder name; empty when it can. One rule for
// both programs: the builder refuses such a name before it writes anything, and the updater
// refuses a list path with such a segment, so nothing the builder publishes fails at every
// player's run, and no name means one file here and another on Windows. The list is INI text
// with "|" between fields and "\" between folders, read back with blanks trimmed; ":" names a
// drive or a stream on Windows; a control character could split a line or hide part of a name;
// Windows drops a dot or a blank at the end of a name and opens a device for CON, PRN, AUX, NUL,
// COM0 to COM9 and LPT0 to LPT9 (in any letter case, also with an extension: "nul.txt").
std::string PackageNameRefusal(std::string_view name);

// True when a relative path taken from outside input (a list entry) may be joined to our base
// folder: separators are "\" or "/", and every segment between them (so none is empty, there is
// no leading separator) is a name PackageNameRefusal accepts: no "." or "..", no drive letter or
// ":", no control character, no device name, no dot or blank at the end.
bool IsSafeRelativePath(std::string_view relative);

// True for a plain file name: non-empty, no separator, not "." or "..", no ":" and no control
// character, and none of the names Windows turns into something else (a device name, a dot or a
// blank at the end).
bool IsPlainFileName(std::string_view name);
