#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Reads from fd's offset to its end. Returns 0, or the errno of the read that failed, EFBIG when
// there is more than maxBytes in all (nothing beyond that is read).
int ReadAll(int fd, std::string& content, size_t maxBytes = SIZE_MAX) {
  char buffer[65536];
  for (;;) {
    // A folder opens like a file; its read fails with EISDIR, so it never reads as empty text.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (static_cast<size_t>(n) > maxBytes - content.size()) return EFBIG;
    content.append(buffer, static_cast<size_t>(n));
  }
}

// Puts text at the start of fd, cuts the file to its length and flushes it. Returns 0, or the
// errno of the step that failed.
int ReplaceContent(int fd, std::string_view text) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
  if (int error = WriteAll(fd, text.data(), text.size()); error != 0) return error;
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}
}  // namespace

std::string TempPathFor(const std::string& targetPath) {
  size_t slash = targetPath.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot in front keeps the half-written file out of the way of tools that list the folder.
  return targetPath.substr(0, nameStart) + "." + targetPath.substr(nameStart) + ".tmp";
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath)
    : targetPath_(std::move(targetPath)), tempPath_(TempPathFor(targetPath_)) {
  // What a run killed half way left under this name is ours and would only take up room.
  ::unlink(tempPath_.c_str());
  // The kernel applies the umask to a plain create. mkstemp's fixed 0600 would need the umask
  // read back, and umask() can only be read by setting it, which races with every thread that
  // creates a file meanwhile (it could even leave the process with a umask of 0).
  fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowErrno(targetPath_);
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

int WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

void AtomicFileWriter::Write(const void* data, size_t size) {
  if (int error = WriteAll(fd_, data, size); error != 0) {
    errno = error;
    ThrowErrno(targetPath_);
  }
}

void AtomicFileWriter::Commit(bool keepMode, Durability durability) {
  if (keepMode) {
    struct stat st {};
    if (::stat(targetPath_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
  }
  // Without the flush a power cut soon after the rename can leave the new name on an empty file.
  if (durability == Durability::Synced && ::fsync(fd_) != 0) ThrowErrno(targetPath_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    ThrowErrno(targetPath_);
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) ThrowErrno(targetPath_);
  done_ = true;
  if (durability == Durability::Synced) {
    size_t slash = targetPath_.find_last_of('/');
    SyncFolder(slash == std::string::npos ? std::string(".")
                                          : targetPath_.substr(0, slash == 0 ? 1 : slash));
  }
}

void AtomicFileWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_) ::unlink(tempPath_.c_str());
  done_ = true;
}

void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path);
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (error != 0) throw std::system_error(error, std::generic_category(), path);
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(folder);
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems keep no folder to flush and say so; nothing is lost there.
  if (error != 0 && error != EINVAL && error != ENOTSUP)
    throw std::system_error(error, std::generic_category(), folder);
}

void RewriteFileInPlace(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path);
  std::string old;
  int error = ReadAll(fd, old);
  if (error == 0) {
    error = ReplaceContent(fd, content);
    // Whatever the failed write left is worth less than what was there.
    if (error != 0) ReplaceContent(fd, old);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw std::system_error(error, std::generic_category(), path);
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path);
  std::string content;
  // Growing by doubling could take twice the file's size; the size it has now is a good guess.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    content.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
  int error = ReadAll(fd, content, maxBytes);
  ::close(fd);
  if (error != 0) throw std::system_error(error, std::generic_category(), path);
  return content;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
