#pragma once
// The zip archive component: the part of the zip format that entry archives need (one disk,
// 32-bit sizes, no encryption; stored, deflate and bzip2 entries). Every read is checked
// against the file's real size, so a damaged or hostile archive gives an error, never a crash.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

enum class TZipSaveMethod { FastSave, RebuildAll };
enum class TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };
enum class TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

struct TLocalFile {
  TLocalFileHeader header{};
  std::string fileName;
  std::string extraField;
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

class TZipArchive {
 public:
  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Settings (see the component's documentation in the README).
  TZipSaveMethod SaveMethod = TZipSaveMethod::FastSave;
  bool StoreRelativePath = true;
  bool StoreFolders = true;
  bool UseTempFiles = false;
  TOverwriteAction OverwriteAction = TOverwriteAction::oaSkip;
  bool ApplyAtributes = true;
  TZipCompressionType CompressionType() const { return compressionType_; }
  void SetCompressionType(TZipCompressionType t);  // ctUnknown stores ctNormal
  const std::string& FileName() const { return fileName_; }
  bool IsZipFile() const { return isZip_; }
  bool ReadOnly() const { return readOnly_; }
  bool HasBadEntries() const { return hasBadEntries_; }
  static constexpr const char* ComponentVersion = "2.0";

  // Asked between pieces of data while decoding or encoding; returning true abandons the
  // operation with ZipCancelled and leaves every destination as it was.
  std::function<bool()> CancelRequested;

  // Throws ZipError("File \"<path>\" not found!") when nothing exists at path. A file that is
  // not a zip archive opens without error and leaves the component closed.
  void OpenArchive(const std::string& path);
  void CloseArchive();

  // Writes the 22-byte empty archive at path (truncating). Throws std::system_error.
  static void CreateArchive(const std::string& path);

  // Adds the file at path as one new entry, streaming it, and returns the entry; nullptr when
  // no file exists there. The archive on disk is complete when it returns.
  const TZipArchiveEntry* AddSourceFile(const std::string& path);

  // Decodes entry index into a temporary file beside path and renames it over path only when
  // the whole entry decoded to exactly its uncompressed size (and, when expectedCrc is given,
  // to that CRC-32). On any failure it throws and path keeps its previous content or stays
  // absent. Output is never allowed to grow past the declared uncompressed size.
  void ExtractEntryToFile(int index, const std::string& path,
                          const uint32_t* expectedCrc = nullptr);

  int Count() const { return static_cast<int>(entries_.size()); }
  const TZipArchiveEntry& Entry(int index) const;  // throws ZipError on a bad index
  const TEndOfCentralDir& EndRecord() const { return endRecord_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string fileName_;
  bool isZip_ = false;
  bool readOnly_ = false;
  bool hasBadEntries_ = false;
  TZipCompressionType compressionType_ = TZipCompressionType::ctMaximum;
  std::vector<TZipArchiveEntry> entries_;
  TEndOfCentralDir endRecord_{};
  int64_t endRecordPos_ = -1;
  int64_t commentPos_ = -1;
};

class ZipCancelled : public ZipError {
 public:
  ZipCancelled() : ZipError("cancelled") {}
};
