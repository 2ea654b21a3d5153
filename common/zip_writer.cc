// Creating archives and appending entries to them (the fast-save writer: the new entry takes
// the place of the old central directory, which is written again after it).
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/paths.h"
#include "common/platform/file.h"
#include "common/zip_archive.h"
#include "common/zip_codecs.h"
#include "common/zip_reader.h"
#include "common/zip_records.h"

using namespace zip_records;

using platform::ThrowSystemError;

namespace {

void WriteAt(platform::File& file, uint64_t pos, const void* data, size_t len,
             const std::string& what) {
  if (std::error_code error = file.WriteAt(pos, data, len)) ThrowSystemError(error, what);
}

// Reads up to len bytes; fewer only at the end of the file.
size_t ReadSome(platform::File& file, unsigned char* buffer, size_t len, const std::string& what) {
  size_t done = 0;
  while (done < len) {
    size_t n = 0;
    if (std::error_code error = file.Read(buffer + done, len - done, n))
      ThrowSystemError(error, what);
    if (n == 0) break;
    done += n;
  }
  return done;
}

void CheckCancel(const std::function<bool()>& cancel) {
  if (cancel && cancel()) throw ZipCancelled();
}

[[noreturn]] void ThrowTooLarge(const std::string& path) {
  throw ZipError("File \"" + path +
                 "\" is too large for a zip archive: at its worst its entry would end past the "
                 "archive's 32-bit offsets");
}

// "\" becomes "/"; a drive ("C:/") and the server and share of a network path are dropped, and
// so is a leading "/", so the name never points outside the folder it is extracted into.
std::string NormalizeEntryName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (size_t drive = name.find(":/"); drive != std::string::npos) name.erase(0, drive + 2);
  if (size_t unc = name.find("//"); unc != std::string::npos) {
    name.erase(0, unc + 2);
    for (int part = 0; part < 2; ++part) {
      size_t slash = name.find('/');
      name.erase(0, slash == std::string::npos ? name.size() : slash + 1);
    }
  }
  size_t first = name.find_first_not_of('/');
  name.erase(0, first == std::string::npos ? name.size() : first);
  return name;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

int LevelOf(TZipCompressionType type) {
  switch (type) {
    case TZipCompressionType::ctMaximum:
      return 9;
    case TZipCompressionType::ctFast:
    case TZipCompressionType::ctSuperFast:
      return 1;
    case TZipCompressionType::ctNone:
      return 0;
    default:
      return -1;  // zlib's default level
  }
}

// The most compressed bytes AddSourceFile can write for a source of size bytes, by the codec it
// uses for that size.
uint64_t DeflatedBound(uint64_t size) {
  return size <= zip_limits::kInMemoryPack ? zip_codecs::DeflateWholeBound(size)
                                           : zip_codecs::DeflateStream::Bound(size);
}

// Whether size bytes of source fit when everything else the archive will hold up to the end of
// its central directory (headers, names, other entries) takes fixedBytes.
bool SourceFits(uint64_t fixedBytes, uint64_t size) {
  return size <= kMax32 && fixedBytes <= kMax32 && DeflatedBound(size) <= kMax32 - fixedBytes;
}

uint64_t NewArchiveFixedBytes(size_t nameLength) {
  return kLocalSize + kCentralSize + 2 * uint64_t{nameLength};
}

std::string EncodeCentralRecord(const TCentralDirectoryFile& record) {
  std::string out(kCentralSize, '\0');
  EncodeCentralHeader(record.header, reinterpret_cast<unsigned char*>(out.data()));
  return out + record.fileName + record.extraField + record.fileComment;
}

// Where the new entry goes and what it is made of, for the two ways of packing it.
struct PackJob {
  platform::File& archive;
  const std::string& archiveName;
  platform::File& source;
  const std::string& sourcePath;
  const std::string& entryName;
  uint64_t localOffset;
  int level;
  const std::function<bool()>& cancel;

