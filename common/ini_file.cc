#include "common/ini_file.h"

#include <system_error>
#include <utility>

#include "common/atomic_file.h"
#include "common/paths.h"
#include "common/platform/ascii.h"
#include "common/platform/file.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// What the profile functions skip around lines, names and values. CR and LF end a line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

size_t SkipBlanks(std::string_view s, size_t pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  return pos;
}

size_t TrimEnd(std::string_view s, size_t start, size_t end) {
  while (end > start && IsBlank(s[end - 1])) --end;
  return end;
}

std::string_view Trim(std::string_view s) {
  size_t start = SkipBlanks(s, 0);
  return s.substr(start, TrimEnd(s, start, s.size()) - start);
}

// The profile functions hand out a value written as "text" or 'text' without its quotes, so a
// value can keep blanks at its edges; only a matching pair around the whole value counts.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

using platform::AsciiLower;

// Section names never hold a line break, so "\n" cannot make two different pairs look alike.
std::string KeyId(std::string_view section, std::string_view key) {
  std::string id = AsciiLower(section);
  id += '\n';
  id += AsciiLower(key);
  return id;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex texts name a bit pattern, so the top half of the 32-bit range reads as negative numbers.
bool ParseHex(std::string_view digits, int32_t& value) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool ParseDecimal(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A name that would read back as something else (a comment, a header, another key) is refused
// rather than written.
bool IsWritable(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || Trim(section) != section || HasLineBreak(section) ||
      section.find(']') != std::string_view::npos)
    return false;
  if (key.empty() || Trim(key) != key || HasLineBreak(key) ||
      key.find('=') != std::string_view::npos || key[0] == ';' || key[0] == '[')
    return false;
  return !HasLineBreak(value);
}

// Replacing the file by rename would go through a read-only file or folder, which must stay as
// they are, also for a user (root) whom the system lets write anywhere.
bool MayWrite(const std::string& path, bool mustExist) {
  platform::PathInfo info;
  if (std::error_code error = platform::QueryPath(path, info))
    return !mustExist && error == std::errc::no_such_file_or_directory;
  return (info.permissions & 0222) != 0 && !platform::CheckWriteAccess(path);
}

}  // namespace

bool ParseIniInteger(std::string_view text, int32_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseHex(text.substr(2), value);
  if (!text.empty() && text[0] == '$') return ParseHex(text.substr(1), value);
  return ParseDecimal(text, value);
}

std::string_view NextIniLine(std::string_view content, size_t& pos, std::string_view& end) {
  const size_t start = pos;
  size_t textEnd = start;
  while (textEnd < content.size() && content[textEnd] != '\n' && content[textEnd] != '\r')
    ++textEnd;
  pos = textEnd;
  if (pos < content.size())
    pos += content[pos] == '\r' && pos + 1 < content.size() && content[pos + 1] == '\n' ? 2u : 1u;
  end = content.substr(textEnd, pos - textEnd);
  return content.substr(start, textEnd - start);
}

IniLine ParseIniLine(std::string_view text, bool firstLine) {
  IniLine line;
  size_t start = firstLine && text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
  start = SkipBlanks(text, start);
  const size_t end = TrimEnd(text, start, text.size());
  if (start == end) return line;
  if (text[start] == '[') {
    // The last "]" closes the name: "[a]b]" is the section "a]b". Without one the line is a key.
    const size_t close = text.substr(0, end).rfind(']');
    if (close != std::string_view::npos && close > start) {
      line.kind = IniLine::kHeader;
      line.name = Trim(text.substr(start + 1, close - start - 1));
      return line;
    }
  }
  line.kind = IniLine::kKey;
  const size_t eq = text.substr(0, end).find('=', start);
  if (eq == std::string_view::npos) {
    line.name = text.substr(start, end - start);
    line.value = text.substr(end, 0);  // empty, but still in the line: readers compare places
    return line;
  }
  line.name = Trim(text.substr(start, eq - start));
  line.hasValue = true;
  const size_t valueStart = SkipBlanks(text, eq + 1);
  line.value = Unquote(text.substr(valueStart, end - valueStart));
  return line;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string content;
  try {
    content = ReadWholeFile(path_);
  } catch (const std::system_error&) {
    // Something that is there but cannot be read must not be replaced by the few lines we know.
    platform::PathInfo info;
    unreadable_ = !platform::QueryPath(path_, info);
  }
  size_t pos = 0;
  while (pos < content.size()) {
    Line line;
    std::string_view end;
    line.text = NextIniLine(content, pos, end);
    line.end = end;
    lines_.push_back(std::move(line));
  }
  for (const Line& line : lines_) {
    if (!line.end.empty()) {
      lineEnd_ = line.end;
      break;
    }
  }
  Index();
}

