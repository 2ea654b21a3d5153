#pragma once
// The zip archive component: the part of the zip format that entry archives need (one disk,
// 32-bit sizes, no encryption; stored, deflate and bzip2 entries). Every read is checked
// against the file's real size, so a damaged or hostile archive gives an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/zip_types.h"

enum class TZipSaveMethod { FastSave, RebuildAll };
enum class TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

namespace zip_reader {
struct ArchiveFile;
}

// What an opening shows every byte of the archive to, in order, before anything of it is read
// as a zip, so an archive that must match a known hash is never parsed unless it does.
class ArchiveVetting {
 public:
  virtual ~ArchiveVetting() = default;
  virtual void Take(const unsigned char* data, size_t size) = 0;
  virtual bool Accepts() = 0;  // asked once, after the last byte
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
  // Sources up to PackWholeLimit bytes are compressed whole in memory, larger ones streamed (see
  // zip_limits::kInMemoryPack). Tests lower it to stream small files.
  static constexpr uint64_t InMemoryPackLimit = zip_limits::kInMemoryPack;
  uint64_t PackWholeLimit = InMemoryPackLimit;

  // Asked between pieces of data while decoding or encoding; returning true abandons the
  // operation with ZipCancelled and leaves every destination (and the archive) as it was.
  std::function<bool()> CancelRequested;

  // What opening may hold in memory for the entries, whatever the archive's directory claims.
  static constexpr uint64_t OpenMemoryLimit = zip_limits::kOpenMemory;

  // Throws ZipError("File \"<path>\" not found!") when nothing exists at path, and
  // std::system_error when it cannot be opened. A file that is not a zip archive opens without
  // error and leaves the component closed (FileName is still set to path). An archive whose
  // entries would take more than OpenMemoryLimit is refused with a ZipError and left closed.
  // With vetting, the archive is refused with a ZipError unread when it is not accepted, and
  // CancelRequested is asked as it is read.
  void OpenArchive(const std::string& path, ArchiveVetting* vetting = nullptr);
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
  std::unique_ptr<zip_reader::ArchiveFile> archive_;
  std::string fileName_;
  bool isZip_ = false;
  bool readOnly_ = false;
  bool hasBadEntries_ = false;
  void ReadForParsing(ArchiveVetting* vetting);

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
