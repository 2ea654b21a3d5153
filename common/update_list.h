#pragma once
// The update list updates.lst: the text helpers around its values, the reader that queues
// entries for a pass, and the writer the builder uses. The lines that describe a file are
// formatted and parsed in list_lines.h.
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Splits at every delimiter character, last field first; empty fields are dropped.
std::vector<std::string> SplitFromEnd(std::string_view value, std::string_view delimiters);

// Replaces every occurrence of pattern, left to right, never overlapping; an empty pattern
// returns the source unchanged.
std::string ReplaceAllText(std::string_view source, std::string_view pattern,
                           std::string_view replacement);

// The largest list the updater takes: far beyond any client's, small enough to read whole.
inline constexpr int64_t kMaxListBytes = int64_t{64} << 20;

// What a reading of the list found.
enum class ListReading {
  kRead,      // a list: a [files] section whose fcount is a number from 0 to 2147483647
  kMissing,   // no list file
  kUnusable,  // something else: a web page, a damaged list, a file over kMaxListBytes
  kStopped,   // the stop request came first
};

// Mode 1 appends the [files] values ending in "c", mode 2 those ending in "n", in key order
// F1..F<fcount>; any other mode queues nothing. Only a list that reads as kRead queues
// anything. The list is read as IniFile reads it, in time and memory in proportion to its size.
ListReading QueueListEntries(int mode, const std::string& listPath,
                             std::vector<std::string>& workList, std::stop_token stop = {});

// One value of the list (IAM, Server, ModifyHost) as IniFile would read it, at the same cost as
// QueueListEntries; the default when the list is missing or unusable or lacks the key.
std::string ReadListString(const std::string& listPath, std::string_view section,
                           std::string_view key, std::string_view defaultValue);

// The writer opens, writes and closes the file for every group of lines, so a run that stops
// leaves a list whose lines are all complete. Lines end with CR LF. Failures throw
// std::system_error carrying the platform's text. Appending needs the file that CreateListFile
// made, and a line holding CR or LF is refused before anything of its group is written.
void CreateListFile(const std::string& path, std::string_view firstLine);
void AppendListLines(const std::string& path, const std::vector<std::string>& lines);