void IniFile::Index() {
  keys_.clear();
  sections_.clear();
  std::string current;
  bool visible = false;  // in the first section of its name; later ones, and the top, are hidden
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    line.key.clear();
    line.kind = Line::kBlank;
    line.hasValue = false;
    line.valueStart = line.valueEnd = 0;
    const IniLine parsed = ParseIniLine(line.text, i == 0);
    if (parsed.kind == IniLine::kHeader) {
      line.kind = Line::kHeader;
      current = AsciiLower(parsed.name);
      visible = sections_.emplace(current, i).second;
      continue;
    }
    if (parsed.kind != IniLine::kKey) continue;
    line.kind = Line::kKey;
    line.key = AsciiLower(parsed.name);
    line.hasValue = parsed.hasValue;
    line.valueStart = static_cast<size_t>(parsed.value.data() - line.text.data());
    line.valueEnd = line.valueStart + parsed.value.size();
    if (visible) keys_.emplace(KeyId(current, parsed.name), i);
  }
}

// The profile functions look a name up without the blanks around it.
const IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) const {
  auto it = keys_.find(KeyId(Trim(section), Trim(key)));
  return it == keys_.end() ? nullptr : &lines_[it->second];
}

bool IniFile::KeyExists(std::string_view section, std::string_view key) const {
  const Line* line = Find(section, key);
  return line != nullptr && line->hasValue;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const Line* line = Find(section, key);
  if (line == nullptr || !line->hasValue) return std::string(defaultValue);
  return line->text.substr(line->valueStart, line->valueEnd - line->valueStart);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t defaultValue) const {
  int32_t value = 0;
  return ParseIniInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kHeader) continue;
    const IniLine parsed = ParseIniLine(lines_[i].text, i == 0);
    if (!parsed.name.empty()) names.emplace_back(parsed.name);
  }
  return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  auto it = sections_.find(AsciiLower(section));
  if (it == sections_.end()) return keys;
  for (size_t i = it->second + 1; i < lines_.size() && lines_[i].kind != Line::kHeader; ++i) {
    if (lines_[i].kind != Line::kKey || !lines_[i].hasValue) continue;
    const IniLine parsed = ParseIniLine(lines_[i].text, i == 0);
    if (!parsed.name.empty() && parsed.name.front() != ';') keys.emplace_back(parsed.name);
  }
  return keys;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsWritable(section, key, value)) throw IniWriteError("Unable to write to " + path_);
  value.remove_prefix(SkipBlanks(value, 0));
  std::vector<Line> lines = lines_;
  if (const Line* found = Find(section, key)) {
    const size_t at = static_cast<size_t>(found - lines_.data());
    const IniLine parsed = ParseIniLine(found->text, at == 0);
    // The value as it stands, quotes and all: the same text again changes nothing.
    if (parsed.hasValue) {
      std::string_view text = found->text;
      const size_t start = SkipBlanks(text, text.find('=') + 1);
      if (text.substr(start, TrimEnd(text, start, text.size()) - start) == value) return;
    }
    // The whole line becomes key=value, as the profile functions write it: the blanks around
    // the old key and value go, the key keeps the spelling the file gave it.
    std::string rewritten(parsed.name);
    rewritten += '=';
    rewritten += value;
    lines[at].text = std::move(rewritten);
  } else {
    Line added;
    added.text = std::string(key) + "=" + std::string(value);
    added.end = lineEnd_;
    auto header = sections_.find(AsciiLower(section));
    size_t at = lines.size();
    if (header != sections_.end()) {
      // After the section's last line that is not blank: comments and keys without a value
      // belong to it too.
      at = header->second + 1;
      for (size_t i = at; i < lines.size() && lines[i].kind != Line::kHeader; ++i) {
        if (lines[i].kind == Line::kKey) at = i + 1;
      }
    }
    // Only the last line can lack its line end, and it must get one before anything follows.
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = lineEnd_;
    if (header == sections_.end()) {
      Line newHeader;
      newHeader.text = "[" + std::string(section) + "]";
      newHeader.end = lineEnd_;
      lines.push_back(std::move(newHeader));
      at = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
  }
  Save(std::move(lines));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  // As the profile functions do: the first line of the key in the first section of the name
  // that has one, with or without a value. A later line of the key then takes its place.
  const std::string lowerSection = AsciiLower(Trim(section));
  const std::string lowerKey = AsciiLower(Trim(key));
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::kHeader) {
      inside = AsciiLower(ParseIniLine(lines_[i].text, i == 0).name) == lowerSection;
    } else if (inside && lines_[i].kind == Line::kKey && lines_[i].key == lowerKey) {
      std::vector<Line> lines = lines_;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      Save(std::move(lines));
      return;
    }
  }
}

void IniFile::Save(std::vector<Line> lines) {
  std::string folder = FolderPart(path_);
  if (unreadable_ || !MayWrite(path_, false) || !MayWrite(folder.empty() ? "." : folder, true))
    throw IniWriteError("Unable to write to " + path_);
  std::string content;
  for (const Line& line : lines) {
    content += line.text;
    content += line.end;
  }
  try {
    AtomicFileWriter writer(path_);
    writer.Write(content.data(), content.size());
    // Our INI files are configuration nothing else can bring back: updater.ini, option.ini.
    writer.Commit(true, Durability::Synced);
  } catch (const std::system_error&) {
    throw IniWriteError("Unable to write to " + path_);
  }
  lines_ = std::move(lines);
  Index();
}
