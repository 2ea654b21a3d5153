#include "common/update_list.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "common/crc32.h"
#include "common/ini_file.h"
#include "common/platform/file.h"

namespace {

// "F" (either case, as the look-up of "F<n>" would match it) followed by n in decimal without a
// leading zero; false for any other key.
bool EntryNumber(std::string_view key, int64_t& number) {
  if (key.size() < 2 || key.size() > 11 || (key[0] != 'F' && key[0] != 'f') || key[1] == '0')
    return false;
  number = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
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

void QueueListEntries(int mode, const std::string& listPath, std::vector<std::string>& workList) {
  const IniFile list(listPath);
  const char flag = mode == 1 ? 'c' : mode == 2 ? 'n' : '\0';
  if (flag == '\0') return;
  const int32_t count = list.ReadInteger("files", "fcount", 0);
  // Asking for F1 .. F<count> one by one would take as long as count says, and a damaged list can
  // say two thousand million. The keys that are there give the same values in the same order.
  std::vector<std::pair<int64_t, std::string>> entries;
  for (const std::string& key : list.ReadSection("files")) {
    int64_t number = 0;
    if (!EntryNumber(key, number) || number > count) continue;
    std::string value = list.ReadString("files", key, "");
    if (!value.empty() && value.back() == flag) entries.emplace_back(number, std::move(value));
  }
  auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(entries.begin(), entries.end(), byNumber))
    std::sort(entries.begin(), entries.end(), byNumber);
  workList.reserve(workList.size() + entries.size());
  for (auto& entry : entries) workList.push_back(std::move(entry.second));
}

std::string IamLine(std::string_view updaterName, uint32_t crc, uint64_t archiveSize) {
  return "IAM=" + std::string(updaterName) + "|" + Crc32Text(crc) + "|" +
         std::to_string(archiveSize);
}

std::string FileLine(int64_t number, std::string_view relativePath, uint32_t crc,
                     int64_t archiveSize) {
  return "F" + std::to_string(number) + "=" + std::string(relativePath) + "|" + Crc32Text(crc) +
         "|" + std::to_string(archiveSize) + "|n";
}

void CreateListFile(const std::string& path, std::string_view firstLine) {
  WriteLines(path, platform::OpenMode::kCreateTruncate, {firstLine});
}

void AppendListLines(const std::string& path, const std::vector<std::string>& lines) {
  // The list is made by CreateListFile first; appending never makes a list without its head.
  WriteLines(path, platform::OpenMode::kAppend,
             std::vector<std::string_view>(lines.begin(), lines.end()));
}
