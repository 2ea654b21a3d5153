#pragma once
// The byte layout of the zip records and the small conversions around them, shared by the
// reader and the writer of TZipArchive. Records are encoded field by field in little-endian
// order, so the code does not depend on the host's byte order or on struct packing.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/zip_types.h"

namespace zip_records {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// The version we write as "made by" and "needed": 2.0, with MS-DOS attribute conventions.
constexpr uint16_t kVersion20 = 20;

// Sizes and offsets must stay below this: 0xFFFFFFFF itself tells readers to look for ZIP64
// records, which we never write.
constexpr uint64_t kMax32 = 0xFFFFFFFEu;

uint16_t Get16(const unsigned char* p);
uint32_t Get32(const unsigned char* p);
void Put16(unsigned char* p, uint16_t v);
void Put32(unsigned char* p, uint32_t v);

TLocalFileHeader DecodeLocalHeader(const unsigned char* p);
TCentralDirectoryHeader DecodeCentralHeader(const unsigned char* p);
TEndOfCentralDir DecodeEndRecord(const unsigned char* p);
void EncodeLocalHeader(const TLocalFileHeader& h, unsigned char* p);
void EncodeCentralHeader(const TCentralDirectoryHeader& h, unsigned char* p);
void EncodeEndRecord(const TEndOfCentralDir& e, unsigned char* p);

// The compression option that flag bits 1-2 record for deflate entries; ctUnknown otherwise.
TZipCompressionType CompressionTypeOf(uint16_t method, uint16_t flags);

// MS-DOS time in the low 16 bits and date in the high 16 bits, of t in local time. The format
// spans 1980 to 2107 only; earlier instants give its first second, later ones its last.
uint32_t DosDateTimeOf(time_t t);

// The central record of the entry whose local header is lh, at localOffset: every field the two
// records share is copied, and the entry carries no comment.
TCentralDirectoryHeader CentralHeaderOf(const TLocalFileHeader& lh, uint32_t localOffset,
                                        uint32_t externalAttributes);

// Fills the fields an entry derives from its central record (date, encryption, folder,
// compression type).
void CompleteEntry(TZipArchiveEntry& entry);

}  // namespace zip_records
