#include "common/zip_reader.h"

#include <string>
#include <system_error>

#include "common/zip_records.h"

namespace zip_reader {

using namespace zip_records;

bool ArchiveReader::ReadAt(uint64_t pos, void* buffer, size_t len) const {
  if (pos > size_ || len > size_ - pos) return false;
  auto* p = static_cast<unsigned char*>(buffer);
  while (len > 0) {
    size_t n = 0;
    if (std::error_code error = file_.ReadAt(pos, p, len, n))
      platform::ThrowSystemError(error, "reading the archive");
    if (n == 0) return false;  // shrank since it was measured
    p += n;
    pos += n;
    len -= n;
  }
  return true;
}

namespace {

bool ReadString(const ArchiveReader& in, uint64_t pos, size_t len, std::string& out) {
  out.assign(len, '\0');
  return len == 0 || in.ReadAt(pos, out.data(), len);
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
  for (int i = 0; i < count; ++i) {
    unsigned char fixed[kCentralSize];
    if (!in.ReadAt(pos, fixed, kCentralSize)) return false;
    TZipArchiveEntry entry;
    entry.central.header = DecodeCentralHeader(fixed);
    const TCentralDirectoryHeader& h = entry.central.header;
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
  for (TZipArchiveEntry& entry : out.entries) {
    if (!ReadLocalHeader(in, entry.central.header.localHeaderOffset, entry.local)) {
      entry.local = TLocalFile{};
      out.hasBadEntries = true;
    }
  }
}

// Without an end record the entries can still be found by following the local headers from
// the start of the file, each one's compressed size leading to the next.
bool ScanLocalHeaders(const ArchiveReader& in, ParsedArchive& out) {
  uint64_t pos = 0;
  uint64_t directorySize = 0;
  int found = 0;
  while (found < 0xFFFF) {  // as many as the end record can count
    TLocalFile local;
    if (!ReadLocalHeader(in, pos, local)) break;
    const TLocalFileHeader& lh = local.header;
    // Sizes kept in a data descriptor are unknown here, and so is where the next header lies.
    if (lh.flags & kFlagDataDescriptor) break;
    ++found;
    TZipArchiveEntry entry;
    TCentralDirectoryHeader& ch = entry.central.header;
    ch.signature = kCentralSignature;
    ch.versionMadeBy = kVersion20;
    ch.versionNeeded = lh.versionNeeded;
    ch.flags = lh.flags;
    ch.method = lh.method;
    ch.modTime = lh.modTime;
    ch.modDate = lh.modDate;
    ch.crc32 = lh.crc32;
    ch.compressedSize = lh.compressedSize;
    ch.uncompressedSize = lh.uncompressedSize;
    ch.nameLength = lh.nameLength;
    ch.extraLength = lh.extraLength;
    ch.externalAttributes =
        !local.fileName.empty() && local.fileName.back() == '/' ? kAttrFolder : kAttrArchive;
    ch.localHeaderOffset = static_cast<uint32_t>(pos);
    entry.central.fileName = local.fileName;
    entry.central.extraField = local.extraField;
    CompleteEntry(entry);
    directorySize += kCentralSize + lh.nameLength + lh.extraLength;
    pos += kLocalSize + lh.nameLength + lh.extraLength + uint64_t{lh.compressedSize};
    entry.local = std::move(local);
    out.entries.push_back(std::move(entry));
    // Local header offsets are 32-bit; a walk that went beyond cannot be described.
    if (pos > kMax32) break;
  }
  out.endRecord = TEndOfCentralDir{};
  out.endRecord.signature = kEndSignature;
  out.endRecord.entriesThisDisk = static_cast<uint16_t>(found);
  out.endRecord.centralDirSize =
      static_cast<uint32_t>(directorySize < kMax32 ? directorySize : kMax32);
  return found > 0;
}

}  // namespace

bool ReadLocalHeader(const ArchiveReader& in, uint64_t pos, TLocalFile& out) {
  unsigned char fixed[kLocalSize];
  if (!in.ReadAt(pos, fixed, 4) || Get32(fixed) != kLocalSignature) return false;
  if (!in.ReadAt(pos, fixed, kLocalSize)) return false;
  TLocalFile local;
  local.header = DecodeLocalHeader(fixed);
  pos += kLocalSize;
  if (!ReadString(in, pos, local.header.nameLength, local.fileName)) return false;
  pos += local.header.nameLength;
  if (!ReadString(in, pos, local.header.extraLength, local.extraField)) return false;
  out = std::move(local);
  return true;
}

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
