#include "common/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/crc32.h"
#include "common/zip_archive_impl.h"
#include "common/zip_codecs.h"
#include "common/zip_records.h"

using namespace zip_records;

namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string EntryWhat(const TZipArchiveEntry& entry, const std::string& archive) {
  return "Entry \"" + entry.central.fileName + "\" of \"" + archive + "\"";
}

// The file a destination path names must be ours to replace: a file the owner may not write
// to stays as it is, as it would if it were opened for writing.
void CheckReplaceable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;  // absent: created
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path);
  if ((st.st_mode & S_IWUSR) == 0) ThrowErrno(EACCES, path);
}

}  // namespace

TZipArchive::TZipArchive() : impl_(std::make_unique<Impl>()) {}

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

void TZipArchive::OpenArchive(const std::string& path) {
  CloseArchive();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw ZipError("File \"" + path + "\" not found!");
    ThrowErrno(errno, path);
  }
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path);
  // Anything but a plain file (a pipe, a device) could block or never end.
  if (!S_ISREG(st.st_mode)) ThrowErrno(EINVAL, path);

  bool readOnly = (st.st_mode & S_IWUSR) == 0;
  int fd = -1;
  if (!readOnly) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Reading needs no more than read access; the archive is then simply not added to.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
      readOnly = true;
    else if (fd < 0)
      ThrowErrno(errno, path);
  }
  if (readOnly) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, path);
  }
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  impl_->fd = fd;
  impl_->size = static_cast<uint64_t>(st.st_size);

  zip_reader::ParsedArchive parsed;
  try {
    parsed = zip_reader::ParseArchive(impl_->Reader());
  } catch (...) {
    CloseArchive();
    throw;
  }
  fileName_ = path;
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

void TZipArchive::CloseArchive() {
  if (impl_->fd >= 0) ::close(impl_->fd);
  impl_->fd = -1;
  impl_->size = 0;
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
    std::filesystem::create_directories(path);
    return;
  }
  const TCentralDirectoryHeader& ch = entry.central.header;
  if ((ch.method != kMethodStored && ch.method != kMethodDeflate && ch.method != kMethodBzip2) ||
      entry.isEncrypted)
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
      impl_->Reader(), data,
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
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode & 07555);
  }
}
