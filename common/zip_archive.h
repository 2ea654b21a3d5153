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

class TZipArchive {
 public:
  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Settings. Both programs set SaveMethod FastSave, StoreRelativePath and StoreFolders false,
  // OverwriteAction oaOverwriteAll and ApplyAtributes false once, right after construction.
  // Only FastSave is built: every add appends the new entry and rewrites the directory.
  TZipSaveMethod SaveMethod = TZipSaveMethod::FastSave;
  // true: an added entry is named by its whole path ("/" between folders, no leading "/");
  // false: by its bare file name.
  bool StoreRelativePath = true;
  // Folder entries are never added, whatever this says.
  bool StoreFolders = true;
  // Only consulted by removal and rebuild, which are not built.
  bool UseTempFiles = false;
  // Extraction always replaces the destination; the other actions are not built.
  TOverwriteAction OverwriteAction = TOverwriteAction::oaSkip;
  // true: an entry whose external attributes carry the read-only bit is extracted without
  // write permission. Times are never taken from the archive.
  bool ApplyAtributes = true;
  TZipCompressionType CompressionType() const { return compressionType_; }
  void SetCompressionType(TZipCompressionType t);  // ctUnknown stores ctNormal
  const std::string& FileName() const { return fileName_; }
  bool IsZipFile() const { return isZip_; }
  // True while the open archive has no write permission for its owner (or cannot be opened
  // for writing); such an archive is read but never added to.
  bool ReadOnly() const { return readOnly_; }
  // True when a local header is missing or the entries were found without an end record.
  bool HasBadEntries() const { return hasBadEntries_; }
  static constexpr const char* ComponentVersion = "2.0";
  // Sources up to PackWholeLimit bytes are read and compressed whole in memory with libdeflate
  // (about twice as fast as zlib at the same level); larger ones are streamed through zlib so
  // memory stays flat. 64 MiB covers the large files of a typical client while a few workers at
  // once still stay far below a gigabyte. Tests lower it to stream small files.
  static constexpr uint64_t InMemoryPackLimit = uint64_t{64} << 20;
  uint64_t PackWholeLimit = InMemoryPackLimit;

  // Asked between pieces of data while decoding or encoding; returning true abandons the
  // operation with ZipCancelled and leaves every destination (and the archive) as it was.
  std::function<bool()> CancelRequested;

  // What opening may hold in memory for the entries, whatever the archive's directory claims.
  // Entry archives hold one entry; even the largest count a directory can give fits when its
  // names are short.
  static constexpr uint64_t OpenMemoryLimit = uint64_t{16} << 20;

  // Throws ZipError("File \"<path>\" not found!") when nothing exists at path, and
  // std::system_error when it cannot be opened. A file that is not a zip archive opens without
  // error and leaves the component closed (FileName is still set to path). An archive whose
  // entries would take more than OpenMemoryLimit is refused with a ZipError and left closed.
  void OpenArchive(const std::string& path);
  // Forgets the entries and releases the file. Harmless when nothing is open.
  void CloseArchive();

  // Writes the 22-byte empty archive at path, replacing any file there in one step. The folder
  // must exist. Throws std::system_error.
  static void CreateArchive(const std::string& path);

  // Adds the file at path as one new entry and returns it (valid until the next add or close);
  // nullptr when no file exists there. The archive on disk is complete when it returns; when
  // anything fails (source unreadable, too large for the archive's 32-bit offsets, write error,
  // cancel) it throws and the archive is put back as it was. Deflate at CompressionType's level;
  // empty files are stored.
  // A name the archive already holds (ignoring case) is refused, as is adding to an archive
  // that is read-only or has bad entries.
  const TZipArchiveEntry* AddSourceFile(const std::string& path);

  // Decodes entry index into a temporary file beside path and renames it over path only when
  // the whole entry decoded to exactly its uncompressed size (and, when expectedCrc is given,
  // to that CRC-32). On any failure it throws and path keeps its previous content or stays
  // absent. Output is never allowed to grow past the declared uncompressed size. The CRC-32
  // stored in the archive is not consulted. A destination without write permission for its
  // owner is not replaced (std::system_error). An existing destination keeps its permissions.
  // A folder entry makes path a folder, but only when no checksum is expected: with one it is a
  // ZipError and nothing is made.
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

// The largest source a new archive can hold as its one entry under a name of nameLength bytes,
// whatever the source holds: the local header, the data (which deflate makes larger when it
// does not compress) and the central directory must end below the format's 32-bit offsets.
// AddSourceFile refuses a larger source before it writes anything, and so does a build before
// it starts.
uint64_t EntryArchiveSourceLimit(size_t nameLength);

class ZipCancelled : public ZipError {
 public:
  ZipCancelled() : ZipError("cancelled") {}
};
