#include "common/update_list.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "common/platform/file.h"

namespace {

// "F" (either case, as the look-up of "F<n>" would match it) followed by n in decimal without a
// leading zero; false for any other key and for numbers no fcount can reach.
bool EntryNumber(std::string_view key, uint32_t& number) {
  if (key.size() < 2 || key.size() > 11 || (key[0] != 'F' && key[0] != 'f') || key[1] == '0')
    return false;
  int64_t n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > INT32_MAX) return false;
  number = static_cast<uint32_t>(n);
  return true;
}

// Section and key names match as IniFile matches them: ASCII letters without regard to case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// The whole list, or why there is none to read.
ListReading LoadList(const std::string& path, std::string& content) {
  try {
    content = ReadWholeFile(path, static_cast<size_t>(kMaxListBytes));
  } catch (const std::system_error& e) {
    return e.code() == std::errc::no_such_file_or_directory ? ListReading::kMissing
                                                            : ListReading::kUnusable;
  }
  return ListReading::kRead;
}

struct SectionScan {
  bool found = false;
  bool stopped = false;
};

// Calls onKey for the key lines of the first section named section, in file order, until it
// returns false; later sections of the same name are shadowed, as in IniFile. One pass over the
// text and nothing kept per line, so a list of millions of blank lines costs no more than its
// bytes. A stop request is looked at every so many lines.
template <class OnKey>
SectionScan ScanSection(std::string_view content, std::string_view section,
                        const std::stop_token& stop, OnKey&& onKey) {
  SectionScan scan;
  bool inside = false;
  size_t pos = 0;
  std::string_view end;
  for (uint32_t lines = 1; pos < content.size(); ++lines) {
    if (lines % 65536 == 0 && stop.stop_requested()) {
      scan.stopped = true;
      return scan;
    }
    const bool first = pos == 0;
    const IniLine line = ParseIniLine(NextIniLine(content, pos, end), first);
    if (line.kind == IniLine::kHeader) {
      if (inside) return scan;
      inside = !scan.found && SameName(line.name, section);
      scan.found = scan.found || inside;
    } else if (inside && line.kind == IniLine::kKey && !onKey(line)) {
      return scan;
    }
  }
  return scan;
}

void WriteLines(const std::string& path, platform::OpenMode mode,
                const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::string_view line : lines) {
    // A line break inside a value would split it into lines that read back as something else.
    if (line.find_first_of("\r\n") != std::string_view::npos) platform::ThrowErrno(EINVAL, path);
    text += line;
    text += "\r\n";
  }
  platform::File file;
  if (std::error_code error = file.Open(path, mode)) platform::ThrowSystemError(error, path);
  if (std::error_code error = file.Write(text.data(), text.size()))
    platform::ThrowSystemError(error, path);
  if (std::error_code error = file.Close()) platform::ThrowSystemError(error, path);
}

}  // namespace

std::vector<std::string> SplitFromEnd(std::string_view value, std::string_view delimiters) {
  std::vector<std::string> fields;
  size_t end = value.size();
  for (;;) {
    size_t p = end == 0 ? std::string_view::npos : value.find_last_of(delimiters, end - 1);
    size_t start = p == std::string_view::npos ? 0 : p + 1;
    if (end > start) fields.emplace_back(value.substr(start, end - start));
    if (p == std::string_view::npos) return fields;
    end = p;
  }
}

std::string ReplaceAllText(std::string_view source, std::string_view pattern,
                           std::string_view replacement) {
  if (pattern.empty()) return std::string(source);
  std::string result;
  size_t pos = 0;
  for (;;) {
    size_t p = source.find(pattern, pos);
    if (p == std::string_view::npos) {
      result += source.substr(pos);
      return result;
    }
    result += source.substr(pos, p - pos);
    result += replacement;
    pos = p + pattern.size();
  }
}

