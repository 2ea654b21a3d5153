#pragma once
// The one reader and writer of INI text, with the semantics of the Windows private-profile
// functions that our files were first written for (tests/windows/ini_profile_test.cc holds the
// two side by side). A line ends at LF, CR LF or a lone CR. Blanks (space, TAB, VT, FF and the
// old end-of-file mark ^Z) around a line, a name and a value do not count. "[name]" (up to the
// last "]" of the line) begins a section; lines above the first one belong to none. Every other
// line that is not blank is a key line: the key is the text before the first "=" and the value
// the text after it, with one pair of matching outer quotes ("..." or '...') dropped. A line
// without "=" is a key without a value, and a comment (";...") is a key nobody asks for.
// Section and key names match without regard to ASCII letter case; only the first section of a
// name and the first line of a key in it count, and a key without a value reads as missing.
// A write touches only the line it changes.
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
  // Section names as written in the file, in file order, every header once per occurrence (but
  // "[]"); and the keys with a value of one section's first occurrence, in the same way (but
  // comments and empty names). The section is named exactly, blanks included.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;

  // Each write replaces the key's first line by key=value (the key as the file spells it, the
  // value without its leading blanks), or adds the key after the last line of its section, or
  // adds the section with the key at the end of the file, and rewrites the file in one step.
  // Every other line stays as it was, and a write that would change nothing writes nothing.
  // A failure throws IniWriteError("Unable to write to <path>"), and so does a name or value that
  // would read back as something else (a line break in any of them, an empty or blank-edged
  // name, "]" in the section, "=" in the key, a key that begins with ";" or "["). A read-only
  // file or folder fails even where the system would let us replace it. DeleteKey removes the
  // key's first line in the first section of that name that has one (a second line then takes
  // its place, as with the system); an absent key is no error.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;  // the line as it stood, without its line end
    std::string end;   // its own line end: "\r\n", "\n", "\r", or "" for a last line without one
    std::string key;   // lower-cased key name (key lines only)
    size_t valueStart = 0;  // where the value a read gives begins in text (key lines only)
    size_t valueEnd = 0;    // where it ends (key lines only)
    enum Kind { kBlank, kHeader, kKey } kind = kBlank;
    bool hasValue = false;  // a key line with "="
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

// How one line (without its line end) reads: a "[name]" header, a key line, or neither (a blank
// line). Views point into text. Every reader of INI text goes through this, so they all agree on
// what a file says.
struct IniLine {
  enum Kind { kOther, kHeader, kKey };
  Kind kind = kOther;
  std::string_view name;   // the section or key name, trimmed; a key's may be empty ("=x")
  std::string_view value;  // key lines: the value a read gives
  bool hasValue = false;   // key lines: there is a "="; without one the key reads as missing and
                           // hides any later line of its name
};
IniLine ParseIniLine(std::string_view text, bool firstLine);
// The line of content that begins at pos, without its line end (LF, CR LF, or a lone CR), which
// goes to end ("" for a last line without one); pos moves to the next line.
std::string_view NextIniLine(std::string_view content, size_t& pos, std::string_view& end);
