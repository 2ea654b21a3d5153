#include "common/zip_reader.h"

#include <cstring>
#include <string>
#include <system_error>

#include "common/zip_records.h"

namespace zip_reader {

using namespace zip_records;

bool ArchiveReader::ReadAt(uint64_t pos, void* buffer, size_t len) const {
  if (pos > size_ || len > size_ - pos) return false;
  if (bytes_ != nullptr) {
    std::memcpy(buffer, bytes_ + pos, len);
    return true;
  }
  auto* p = static_cast<unsigned char*>(buffer);
  while (len > 0) {
    size_t n = 0;
    if (std::error_code error = file_->ReadAt(pos, p, len, n))
      platform::ThrowSystemError(error, "reading the archive");
    if (n == 0) return false;  // shrank since it was measured
    p += n;
    pos += n;
    len -= n;
  }
  return true;
}

const unsigned char* ArchiveReader::PieceAt(uint64_t pos, size_t len,
                                            unsigned char* scratch) const {
  if (bytes_ != nullptr) return pos > size_ || len > size_ - pos ? nullptr : bytes_ + pos;
  return ReadAt(pos, scratch, len) ? scratch : nullptr;
}

namespace {

bool ReadString(const ArchiveReader& in, uint64_t pos, size_t len, std::string& out) {
  out.assign(len, '\0');
  return len == 0 || in.ReadAt(pos, out.data(), len);
}

// What the parse keeps in memory. A directory is a list of claims: its records may all point
// at one huge local header or each carry long names, so what they cost is counted before it is
// spent, against one limit whatever the archive says.
class MemoryBudget {
 public:
  bool Take(uint64_t bytes) {
    used_ += bytes;
    return used_ <= zip_limits::kOpenMemory;
  }

