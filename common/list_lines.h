#pragma once
// The list lines that describe a file, in one place for the builder that writes them and the
// updater that reads them:
//   IAM=<updater name>|<CRC-32>|<archive size>            in [self]
//   F<n>=<relative path>|<CRC-32>|<archive size>|<flag>   in [files]
// Fields are taken from the end, so only the path or name could hold a "|", and one that does
// is refused. Numbers are plain decimal digits up to 4294967295: a sign, a blank, hex or
// anything larger is refused.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Why a line's value cannot be used; the text names the value.
class ListLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An F line's value.
struct ListEntry {
  std::string relativePath;  // as listed, "\" between folders
  std::string checksumText;  // compared with the local file's checksum text as it stands
  uint32_t checksum = 0;
  uint32_t archiveSize = 0;
};

// The IAM line's value: the published updater.
struct UpdaterEntry {
  std::string name;          // a plain file name
  std::string checksumText;  // compared with the running updater's checksum text as it stands
  uint32_t checksum = 0;
  uint32_t archiveSize = 0;
};

// Digits only, at most 4294967295; false for anything else (sign, blank, hex, empty text).
bool ParseListNumber(std::string_view text, uint32_t& value);

// The lines as the builder writes them (without the line end). A file line's flag is always
// "n"; the operator marks lines "c" by hand. The builder's size of a missing archive, -1, is
// written as it is and refused by the reader.
std::string FormatIamLine(std::string_view updaterName, uint32_t crc, uint64_t archiveSize);
std::string FormatFileLine(int64_t number, std::string_view relativePath, uint32_t crc,
                           int64_t archiveSize);

// path|checksum|size|flag. Throws ListLineError when the value does not have exactly these four
// fields, the checksum or size is no number in range, or the path could leave the base folder.
ListEntry ParseFileLine(std::string_view value);

// name|checksum|size. Throws ListLineError when the value does not have exactly these three
// fields, the name is no plain file name, or the checksum or size is no number in range.
UpdaterEntry ParseIamLine(std::string_view value);

// The name an IAM value gives the updater (its first field), also when the rest of it is damaged;
// empty when it has none.
std::string IamLineName(std::string_view value);
