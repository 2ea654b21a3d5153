#include "common/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}
}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : targetPath_(std::move(targetPath)) {
  size_t slash = targetPath_.find_last_of('/');
  std::string folder =
      slash == std::string::npos ? std::string() : targetPath_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? targetPath_ : targetPath_.substr(slash + 1);
  // A dot in front keeps the half-written file out of the way of tools that list the folder.
  tempPath_ = folder + "." + name + ".tmp-XXXXXX";
  fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(targetPath_);
  // mkostemp makes 0600; give the file the mode an ordinary create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void AtomicFileWriter::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(targetPath_);
    }
    p += n;
    size -= static_cast<size_t>(n);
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

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), path);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), path);
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
