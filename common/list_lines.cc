#include "common/list_lines.h"

#include <vector>

#include "common/crc32.h"
#include "common/paths.h"
#include "common/update_list.h"

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

bool ParseListNumber(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

std::string FormatIamLine(std::string_view updaterName, uint32_t crc, uint64_t archiveSize) {
  return "IAM=" + std::string(updaterName) + "|" + Crc32Text(crc) + "|" +
         std::to_string(archiveSize);
}

std::string FormatFileLine(int64_t number, std::string_view relativePath, uint32_t crc,
                           int64_t archiveSize) {
  return "F" + std::to_string(number) + "=" + std::string(relativePath) + "|" + Crc32Text(crc) +
         "|" + std::to_string(archiveSize) + "|n";
}

ListEntry ParseFileLine(std::string_view value) {
  // SplitFromEnd drops empty fields, so a path holding "|" or a missing field shows up as a
  // field count other than four; either way the fields could not be told apart safely.
  std::vector<std::string> parts = SplitFromEnd(value, "|");
  if (parts.size() != 4) throw ListLineError("The list entry " + Quoted(value) + " is damaged");
  ListEntry e;
  if (!ParseListNumber(parts[1], e.archiveSize))
    throw ListLineError("The archive size " + Quoted(parts[1]) + " of the list entry " +
                        Quoted(value) + " is not a number");
  if (!ParseListNumber(parts[2], e.checksum))
    throw ListLineError("The checksum " + Quoted(parts[2]) + " of the list entry " + Quoted(value) +
                        " is not a number");
  if (!IsSafeRelativePath(parts[3]))
    throw ListLineError("The path " + Quoted(parts[3]) +
                        " of the list entry could lead outside the client folder");
  e.checksumText = std::move(parts[2]);
  e.relativePath = std::move(parts[3]);
  return e;
}

UpdaterEntry ParseIamLine(std::string_view value) {
  std::vector<std::string> fields = SplitFromEnd(value, "|");
  if (fields.size() != 3)
    throw ListLineError("The updater entry " + Quoted(value) + " of the update list is damaged");
  UpdaterEntry pub;
  if (!IsPlainFileName(fields[2]))
    throw ListLineError("The updater name " + Quoted(fields[2]) +
                        " in the update list is not a plain file name");
  if (!ParseListNumber(fields[0], pub.archiveSize))
    throw ListLineError("The updater's archive size " + Quoted(fields[0]) +
                        " in the update list is not a number");
  if (!ParseListNumber(fields[1], pub.checksum))
    throw ListLineError("The updater's checksum " + Quoted(fields[1]) +
                        " in the update list is not a number");
  pub.name = std::move(fields[2]);
  pub.checksumText = std::move(fields[1]);
  return pub;
}

std::string IamLineName(std::string_view value) {
  std::vector<std::string> fields = SplitFromEnd(value, "|");
  return fields.empty() ? std::string() : fields.back();
}
