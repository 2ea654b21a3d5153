#pragma once
// What every part of the zip component shares: the fixed records as they lie in the file, the
// entry kept of them, the errors, and the memory limits. The facade (zip_archive.h), the reader,
// the writer and the codecs all build on this; none of them needs the facade itself.
#include <cstdint>
#include <stdexcept>
#include <string>

enum class TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipCancelled : public ZipError {
 public:
  ZipCancelled() : ZipError("cancelled") {}
};

// Packed: copy a field before binding a reference to it (EXPECT_EQ, std::min), as most of them
// are not aligned.
#pragma pack(push, 1)
struct TLocalFileHeader {  // the 30 fixed bytes as they lie in the file (little-endian)
  uint32_t signature;
  uint16_t versionNeeded;
  uint16_t flags;
  uint16_t method;
  uint16_t modTime;
  uint16_t modDate;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
};
struct TCentralDirectoryHeader {  // the 46 fixed bytes
  uint32_t signature;
  uint16_t versionMadeBy;
  uint16_t versionNeeded;
  uint16_t flags;
  uint16_t method;
  uint16_t modTime;
  uint16_t modDate;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
  uint16_t commentLength;
  uint16_t diskNumberStart;
  uint16_t internalAttributes;
  uint32_t externalAttributes;
  uint32_t localHeaderOffset;
};
struct TEndOfCentralDir {  // the 22 fixed bytes
  uint32_t signature;
  uint16_t diskNumber;
  uint16_t centralDirDisk;
  uint16_t entriesThisDisk;
  uint16_t entriesTotal;
  uint32_t centralDirSize;
  uint32_t centralDirOffset;
  uint16_t commentLength;
};
#pragma pack(pop)
static_assert(sizeof(TLocalFileHeader) == 30);
static_assert(sizeof(TCentralDirectoryHeader) == 46);
static_assert(sizeof(TEndOfCentralDir) == 22);

// Only the fixed fields are kept: extraction needs no more than the lengths of the name and
// extra field, and every record of a directory may point at one and the same huge header.
struct TLocalFile {
  TLocalFileHeader header{};
};

struct TCentralDirectoryFile {
  TCentralDirectoryHeader header{};
  std::string fileName;
  std::string extraField;
  std::string fileComment;
};

struct TZipArchiveEntry {
  TCentralDirectoryFile central;
  TLocalFile local;
  bool isEncrypted = false;
  bool isFolder = false;
  uint32_t dosDateTime = 0;  // time in the low 16 bits, date in the high 16 bits
  TZipCompressionType compressionType = TZipCompressionType::ctUnknown;
  bool selected = false;
};

namespace zip_limits {

// What opening may hold in memory for the entries, whatever the archive's directory claims.
// Entry archives hold one entry; even the largest count a directory can give fits when its
// names are short.
inline constexpr uint64_t kOpenMemory = uint64_t{16} << 20;

// Sources up to this size are read and compressed whole in memory with libdeflate (about twice
// as fast as zlib at the same level); larger ones are streamed through zlib so memory stays
// flat. 64 MiB covers the large files of a typical client while a few workers at once still stay
// far below a gigabyte.
inline constexpr uint64_t kInMemoryPack = uint64_t{64} << 20;

// Archives up to this size are read in one go when opened, instead of a read for every record
// and piece of data: most entry archives are this small, and with several workers unpacking at
// once the memory stays a few MiB.
inline constexpr uint64_t kWholeRead = uint64_t{1} << 20;

}  // namespace zip_limits
