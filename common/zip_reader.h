#pragma once
// Parsing an archive file into entries. Every read goes through ArchiveReader, which refuses
// any range that does not lie wholly inside the file as measured when it was opened, so a
// record that points outside the file is simply "not there".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/platform/file.h"
#include "common/zip_types.h"

namespace zip_reader {

class ArchiveReader {
 public:
  ArchiveReader(const platform::File& file, uint64_t size) : file_(&file), size_(size) {}
  explicit ArchiveReader(std::span<const unsigned char> bytes)
      : bytes_(bytes.data()), size_(bytes.size()) {}
  uint64_t Size() const { return size_; }
  // False when [pos, pos + len) is not inside the file or the file turned out shorter than
  // measured. A failing read throws std::system_error.
  bool ReadAt(uint64_t pos, void* buffer, size_t len) const;
  // Whether the archive was read into memory, so that PieceAt needs no scratch buffer.
  bool InMemory() const { return bytes_ != nullptr; }
  // [pos, pos + len): where it lies in memory, or else read into scratch; nullptr where ReadAt
  // gives false.
  const unsigned char* PieceAt(uint64_t pos, size_t len, unsigned char* scratch) const;

 private:
  const platform::File* file_ = nullptr;
  const unsigned char* bytes_ = nullptr;  // the whole archive, when it was read into memory
  uint64_t size_;
};

// The archive file a TZipArchive has open (for reading, and for adding unless it is read-only).
struct ArchiveFile {
  platform::File file;
  uint64_t size = 0;  // as measured at opening, then as left by each add
  // A small archive is read whole at opening (see zip_limits::kWholeRead) and parsed and
  // decoded from here; an add empties it, as the file then no longer matches.
  // Not cleared before the read fills it: up to a MiB for every archive of a pass.
  std::unique_ptr<unsigned char[]> whole;
  ArchiveReader Reader() const {
    return whole ? ArchiveReader({whole.get(), static_cast<size_t>(size)})
                 : ArchiveReader(file, size);
  }
};

struct ParsedArchive {
  std::vector<TZipArchiveEntry> entries;
  TEndOfCentralDir endRecord{};
  int64_t endRecordPos = -1;
  int64_t commentPos = -1;
  bool isZip = false;
  bool hasBadEntries = false;
  // Its directory would cost more than zip_limits::kOpenMemory: nothing of it is kept.
  bool tooLarge = false;
};

ParsedArchive ParseArchive(const ArchiveReader& in);

}  // namespace zip_reader