ListReading QueueListEntries(int mode, const std::string& listPath,
                             std::vector<std::string>& workList, std::stop_token stop) {
  std::string content;
  if (ListReading loaded = LoadList(listPath, content); loaded != ListReading::kRead) return loaded;
  const char flag = mode == 1 ? 'c' : mode == 2 ? 'n' : '\0';

  // Asking for F1 .. F<count> one by one would take as long as count says, and a damaged list can
  // say two thousand million. The keys that are there give the same values in the same order.
  // A value to queue is noted by where it lies in the text; nothing is copied before the end,
  // and lines that queue nothing cost nothing.
  struct Candidate {
    uint32_t number;
    uint32_t offset;
    uint32_t size;  // kShadowed set: an earlier line of the same key hides this one
  };
  constexpr uint32_t kShadowed = 1u << 31;  // values are shorter than the list's cap
  std::deque<Candidate> candidates;         // grows without copying itself
  bool others = false;
  std::optional<std::string_view> countText;
  auto offsetOf = [&](std::string_view value) {
    return static_cast<uint32_t>(value.data() - content.data());
  };
  SectionScan scan = ScanSection(content, "files", stop, [&](const IniLine& line) {
    uint32_t number = 0;
    if (EntryNumber(line.name, number)) {
      if (flag != '\0' && !line.value.empty() && line.value.back() == flag)
        candidates.push_back(
            {number, offsetOf(line.value), static_cast<uint32_t>(line.value.size())});
      else
        others = true;
    } else if (!countText && SameName(line.name, "fcount")) {
      countText = line.value;
    }
    return true;
  });
  if (scan.stopped) return ListReading::kStopped;
  int32_t count = 0;
  if (!countText || !ParseIniInteger(*countText, count) || count < 0) return ListReading::kUnusable;

  auto byKey = [](const Candidate& a, const Candidate& b) {
    return a.number != b.number ? a.number < b.number : a.offset < b.offset;
  };
  if (!std::is_sorted(candidates.begin(), candidates.end(), byKey))
    std::sort(candidates.begin(), candidates.end(), byKey);
  // Only the first line of a key counts. When it is one that queues nothing (another flag, an
  // empty value), the candidates of its number below it are hidden; a second look finds those.
  if (others && !candidates.empty()) {
    scan = ScanSection(content, "files", stop, [&](const IniLine& line) {
      uint32_t number = 0;
      if (!EntryNumber(line.name, number) || (!line.value.empty() && line.value.back() == flag))
        return true;
      auto [from, to] = std::equal_range(
          candidates.begin(), candidates.end(), Candidate{number, 0, 0},
          [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
      for (auto it = from; it != to; ++it) {
        if (it->offset > offsetOf(line.value)) it->size |= kShadowed;
      }
      return true;
    });
    if (scan.stopped) return ListReading::kStopped;
  }
  auto queued = [&](size_t i) {
    const Candidate& c = candidates[i];
    return (c.size & kShadowed) == 0 && c.number <= static_cast<uint32_t>(count) &&
           (i == 0 || candidates[i - 1].number != c.number);
  };
  size_t n = 0;
  for (size_t i = 0; i < candidates.size(); ++i) n += queued(i) ? 1u : 0u;
  workList.reserve(workList.size() + n);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (queued(i)) workList.emplace_back(content, candidates[i].offset, candidates[i].size);
  }
  return ListReading::kRead;
}

std::string ReadListString(const std::string& listPath, std::string_view section,
                           std::string_view key, std::string_view defaultValue) {
  std::string content;
  std::optional<std::string> value;
  if (LoadList(listPath, content) == ListReading::kRead) {
    ScanSection(content, section, {}, [&](const IniLine& line) {
      if (!SameName(line.name, key)) return true;
      // A line of the key without "=" reads as missing, and the key's later lines are not read.
      if (line.hasValue) value.emplace(line.value);
      return false;
    });
  }
  return value ? *value : std::string(defaultValue);
}

void CreateListFile(const std::string& path, std::string_view firstLine) {
  WriteLines(path, platform::OpenMode::kCreateTruncate, {firstLine});
}

void AppendListLines(const std::string& path, const std::vector<std::string>& lines) {
  // The list is made by CreateListFile first; appending never makes a list without its head.
  WriteLines(path, platform::OpenMode::kAppend,
             std::vector<std::string_view>(lines.begin(), lines.end()));
}
