#include "common/zip_records.h"

#include "common/platform/file.h"

namespace zip_records {

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

TLocalFileHeader DecodeLocalHeader(const unsigned char* p) {
  TLocalFileHeader h{};
  h.signature = Get32(p);
  h.versionNeeded = Get16(p + 4);
  h.flags = Get16(p + 6);
  h.method = Get16(p + 8);
  h.modTime = Get16(p + 10);
  h.modDate = Get16(p + 12);
  h.crc32 = Get32(p + 14);
  h.compressedSize = Get32(p + 18);
  h.uncompressedSize = Get32(p + 22);
  h.nameLength = Get16(p + 26);
  h.extraLength = Get16(p + 28);
  return h;
}

TCentralDirectoryHeader DecodeCentralHeader(const unsigned char* p) {
  TCentralDirectoryHeader h{};
  h.signature = Get32(p);
  h.versionMadeBy = Get16(p + 4);
  h.versionNeeded = Get16(p + 6);
  h.flags = Get16(p + 8);
  h.method = Get16(p + 10);
  h.modTime = Get16(p + 12);
  h.modDate = Get16(p + 14);
  h.crc32 = Get32(p + 16);
  h.compressedSize = Get32(p + 20);
  h.uncompressedSize = Get32(p + 24);
  h.nameLength = Get16(p + 28);
  h.extraLength = Get16(p + 30);
  h.commentLength = Get16(p + 32);
  h.diskNumberStart = Get16(p + 34);
  h.internalAttributes = Get16(p + 36);
  h.externalAttributes = Get32(p + 38);
  h.localHeaderOffset = Get32(p + 42);
  return h;
}

TEndOfCentralDir DecodeEndRecord(const unsigned char* p) {
  TEndOfCentralDir e{};
  e.signature = Get32(p);
  e.diskNumber = Get16(p + 4);
  e.centralDirDisk = Get16(p + 6);
  e.entriesThisDisk = Get16(p + 8);
  e.entriesTotal = Get16(p + 10);
  e.centralDirSize = Get32(p + 12);
  e.centralDirOffset = Get32(p + 16);
  e.commentLength = Get16(p + 20);
  return e;
}

void EncodeLocalHeader(const TLocalFileHeader& h, unsigned char* p) {
  Put32(p, h.signature);
  Put16(p + 4, h.versionNeeded);
  Put16(p + 6, h.flags);
  Put16(p + 8, h.method);
  Put16(p + 10, h.modTime);
  Put16(p + 12, h.modDate);
  Put32(p + 14, h.crc32);
  Put32(p + 18, h.compressedSize);
  Put32(p + 22, h.uncompressedSize);
  Put16(p + 26, h.nameLength);
  Put16(p + 28, h.extraLength);
}

void EncodeCentralHeader(const TCentralDirectoryHeader& h, unsigned char* p) {
  Put32(p, h.signature);
  Put16(p + 4, h.versionMadeBy);
  Put16(p + 6, h.versionNeeded);
  Put16(p + 8, h.flags);
  Put16(p + 10, h.method);
  Put16(p + 12, h.modTime);
  Put16(p + 14, h.modDate);
  Put32(p + 16, h.crc32);
  Put32(p + 20, h.compressedSize);
  Put32(p + 24, h.uncompressedSize);
  Put16(p + 28, h.nameLength);
  Put16(p + 30, h.extraLength);
  Put16(p + 32, h.commentLength);
  Put16(p + 34, h.diskNumberStart);
  Put16(p + 36, h.internalAttributes);
  Put32(p + 38, h.externalAttributes);
  Put32(p + 42, h.localHeaderOffset);
}

void EncodeEndRecord(const TEndOfCentralDir& e, unsigned char* p) {
  Put32(p, e.signature);
  Put16(p + 4, e.diskNumber);
  Put16(p + 6, e.centralDirDisk);
  Put16(p + 8, e.entriesThisDisk);
  Put16(p + 10, e.entriesTotal);
  Put32(p + 12, e.centralDirSize);
  Put32(p + 16, e.centralDirOffset);
  Put16(p + 20, e.commentLength);
}

TZipCompressionType CompressionTypeOf(uint16_t method, uint16_t flags) {
  if (method != kMethodDeflate && method != kMethodDeflate64) return TZipCompressionType::ctUnknown;
  switch (flags & 6) {
    case 2:
      return TZipCompressionType::ctMaximum;
    case 4:
      return TZipCompressionType::ctFast;
    case 6:
      return TZipCompressionType::ctSuperFast;
    default:
      return TZipCompressionType::ctNormal;
  }
}

uint32_t DosDateTimeOf(time_t t) {
  std::tm lt{};
  // An instant the calendar cannot even express lies far outside the range on its own side.
  int year = platform::LocalTime(t, lt) ? lt.tm_year + 1900 : (t < 0 ? 0 : 9999);
  if (year < 1980) return ((1u << 5) | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) {
    uint32_t date = (127u << 9) | (12u << 5) | 31u;
    uint32_t time = (23u << 11) | (59u << 5) | 29u;
    return (date << 16) | time;
  }
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                  (static_cast<uint32_t>(lt.tm_mon + 1) << 5) | static_cast<uint32_t>(lt.tm_mday);
  uint32_t time = (static_cast<uint32_t>(lt.tm_hour) << 11) |
                  (static_cast<uint32_t>(lt.tm_min) << 5) | static_cast<uint32_t>(lt.tm_sec / 2);
  return (date << 16) | time;
}

TCentralDirectoryHeader CentralHeaderOf(const TLocalFileHeader& lh, uint32_t localOffset,
                                        uint32_t externalAttributes) {
  TCentralDirectoryHeader ch{};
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
  ch.externalAttributes = externalAttributes;
  ch.localHeaderOffset = localOffset;
  return ch;
}

void CompleteEntry(TZipArchiveEntry& entry) {
  const TCentralDirectoryHeader& h = entry.central.header;
  entry.dosDateTime = static_cast<uint32_t>(h.modTime) | (static_cast<uint32_t>(h.modDate) << 16);
  entry.isEncrypted = (h.flags & kFlagEncrypted) != 0;
  entry.isFolder = (h.externalAttributes & kAttrFolder) != 0;
  entry.compressionType = CompressionTypeOf(h.method, h.flags);
}

}  // namespace zip_records