  uint64_t DataStart() const { return localOffset + kLocalSize + entryName.size(); }
};

// The local header of a new entry before its data is known.
TLocalFileHeader NewLocalHeader(uint32_t dosTime, size_t nameLength) {
  TLocalFileHeader lh{};
  lh.signature = kLocalSignature;
  lh.versionNeeded = kVersion20;
  lh.flags = 0;
  lh.method = kMethodDeflate;
  lh.modTime = static_cast<uint16_t>(dosTime);
  lh.modDate = static_cast<uint16_t>(dosTime >> 16);
  lh.nameLength = static_cast<uint16_t>(nameLength);
  lh.extraLength = 0;
  return lh;
}

// The header's fields that depend on the data, once it is packed. Empty sources are stored.
void CompleteLocalHeader(TLocalFileHeader& lh, uint32_t crc, uint64_t sourceBytes,
                         uint64_t packedBytes) {
  lh.method = sourceBytes > 0 ? kMethodDeflate : kMethodStored;
  lh.crc32 = crc;
  lh.compressedSize = static_cast<uint32_t>(packedBytes);
  lh.uncompressedSize = static_cast<uint32_t>(sourceBytes);
}

void WriteLocalHeader(const PackJob& job, const TLocalFileHeader& lh) {
  std::string head(kLocalSize, '\0');
  EncodeLocalHeader(lh, reinterpret_cast<unsigned char*>(head.data()));
  head += job.entryName;
  WriteAt(job.archive, job.localOffset, head.data(), head.size(), job.archiveName);
}

// A small source is read whole and compressed in one call: faster, and smaller output. The
// header and the data are written once everything is known. Returns the bytes of data written.
uint64_t PackWhole(const PackJob& job, TLocalFileHeader& lh) {
  std::string content;
  std::vector<unsigned char> piece(zip_codecs::kPieceSize);
  for (;;) {
    CheckCancel(job.cancel);
    size_t n = ReadSome(job.source, piece.data(), piece.size(), job.sourcePath);
    if (n == 0) break;
    content.append(reinterpret_cast<const char*>(piece.data()), n);
    if (content.size() > kMax32) ThrowTooLarge(job.sourcePath);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  const uint32_t crc = ~UpdateCrc32(0xFFFFFFFFu, bytes, content.size());
  std::string packed;
  if (!content.empty()) packed = zip_codecs::DeflateWhole(bytes, content.size(), job.level);
  if (job.DataStart() + packed.size() > kMax32) ThrowTooLarge(job.sourcePath);
  CheckCancel(job.cancel);
  CompleteLocalHeader(lh, crc, content.size(), packed.size());
  WriteLocalHeader(job, lh);
  WriteAt(job.archive, job.DataStart(), packed.data(), packed.size(), job.archiveName);
  return packed.size();
}

// A large source is streamed: the header goes first with its sizes left open, the data follows
// piece by piece, and the header is completed once the sizes are known. Returns the bytes of
// data written.
uint64_t PackStreamed(const PackJob& job, TLocalFileHeader& lh) {
  WriteLocalHeader(job, lh);
  uint64_t written = 0;
  uint64_t sourceBytes = 0;
  uint32_t crc = 0xFFFFFFFFu;
  zip_codecs::DeflateStream deflater(job.level);
  auto sink = [&](const unsigned char* p, size_t n) {
    if (job.DataStart() + written + n > kMax32) ThrowTooLarge(job.sourcePath);
    WriteAt(job.archive, job.DataStart() + written, p, n, job.archiveName);
    written += n;
  };
  std::vector<unsigned char> piece(zip_codecs::kPieceSize);
  for (;;) {
    CheckCancel(job.cancel);
    size_t n = ReadSome(job.source, piece.data(), piece.size(), job.sourcePath);
    sourceBytes += n;
    if (sourceBytes > kMax32) ThrowTooLarge(job.sourcePath);
    crc = UpdateCrc32(crc, piece.data(), n);
    deflater.Feed(piece.data(), n, n == 0, sink);
    if (n == 0) break;
  }
  // A source emptied since it was looked up is stored like any empty file.
  if (sourceBytes == 0) written = 0;
  CompleteLocalHeader(lh, ~crc, sourceBytes, written);
  WriteLocalHeader(job, lh);
  return written;
}

}  // namespace

void TZipArchive::CreateArchive(const std::string& path) {
  TEndOfCentralDir end{};
  end.signature = kEndSignature;
  unsigned char bytes[kEndSize];
  EncodeEndRecord(end, bytes);
  AtomicFileWriter out(path);
  out.Write(bytes, sizeof bytes);
  out.Commit();
}

const TZipArchiveEntry* TZipArchive::AddSourceFile(const std::string& path) {
  if (!isZip_ || !archive_->file.IsOpen())
    throw ZipError("No archive is open to add \"" + path + "\" to");
  if (readOnly_) throw ZipError("The archive \"" + fileName_ + "\" is read-only");
  // Without a trustworthy directory the place where new data may go is unknown.
  if (hasBadEntries_ || endRecordPos_ < 0 || endRecord_.centralDirOffset > endRecordPos_)
    throw ZipError("The archive \"" + fileName_ + "\" is damaged; nothing is added to it");
  if (entries_.size() >= 0xFFFF)
    throw ZipError("The archive \"" + fileName_ + "\" holds as many entries as it can");

  platform::PathInfo sourceInfo;
  if (std::error_code error = platform::QueryPath(path, sourceInfo)) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
      return nullptr;
    ThrowSystemError(error, path);
  }
  if (sourceInfo.kind == platform::PathKind::kFolder) platform::ThrowErrno(EISDIR, path);

