#pragma once
// The one reader and writer of INI text, with the semantics of the Windows private-profile
// functions that our files were first written for: section and key names match without regard
// to letter case, a value is the text after the first "=" with blanks trimmed, a missing key
// gives the caller's default, and a write touches only the line it changes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Reads and parses the file once. A missing or unreadable file reads as empty.
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  bool KeyExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // "0x"/"0X" followed by hex digits when the text is longer than two characters, "$" followed
  // by hex digits, or a signed decimal; anything else (the empty text too) gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;

  // Each write replaces the key's value, or adds the key at the end of its section, or adds the
  // section with the key at the end of the file, and rewrites the file in one step. Every other
  // line stays as it was. A failure throws IniWriteError("Unable to write to <path>").
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;       // the line as it stood, without its line end
    std::string section;    // lower-cased name of the section it belongs to ("" before any)
    std::string key;        // lower-cased key, empty for section headers, comments, blanks
    size_t valueStart = 0;  // where the trimmed value begins in text (key lines only)
  };
  const Line* Find(std::string_view section, std::string_view key) const;
  void Save();

  std::string path_;
  std::string lineEnd_ = "\r\n";
  std::vector<Line> lines_;
  bool endsWithLineEnd_ = true;
};

// Parses a decimal, "$hex" or "0xhex" text as the integer reads above do; false when it is none.
bool ParseIniInteger(std::string_view text, int32_t& value);
