#include "common/signed_list.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/ini_file.h"
#include "common/platform/ascii.h"

namespace {

bool Number(std::string_view text, size_t at, size_t width, unsigned& value) {
  uint64_t v = 0;
  if (!ParseSerial(text.substr(at, width), v) || text.substr(at, width).size() != width)
    return false;
  value = static_cast<unsigned>(v);
  return true;
}

}  // namespace

bool ParseSerial(std::string_view text, uint64_t& serial) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  serial = value;
  return true;
}

std::vector<std::string> SignedListLines(const std::string& iamHash,
                                         const std::vector<std::string>& fileHashes,
                                         const ListRelease& release) {
  std::vector<std::string> lines;
  lines.reserve(fileHashes.size() + 6);
  lines.push_back(std::string("[") + kHashSection + "]");
  lines.push_back("IAM=" + iamHash);
  for (size_t i = 0; i < fileHashes.size(); ++i)
    lines.push_back("F" + std::to_string(i + 1) + "=" + fileHashes[i]);
  lines.push_back(std::string("[") + kReleaseSection + "]");
  lines.push_back("Serial=" + std::to_string(release.serial));
  if (release.expires) lines.push_back("Expires=" + FormatUtcTime(*release.expires));
  return lines;
}

std::string ListTrustedComment(int64_t buildTime, const ListRelease& release) {
  return "timestamp:" + std::to_string(buildTime) +
         "\tfile:updates.lst\thashed\tserial:" + std::to_string(release.serial) +
         "\texpires:" + (release.expires ? FormatUtcTime(*release.expires) : "never");
}

SignedSections ReadSignedSections(std::string_view listText) {
  // Per section of interest, its keys' first values; later sections of a name are not read.
  std::unordered_set<std::string> sectionsSeen;
  std::vector<std::pair<std::string, std::string_view>> files;  // in file order
  // A key's first line counts; one without "=" reads as missing (nullopt) and hides the rest.
  std::unordered_map<std::string, std::optional<std::string_view>> hashes;
  std::unordered_map<std::string, std::optional<std::string_view>> release;
  std::unordered_set<std::string> fileKeys;
  enum { kNone, kFiles, kHashes, kRelease } current = kNone;
  size_t pos = 0;
  std::string_view end;
  for (bool first = true; pos < listText.size(); first = false) {
    IniLine line = ParseIniLine(NextIniLine(listText, pos, end), first);
    if (line.kind == IniLine::kHeader) {
      std::string name = platform::AsciiLower(line.name);
      bool visible = sectionsSeen.insert(name).second;
      current = !visible                  ? kNone
                : name == "files"         ? kFiles
                : name == kHashSection    ? kHashes
                : name == kReleaseSection ? kRelease
                                          : kNone;
      continue;
    }
    if (line.kind != IniLine::kKey || current == kNone) continue;
    std::string key = platform::AsciiLower(line.name);
    std::optional<std::string_view> value;
    if (line.hasValue) value = line.value;
    if (current == kFiles) {
      if (fileKeys.insert(key).second && value) files.emplace_back(std::move(key), *value);
    } else {
      (current == kHashes ? hashes : release).emplace(std::move(key), value);
    }
  }

  SignedSections sections;
  ListRelease read;
  auto valueOf = [](const auto& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : it->second;
  };
  const std::optional<std::string_view> serial = valueOf(release, "serial");
  const std::optional<std::string_view> expires = valueOf(release, "expires");
  int64_t expiry = 0;
  if (serial && ParseSerial(*serial, read.serial) && (!expires || ParseUtcTime(*expires, expiry))) {
    if (expires) read.expires = expiry;
    sections.release = read;
  }
  Sha256Digest digest{};
  if (auto iam = valueOf(hashes, "iam"); iam && ParseSha256Hex(*iam, digest))
    sections.iamHash = digest;
  for (const auto& [key, value] : files) {
    if (auto hash = valueOf(hashes, key); hash && ParseSha256Hex(*hash, digest))
      sections.fileHashes.emplace_back(std::string(value), digest);
  }
  return sections;
}

std::string FormatUtcTime(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss clock{t - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

bool ParseUtcTime(std::string_view text, int64_t& seconds) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return false;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Number(text, 0, 4, y) || !Number(text, 5, 2, mo) || !Number(text, 8, 2, d) ||
      !Number(text, 11, 2, h) || !Number(text, 14, 2, mi) || !Number(text, 17, 2, s))
    return false;
  using namespace std::chrono;
  const year_month_day date{year(static_cast<int>(y)), month(mo), day(d)};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return false;
  seconds = sys_days(date).time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + s;
  return true;
}
