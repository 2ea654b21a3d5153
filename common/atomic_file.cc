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

void AtomicFileWriter::Commit(bool keepMode) {
  if (keepMode) {
    struct stat st {};
    if (::stat(targetPath_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    ThrowErrno(targetPath_);
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) ThrowErrno(targetPath_);
  done_ = true;
}

void AtomicFileWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_) ::unlink(tempPath_.c_str());
  done_ = true;
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path);
  std::string content;
  // Growing by doubling could take twice the file's size; the size it has now is a good guess.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    content.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
  char buffer[65536];
  for (;;) {
    // A folder opens like a file; its read fails with EISDIR, so it never reads as empty text.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    if (static_cast<size_t>(n) > maxBytes - content.size()) {
      ::close(fd);
      throw std::system_error(EFBIG, std::generic_category(), path);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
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
