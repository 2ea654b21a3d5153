#include "common/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/platform/file.h"
#include "common/zip_codecs.h"
#include "common/zip_reader.h"
#include "common/zip_records.h"

using namespace zip_records;
using platform::ThrowErrno;
using platform::ThrowSystemError;

namespace {

std::string EntryWhat(const TZipArchiveEntry& entry, const std::string& archive) {
  return "Entry \"" + entry.central.fileName + "\" of \"" + archive + "\"";
}

// The file a destination path names must be ours to replace: a file the owner may not write
// to stays as it is, as it would if it were opened for writing.
void CheckReplaceable(const std::string& path) {
  platform::PathInfo info;
  if (platform::QueryPath(path, info)) return;  // absent: created
  if (info.kind == platform::PathKind::kFolder) ThrowErrno(EISDIR, path);
  if ((info.permissions & 0200) == 0) ThrowErrno(EACCES, path);
}

}  // namespace

TZipArchive::TZipArchive() : archive_(std::make_unique<zip_reader::ArchiveFile>()) {}

TZipArchive::~TZipArchive() { CloseArchive(); }

void TZipArchive::SetCompressionType(TZipCompressionType t) {
  compressionType_ = t == TZipCompressionType::ctUnknown ? TZipCompressionType::ctNormal : t;
}

const TZipArchiveEntry& TZipArchive::Entry(int index) const {
  if (index < 0 || index >= Count())
    throw ZipError("Entry index " + std::to_string(index) + " is out of range (the archive holds " +
                   std::to_string(Count()) + " entries)");
  return entries_[static_cast<size_t>(index)];
}

void TZipArchive::OpenArchive(const std::string& path, ArchiveVetting* vetting) {
  CloseArchive();
  platform::PathInfo info;
  if (std::error_code error = platform::QueryPath(path, info)) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
      throw ZipError("File \"" + path + "\" not found!");
    ThrowSystemError(error, path);
  }
  if (info.kind == platform::PathKind::kFolder) ThrowErrno(EISDIR, path);
  // Anything but a plain file (a pipe, a device) could block or never end.
  if (info.kind != platform::PathKind::kFile) ThrowErrno(EINVAL, path);

  bool readOnly = (info.permissions & 0200) == 0;
  platform::File file;
  if (!readOnly) {
    std::error_code error = file.Open(path, platform::OpenMode::kReadWrite);
    // Reading needs no more than read access; the archive is then simply not added to.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system || error == std::errc::text_file_busy)
      readOnly = true;
    else if (error)
      ThrowSystemError(error, path);
  }
  if (readOnly) {
    if (std::error_code error = file.Open(path, platform::OpenMode::kRead))
      ThrowSystemError(error, path);
  }
  if (std::error_code error = file.Query(info)) ThrowSystemError(error, path);
  archive_->file = std::move(file);
  archive_->size = info.size;
  fileName_ = path;

  zip_reader::ParsedArchive parsed;
  try {
    ReadForParsing(vetting);
    parsed = zip_reader::ParseArchive(archive_->Reader());
  } catch (...) {
    CloseArchive();
    throw;
  }
  if (parsed.tooLarge) {
    CloseArchive();
    throw ZipError("The archive \"" + path + "\" has a directory too large to open (over " +
                   std::to_string(OpenMemoryLimit >> 20) + " MiB)");
  }
  if (!parsed.isZip) {
    CloseArchive();
    return;
  }
  isZip_ = true;
  readOnly_ = readOnly;
  hasBadEntries_ = parsed.hasBadEntries;
  entries_ = std::move(parsed.entries);
  endRecord_ = parsed.endRecord;
  endRecordPos_ = parsed.endRecordPos;
  commentPos_ = parsed.commentPos;
}

