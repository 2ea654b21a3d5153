#pragma once
// The one reader and writer of INI text, with the semantics of the Windows private-profile
// functions that our files were first written for: section and key names match without regard
// to letter case, a value is the text after the first "=" with blanks trimmed and then one pair
// of matching outer quotes ("..." or '...') dropped, a missing key gives the caller's default,
// and a write touches only the line it changes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Reads and parses the file once. A missing or unreadable file reads as empty; one that is
  // there but could not be read is never written over.
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  bool KeyExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // "0x"/"0X" followed by hex digits when the text is longer than two characters, "$" followed
  // by hex digits, or a signed decimal; anything else (the empty text too) gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // Section names, and the key names of one section, as written in the file, each name once (its
  // first occurrence), in file order. Only the first of several same-named sections counts.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;

  // Each write replaces the key's line by key=value (the key as the file spells it), or adds the
  // key at the end of its section, or adds the section with the key at the end of the file, and
  // rewrites the file in one step. Every other line stays as it was. A failure throws
  // IniWriteError("Unable to write to <path>"), and so does a name or value that would read back as
  // something else (a line break in any of them, an empty or blank-edged name, "]" in the section,
  // "=" in the key, a key that begins with ";" or
  // "["). A read-only file or folder fails even where the system would let us replace it.
  // DeleteKey removes every line of the key in its section; an absent key is no error.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;       // the line as it stood, without its line end
    std::string end;        // its own line end: "\r\n", "\n", or "" for a last line without one
    std::string key;        // lower-cased key, empty for section headers, comments, blanks
    size_t valueStart = 0;  // where the value a read gives begins in text (key lines only)
    size_t valueEnd = 0;    // where it ends (key lines only)
    bool header = false;    // a "[name]" line
  };
  const Line* Find(std::string_view section, std::string_view key) const;
  // Classifies every line and rebuilds the look-up tables; lines keep their text.
  void Index();
  // Writes lines to the file in one step and, only when that worked, makes them ours.
  void Save(std::vector<Line> lines);

  std::string path_;
  std::string lineEnd_ = "\r\n";  // for the lines we add
  bool unreadable_ = false;       // the file exists but could not be read: never overwrite it
  std::vector<Line> lines_;
  // "section\nkey" (lower-cased) -> its first line; lower-cased section -> its first header.
  std::unordered_map<std::string, size_t> keys_;
  std::unordered_map<std::string, size_t> sections_;
};

// Parses a decimal, "$hex" or "0xhex" text as the integer reads above do; false when it is none.
bool ParseIniInteger(std::string_view text, int32_t& value);

// How one line (without its line end) reads: a "[name]" header, a key line, or neither (blank,
// comment, anything else). Views point into text. Every reader of INI text goes through this,
// so they all agree on what a file says.
struct IniLine {
  enum Kind { kOther, kHeader, kKey };
  Kind kind = kOther;
  std::string_view name;   // the section or key name, trimmed
  std::string_view value;  // key lines: the value a read gives
};
IniLine ParseIniLine(std::string_view text, bool firstLine);
// The line of content that begins at pos, without its line end (LF, or CR LF), which goes to
// end ("" for a last line without one); pos moves to the next line.
std::string_view NextIniLine(std::string_view content, size_t& pos, std::string_view& end);
