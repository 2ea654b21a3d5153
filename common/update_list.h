#pragma once
// The update list updates.lst: the text helpers around its values, the reader that queues
// entries for a pass, and the writer the builder uses.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splits at every delimiter character, last field first; empty fields are dropped.
std::vector<std::string> SplitFromEnd(std::string_view value, std::string_view delimiters);

// Replaces every occurrence of pattern, left to right, never overlapping; an empty pattern
// returns the source unchanged.
std::string ReplaceAllText(std::string_view source, std::string_view pattern,
                           std::string_view replacement);

// Mode 1 appends the [files] values ending in "c", mode 2 those ending in "n", in key order
// F1..F<fcount>; any other mode queues nothing. A missing list queues nothing.
void QueueListEntries(int mode, const std::string& listPath, std::vector<std::string>& workList);

// Lines of the list as the builder writes them (without the line end).
std::string IamLine(std::string_view updaterName, uint32_t crc, uint64_t archiveSize);
std::string FileLine(int64_t number, std::string_view relativePath, uint32_t crc,
                     int64_t archiveSize);

// The writer opens, writes and closes the file for every group of lines, so a run that stops
// leaves a list whose lines are all complete. Lines end with CR LF. Failures throw
// std::system_error carrying the platform's text. Appending needs the file that CreateListFile
// made, and a line holding CR or LF is refused before anything of its group is written.
void CreateListFile(const std::string& path, std::string_view firstLine);
void AppendListLines(const std::string& path, const std::vector<std::string>& lines);