void TZipArchive::ReadForParsing(ArchiveVetting* vetting) {
  zip_reader::ArchiveFile& archive = *archive_;
  const zip_reader::ArchiveReader file(archive.file, archive.size);
  if (archive.size <= zip_limits::kWholeRead) {
    const size_t size = static_cast<size_t>(archive.size);
    archive.whole = std::make_unique_for_overwrite<unsigned char[]>(size);
    if (!file.ReadAt(0, archive.whole.get(), size))
      throw ZipError("The archive \"" + fileName_ + "\" shrank while it was read");
    if (vetting != nullptr) vetting->Take(archive.whole.get(), size);
  } else if (vetting != nullptr) {
    std::vector<unsigned char> block(256 * 1024);
    for (uint64_t pos = 0; pos < archive.size;) {
      if (CancelRequested && CancelRequested()) throw ZipCancelled();
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), archive.size - pos));
      if (!file.ReadAt(pos, block.data(), n))
        throw ZipError("The archive \"" + fileName_ + "\" shrank while it was read");
      vetting->Take(block.data(), n);
      pos += n;
    }
  }
  if (vetting != nullptr && !vetting->Accepts())
    throw ZipError("The archive \"" + fileName_ + "\" is not the one expected");
}

void TZipArchive::CloseArchive() {
  (void)archive_->file.Close();
  archive_->whole.reset();
  archive_->size = 0;
  entries_.clear();
  endRecord_ = TEndOfCentralDir{};
  endRecordPos_ = -1;
  commentPos_ = -1;
  isZip_ = false;
  readOnly_ = false;
  hasBadEntries_ = false;
}

void TZipArchive::ExtractEntryToFile(int index, const std::string& path,
                                     const uint32_t* expectedCrc) {
  const TZipArchiveEntry& entry = Entry(index);
  if (entry.isFolder) {
    // A file with a known checksum is wanted; a folder in its place would pass no check and
    // stay there for good.
    if (expectedCrc != nullptr)
      throw ZipError(EntryWhat(entry, fileName_) + ": it is a folder, not the file expected");
    platform::MakeFolders(path);
    return;
  }
  const TCentralDirectoryHeader& ch = entry.central.header;
  if (!zip_codecs::Decodes(ch.method) || entry.isEncrypted)
    throw ZipError("Cannot process this file: " + entry.central.fileName + " ");

  const std::string what = EntryWhat(entry, fileName_);
  const TLocalFileHeader& lh = entry.local.header;
  if (lh.signature != kLocalSignature) throw ZipError(what + ": its local header is missing");
  // With a data descriptor the local sizes are placeholders; otherwise both headers must agree
  // on how much data there is, or no byte of it can be trusted.
  if ((lh.flags & kFlagDataDescriptor) == 0 && lh.compressedSize != ch.compressedSize)
    throw ZipError(what + ": its local and central headers disagree on its size");

  zip_codecs::EntryData data{};
  data.start = uint64_t{ch.localHeaderOffset} + kLocalSize + lh.nameLength + lh.extraLength;
  data.compressedSize = ch.compressedSize;
  data.uncompressedSize = ch.uncompressedSize;
  data.method = ch.method;

  CheckReplaceable(path);
  AtomicFileWriter out(path);
  uint32_t crc = 0xFFFFFFFFu;
  zip_codecs::DecodeEntryData(
      archive_->Reader(), data,
      [&](const unsigned char* p, size_t n) {
        crc = UpdateCrc32(crc, p, n);
        out.Write(p, n);
      },
      CancelRequested, what);
  crc = ~crc;
  if (expectedCrc != nullptr && crc != *expectedCrc)
    throw ZipError(what + ": its content has the checksum " + Crc32Text(crc) + " instead of " +
                   Crc32Text(*expectedCrc));
  out.Commit(true);
  if (ApplyAtributes && (ch.externalAttributes & kAttrReadOnly) != 0) {
    platform::PathInfo info;
    if (!platform::QueryPath(path, info))
      (void)platform::ChangePermissions(path, info.permissions & 07555);
  }
}