  std::string name = NormalizeEntryName(StoreRelativePath ? path : FileNamePart(path));
  if (name.empty() || name.size() > 0xFFFF)
    throw ZipError("File \"" + path + "\" has no name an archive can hold");
  uint64_t fixedBytes = endRecord_.centralDirOffset + NewArchiveFixedBytes(name.size());
  for (const TZipArchiveEntry& e : entries_) {
    if (SameNameIgnoringCase(NormalizeEntryName(e.central.fileName), name))
      throw ZipError("The archive \"" + fileName_ + "\" already holds an entry named \"" + name +
                     "\"");
    fixedBytes += kCentralSize + e.central.fileName.size() + e.central.extraField.size() +
                  e.central.fileComment.size();
  }
  // Whether it fits is settled here, before a byte is written, by the worst the codec can do;
  // the checks while writing only catch a source that grew since.
  if (!SourceFits(fixedBytes, sourceInfo.size)) ThrowTooLarge(path);

  platform::File src;
  if (std::error_code error = src.Open(path, platform::OpenMode::kRead))
    ThrowSystemError(error, path);

  platform::File& archiveFile = archive_->file;
  const std::string& archive = fileName_;
  const uint64_t oldSize = archive_->size;
  const uint64_t localOffset = endRecord_.centralDirOffset;
  // What the new entry overwrites (the old directory, end record and comment) is kept to be
  // put back when the add fails halfway.
  std::string oldTail(static_cast<size_t>(oldSize - localOffset), '\0');
  if (!archive_->Reader().ReadAt(localOffset, oldTail.data(), oldTail.size()))
    throw ZipError("The archive \"" + archive + "\" changed while it was open");
  archive_->whole.reset();  // the file changes from here on
  std::string comment;
  if (uint64_t from = static_cast<uint64_t>(commentPos_); from < oldSize)
    comment = oldTail.substr(static_cast<size_t>(from - localOffset),
                             std::min<uint64_t>(endRecord_.commentLength, oldSize - from));

  const PackJob job{.archive = archiveFile,
                    .archiveName = archive,
                    .source = src,
                    .sourcePath = path,
                    .entryName = name,
                    .localOffset = localOffset,
                    .level = LevelOf(compressionType_),
                    .cancel = CancelRequested};
  try {
    TZipArchiveEntry entry;
    TLocalFileHeader& lh = entry.local.header;
    lh = NewLocalHeader(DosDateTimeOf(sourceInfo.modified), name.size());
    // Read whole up to the limit; streamed beyond it, so memory stays flat.
    const uint64_t written =
        sourceInfo.size <= PackWholeLimit ? PackWhole(job, lh) : PackStreamed(job, lh);

    entry.central.header =
        CentralHeaderOf(lh, static_cast<uint32_t>(localOffset),
                        kAttrArchive | ((sourceInfo.permissions & 0200) == 0 ? kAttrReadOnly : 0));
    entry.central.fileName = name;
    CompleteEntry(entry);

    const uint64_t directoryOffset = job.DataStart() + written;
    std::string directory;
    for (const TZipArchiveEntry& e : entries_) directory += EncodeCentralRecord(e.central);
    directory += EncodeCentralRecord(entry.central);
    if (directoryOffset + directory.size() > kMax32) ThrowTooLarge(path);

    TEndOfCentralDir end = endRecord_;
    end.centralDirOffset = static_cast<uint32_t>(directoryOffset);
    end.centralDirSize = static_cast<uint32_t>(directory.size());
    end.entriesThisDisk = static_cast<uint16_t>(end.entriesThisDisk + 1);
    end.entriesTotal = static_cast<uint16_t>(end.entriesTotal + 1);
    std::string tail = directory;
    tail.resize(directory.size() + kEndSize);
    EncodeEndRecord(end, reinterpret_cast<unsigned char*>(tail.data() + directory.size()));
    tail += comment;
    CheckCancel(CancelRequested);
    WriteAt(archiveFile, directoryOffset, tail.data(), tail.size(), archive);
    const uint64_t newSize = directoryOffset + tail.size();
    if (newSize < oldSize) {
      if (std::error_code error = archiveFile.Truncate(newSize)) ThrowSystemError(error, archive);
    }

    archive_->size = newSize;
    endRecord_ = end;
    endRecordPos_ = static_cast<int64_t>(directoryOffset + directory.size());
    commentPos_ = endRecordPos_ + static_cast<int64_t>(kEndSize);
    entries_.push_back(std::move(entry));
    return &entries_.back();
  } catch (...) {
    // Best effort: the error that brought us here is the one worth reporting.
    try {
      WriteAt(archiveFile, localOffset, oldTail.data(), oldTail.size(), archive);
    } catch (const std::system_error&) {
    }
    (void)archiveFile.Truncate(oldSize);
    throw;
  }
}

uint64_t EntryArchiveSourceLimit(size_t nameLength) {
  // Every source up to the in-memory limit fits under any name an entry can have, and above it
  // the bound only grows with the size, so the limit is where SourceFits turns false.
  const uint64_t fixedBytes = NewArchiveFixedBytes(nameLength);
  uint64_t fits = 0;
  uint64_t tooLarge = kMax32 + 1;
  while (tooLarge - fits > 1) {
    uint64_t middle = fits + (tooLarge - fits) / 2;
    (SourceFits(fixedBytes, middle) ? fits : tooLarge) = middle;
  }
  return fits;
}
