// The file services on a POSIX system: paths are passed to the system as the bytes they are.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/platform/file.h"

namespace platform {

namespace {

std::error_code Errno() { return std::error_code(errno, std::generic_category()); }

std::error_code ErrorIf(bool failed) { return failed ? Errno() : std::error_code(); }

PathInfo InfoOf(const struct stat& st) {
  PathInfo info;
  info.kind = S_ISREG(st.st_mode)   ? PathKind::kFile
              : S_ISDIR(st.st_mode) ? PathKind::kFolder
              : S_ISLNK(st.st_mode) ? PathKind::kLink
                                    : PathKind::kOther;
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = st.st_mtime;
  info.permissions = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return info;
}

}  // namespace

void ThrowSystemError(std::error_code error, const std::string& what) {
  throw std::system_error(error, what);
}

void ThrowErrno(int error, const std::string& what) {
  ThrowSystemError(std::error_code(error, std::generic_category()), what);
}

std::error_code QueryPath(const std::string& path, PathInfo& info, bool followLinks) {
  struct stat st {};
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return Errno();
  info = InfoOf(st);
  return {};
}

std::error_code CheckWriteAccess(const std::string& path) {
  return ErrorIf(::access(path.c_str(), W_OK) != 0);
}

std::error_code ChangePermissions(const std::string& path, uint32_t permissions) {
  return ErrorIf(::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0);
}

std::error_code Rename(const std::string& from, const std::string& to) {
  return ErrorIf(::rename(from.c_str(), to.c_str()) != 0);
}

std::error_code ExchangeFolders(const std::string& a, const std::string& b) {
  return ErrorIf(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0);
}

std::error_code RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return error;
}

std::error_code RealPath(const std::string& path, std::string& real) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return Errno();
  real = resolved.get();
  return {};
}

std::error_code RemoveFile(const std::string& path) { return ErrorIf(::unlink(path.c_str()) != 0); }

bool FileInUse(const std::string&) { return false; }

std::error_code MakeFolder(const std::string& path) {
  return ErrorIf(::mkdir(path.c_str(), 0777) != 0);
}

void MakeFolders(const std::string& path) { std::filesystem::create_directories(path); }

std::error_code SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno();
  std::error_code error = ErrorIf(::fsync(fd) != 0);
  ::close(fd);
  return error;
}

std::error_code SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  std::error_code error = ErrorIf(::fsync(fd) != 0);
  ::close(fd);
  return error;
}

std::error_code CurrentFolder(std::string& folder) {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
    if (errno != ERANGE) return Errno();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  folder = std::move(buffer);
  return {};
}

std::error_code ChangeCurrentFolder(const std::string& folder) {
  return ErrorIf(::chdir(folder.c_str()) != 0);
}

bool FolderIsWithin(const std::string& folder, const std::string& outer) {
  struct stat outerSt {};
  if (::stat(outer.c_str(), &outerSt) != 0 || !S_ISDIR(outerSt.st_mode)) return false;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
  if (!real) return false;
  std::string p = real.get();
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == outerSt.st_dev && st.st_ino == outerSt.st_ino)
      return true;
    if (p == "/") return false;
    size_t slash = p.find_last_of('/');
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
}

bool LocalTime(time_t t, std::tm& local) { return ::localtime_r(&t, &local) != nullptr; }

// ---- File

File::~File() {
  if (native_ >= 0) ::close(native_);
}

File::File(File&& other) noexcept : native_(other.native_) { other.native_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(native_);
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

std::error_code File::Open(const std::string& path, OpenMode mode) {
  if (native_ >= 0) ::close(native_);
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadSequential:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case OpenMode::kCreateTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  native_ = ::open(path.c_str(), flags, 0666);
  if (native_ < 0) return Errno();
  // Only advice: when it is not taken the file is read all the same, just with less read-ahead.
  if (mode == OpenMode::kReadSequential)
    (void)::posix_fadvise(native_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {};
}

bool File::IsOpen() const { return native_ >= 0; }

std::error_code File::Read(void* buffer, size_t len, size_t& got) {
  for (;;) {
    ssize_t n = ::read(native_, buffer, len);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return {};
    }
    if (errno != EINTR) return Errno();
  }
}

std::error_code File::ReadAt(uint64_t pos, void* buffer, size_t len, size_t& got) const {
  for (;;) {
    ssize_t n = ::pread(native_, buffer, len, static_cast<off_t>(pos));
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return {};
    }
    if (errno != EINTR) return Errno();
  }
}

std::error_code File::Write(const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::write(native_, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code File::WriteAt(uint64_t pos, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::pwrite(native_, p, len, static_cast<off_t>(pos));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    p += n;
    pos += static_cast<uint64_t>(n);
    len -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code File::Truncate(uint64_t size) {
  return ErrorIf(::ftruncate(native_, static_cast<off_t>(size)) != 0);
}

std::error_code File::Query(PathInfo& info) const {
  struct stat st {};
  if (::fstat(native_, &st) != 0) return Errno();
  info = InfoOf(st);
  return {};
}

std::error_code File::SetPermissions(uint32_t permissions) {
  return ErrorIf(::fchmod(native_, static_cast<mode_t>(permissions)) != 0);
}

std::error_code File::TakeOwnerOf(const PathInfo& replaced) {
  if (::geteuid() != 0) return {};
  return ErrorIf(::fchown(native_, static_cast<uid_t>(replaced.owner),
                          static_cast<gid_t>(replaced.group)) != 0);
}

std::error_code File::Sync() { return ErrorIf(::fsync(native_) != 0); }

std::error_code File::Close() {
  int fd = native_;
  native_ = -1;
  return ErrorIf(fd >= 0 && ::close(fd) != 0);
}

// ---- Folder

struct Folder::State {
  DIR* dir = nullptr;
  ~State() {
    if (dir != nullptr) ::closedir(dir);
  }
};

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

namespace {

// Takes ownership of fd.
std::error_code AdoptFolder(int fd, std::unique_ptr<Folder::State>& state) {
  if (fd < 0) return Errno();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    std::error_code error = Errno();
    ::close(fd);
    return error;
  }
  state = std::make_unique<Folder::State>();
  state->dir = dir;
  return {};
}

}  // namespace

std::error_code Folder::Open(const std::string& path) {
  state_.reset();
  return AdoptFolder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), state_);
}

std::error_code Folder::OpenChild(const Folder& parent, const std::string& name) {
  state_.reset();
  int fd = ::openat(::dirfd(parent.state_->dir), name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return AdoptFolder(fd, state_);
}

std::error_code Folder::Names(std::vector<std::string>& names) const {
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(state_->dir);
    if (e == nullptr) return errno != 0 ? Errno() : std::error_code();
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
}

std::error_code Folder::Query(const std::string& name, PathInfo& info, bool followLinks) const {
  struct stat st {};
  if (::fstatat(::dirfd(state_->dir), name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) !=
      0)
    return Errno();
  info = InfoOf(st);
  return {};
}

}  // namespace platform