 private:
  uint64_t used_ = 0;
};

// The fixed part of the local header at pos, when a whole local header (name and extra field
// included) lies there. Its name and extra field are not kept: nothing needs them but their
// lengths, and one header may be claimed by every record of the directory.
bool ReadLocalFixedHeader(const ArchiveReader& in, uint64_t pos, TLocalFileHeader& out) {
  unsigned char fixed[kLocalSize];
  if (!in.ReadAt(pos, fixed, 4) || Get32(fixed) != kLocalSignature) return false;
  if (!in.ReadAt(pos, fixed, kLocalSize)) return false;
  TLocalFileHeader h = DecodeLocalHeader(fixed);
  const uint64_t end = pos + kLocalSize + h.nameLength + h.extraLength;
  if (end > in.Size()) return false;
  out = h;
  return true;
}

// Searches backwards for the end record in the three windows the format's writers leave room
// for: a short comment, a longer one, and the longest a comment can be.
bool FindEndRecord(const ArchiveReader& in, ParsedArchive& out) {
  const int64_t size = static_cast<int64_t>(in.Size());
  if (size < static_cast<int64_t>(kEndSize)) return false;
  int64_t window = size < 256 ? size : 256;
  int64_t pos = size - 22;
  int64_t budget = window;
  int stage = 0;
  for (;;) {
    unsigned char sig[4];
    if (!in.ReadAt(static_cast<uint64_t>(pos), sig, 4)) return false;
    if (sig[0] != 0x50) {
      pos -= 1;
      budget -= 1;
    } else if (Get32(sig) == kEndSignature) {
      unsigned char record[kEndSize];
      if (!in.ReadAt(static_cast<uint64_t>(pos), record, kEndSize)) return false;
      out.endRecord = DecodeEndRecord(record);
      out.endRecordPos = pos;
      out.commentPos = pos + static_cast<int64_t>(kEndSize);
      return true;
    } else {
      pos -= 4;
      budget -= 4;
    }
    if (budget < 0) {
      if (stage == 0) {
        if (window < 256) return false;
        window = 1024;
        pos = size - 278;
        budget = 1024;
      } else if (stage == 1) {
        window = 65536;
        pos = size - 1046;
        budget = 65536;
      } else {
        return false;
      }
      ++stage;
    }
    if (size < window || pos < 0) return false;
  }
}

bool ReadCentralDirectory(const ArchiveReader& in, ParsedArchive& out) {
  uint64_t pos = out.endRecord.centralDirOffset;
  const int count = out.endRecord.entriesThisDisk;
  // Every record takes at least its fixed bytes; a count the file has no room for is a lie.
  if (pos > in.Size() || uint64_t{kCentralSize} * static_cast<uint64_t>(count) > in.Size() - pos)
    return false;
  MemoryBudget budget;
  if (!budget.Take(sizeof(TZipArchiveEntry) * static_cast<uint64_t>(count))) {
    out.tooLarge = true;
    return false;
  }
  out.entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    unsigned char fixed[kCentralSize];
    if (!in.ReadAt(pos, fixed, kCentralSize)) return false;
    TZipArchiveEntry entry;
    entry.central.header = DecodeCentralHeader(fixed);
    const TCentralDirectoryHeader& h = entry.central.header;
    if (!budget.Take(uint64_t{h.nameLength} + h.extraLength + h.commentLength)) {
      out.tooLarge = true;
      return false;
    }
    pos += kCentralSize;
    if (!ReadString(in, pos, h.nameLength, entry.central.fileName)) return false;
    pos += h.nameLength;
    if (!ReadString(in, pos, h.extraLength, entry.central.extraField)) return false;
    pos += h.extraLength;
    if (!ReadString(in, pos, h.commentLength, entry.central.fileComment)) return false;
    pos += h.commentLength;
    CompleteEntry(entry);
    out.entries.push_back(std::move(entry));
  }
  return static_cast<int>(out.entries.size()) == count;
}

void ReadLocalHeaders(const ArchiveReader& in, ParsedArchive& out) {
  out.hasBadEntries = false;
  // A header that is not there leaves the entry's local record cleared (signature 0).
  for (TZipArchiveEntry& entry : out.entries) {
    if (!ReadLocalFixedHeader(in, entry.central.header.localHeaderOffset, entry.local.header))
      out.hasBadEntries = true;
  }
}

// Without an end record the entries can still be found by following the local headers from
// the start of the file, each one's compressed size leading to the next.
bool ScanLocalHeaders(const ArchiveReader& in, ParsedArchive& out) {
  // The headers are counted first, so the entries take their memory in one piece and the
  // budget is known to hold before anything is kept.
  std::vector<uint64_t> starts;
  for (uint64_t pos = 0; starts.size() < 0xFFFF;) {  // as many as the end record can count
    TLocalFileHeader lh;
    if (!ReadLocalFixedHeader(in, pos, lh)) break;
    // Sizes kept in a data descriptor are unknown here, and so is where the next header lies.
    if (lh.flags & kFlagDataDescriptor) break;
    starts.push_back(pos);
    pos += kLocalSize + lh.nameLength + lh.extraLength + uint64_t{lh.compressedSize};
    // Local header offsets are 32-bit; a walk that went beyond cannot be described.
    if (pos > kMax32) break;
  }
  MemoryBudget budget;
  if (!budget.Take(sizeof(TZipArchiveEntry) * starts.size())) {
    out.tooLarge = true;
    return false;
  }
  out.entries.reserve(starts.size());
  uint64_t directorySize = 0;
  for (const uint64_t pos : starts) {
    TZipArchiveEntry entry;
    TLocalFileHeader& lh = entry.local.header;
    if (!ReadLocalFixedHeader(in, pos, lh)) break;  // the file changed under us
    if (!budget.Take(uint64_t{lh.nameLength} + lh.extraLength)) {
      out.tooLarge = true;
      return false;
    }
    const uint64_t namePos = pos + kLocalSize;
    if (!ReadString(in, namePos, lh.nameLength, entry.central.fileName) ||
        !ReadString(in, namePos + lh.nameLength, lh.extraLength, entry.central.extraField))
      break;
    const std::string& name = entry.central.fileName;
    entry.central.header =
        CentralHeaderOf(lh, static_cast<uint32_t>(pos),
                        !name.empty() && name.back() == '/' ? kAttrFolder : kAttrArchive);
    directorySize += kCentralSize + lh.nameLength + lh.extraLength;
    CompleteEntry(entry);
    out.entries.push_back(std::move(entry));
  }
  const size_t found = out.entries.size();
  out.endRecord = TEndOfCentralDir{};
  out.endRecord.signature = kEndSignature;
  out.endRecord.entriesThisDisk = static_cast<uint16_t>(found);
  out.endRecord.centralDirSize =
      static_cast<uint32_t>(directorySize < kMax32 ? directorySize : kMax32);
  return found > 0;
}

}  // namespace

ParsedArchive ParseArchive(const ArchiveReader& in) {
  ParsedArchive out;
  if (FindEndRecord(in, out)) {
    if (ReadCentralDirectory(in, out)) {
      out.isZip = true;
      ReadLocalHeaders(in, out);
    }
    return out;
  }
  if (ScanLocalHeaders(in, out) && !out.entries.empty()) {
    out.isZip = true;
    out.hasBadEntries = true;
  }
  return out;
}

}  // namespace zip_reader
