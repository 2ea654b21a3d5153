// The file services on Windows: UTF-8 paths become wide strings at every call, and the
// system's errors are told as the errno values POSIX gives for the same failure.
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/platform/file.h"
#include "common/platform/text_windows.h"

namespace platform {

namespace {

// The errno value of a Windows error, 0 when POSIX has no counterpart. A file in use (sharing
// violation) keeps the system's own error and text, which says so.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    default:
      return 0;
  }
}

std::error_code ErrorOf(DWORD error) {
  if (int e = ErrnoOf(error); e != 0) return std::error_code(e, std::generic_category());
  return std::error_code(static_cast<int>(error), std::system_category());
}

std::error_code LastError() { return ErrorOf(::GetLastError()); }

std::error_code Errno(int error) { return std::error_code(error, std::generic_category()); }

const HANDLE kNoFile = INVALID_HANDLE_VALUE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLargestIo = 1u << 30;  // ReadFile and WriteFile count in 32 bits

// The "\\?\" form of a path, which also reaches names the plain form changes on the way (a
// trailing blank or dot is dropped there).
std::error_code ExtendedPath(std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return {};
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return LastError();
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (size == 0) return LastError();
  full.resize(size);
  path = full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return {};
}

// A path for the wide calls. Beyond MAX_PATH only the "\\?\" form reaches the file, and that
// form takes a full path with "\" alone.
std::error_code NativePath(const std::string& path, std::wstring& out) {
  if (std::error_code error = Widen(path, out)) return error;
  if (out.size() < MAX_PATH - 12) return {};
  return ExtendedPath(out);
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

time_t UnixTime(FILETIME t) {
  // FILETIME counts 100 ns steps since 1601.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  const int64_t since1970 = ticks - 116444736000000000LL;
  const int64_t seconds = since1970 / 10000000;
  return static_cast<time_t>(since1970 % 10000000 < 0 ? seconds - 1 : seconds);
}

uint32_t PermissionsOf(DWORD attributes) {
  uint32_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) permissions |= 0111;
  return permissions;
}

// Only links in the POSIX sense count as links: symbolic links and junctions. Other reparse
// points (deduplicated or cloud files) are the files they stand for.
bool IsLink(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::error_code InfoOfHandle(HANDLE handle, bool linkItself, PathInfo& info) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!::GetFileInformationByHandle(handle, &data)) return LastError();
  PathInfo result;
  if (linkItself && IsLink(handle, data.dwFileAttributes))
    result.kind = PathKind::kLink;
  else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    result.kind = PathKind::kFolder;
  else if (::GetFileType(handle) == FILE_TYPE_DISK)
    result.kind = PathKind::kFile;
  else
    result.kind = PathKind::kOther;
  result.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  result.modified = UnixTime(data.ftLastWriteTime);
  result.permissions = PermissionsOf(data.dwFileAttributes);
  result.identity = {data.dwVolumeSerialNumber,
                     (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
  info = result;
  return {};
}

// Opens path for its attributes alone, which no other program's sharing mode can refuse.
HANDLE OpenForQuery(const std::wstring& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

std::error_code QueryNative(const std::wstring& path, PathInfo& info, bool followLinks) {
  HANDLE handle = OpenForQuery(path, followLinks);
  if (handle == kNoFile) return LastError();
  std::error_code error = InfoOfHandle(handle, !followLinks, info);
  ::CloseHandle(handle);
  return error;
}

// The full path of an open file or folder, links resolved, in the "\\?\" form.
std::error_code FinalPath(HANDLE handle, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD size = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED);
  if (size >= buffer.size()) {
    buffer.resize(size);
    size = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED);
  }
  if (size == 0) return LastError();
  if (size >= buffer.size()) return Errno(ENAMETOOLONG);
  buffer.resize(size);
  path = std::move(buffer);
  return {};
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The tree is walked here rather than by std::filesystem::remove_all, which in this toolchain
// tries an entry again for ever when removing it finds nothing there: one another program
// removed after the folder was listed, or a name only the "\\?\" form reaches. path is in that
// form, so every name listed is the name removed.
std::error_code RemoveTreeNative(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return Gone(error) ? std::error_code() : ErrorOf(error);
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link to a folder goes as the link alone; what it leads to is not ours to remove.
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(Joined(path, L"*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == kNoFile) {
      const DWORD error = ::GetLastError();
      if (!Gone(error)) return ErrorOf(error);
    } else {
      do {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
      } while (::FindNextFileW(search, &found));
      const DWORD error = ::GetLastError();
      ::FindClose(search);
      if (error != ERROR_NO_MORE_FILES) return ErrorOf(error);
    }
    for (const std::wstring& name : names)
      if (std::error_code error = RemoveTreeNative(Joined(path, name))) return error;
  }
  if (folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) return {};
  const DWORD error = ::GetLastError();
  return Gone(error) ? std::error_code() : ErrorOf(error);
}

OVERLAPPED At(uint64_t pos) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(pos);
  at.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return at;
}

}  // namespace

void ThrowSystemError(std::error_code error, const std::string& what) {
  throw std::system_error(error, what);
}

void ThrowErrno(int error, const std::string& what) { ThrowSystemError(Errno(error), what); }

std::error_code QueryPath(const std::string& path, PathInfo& info, bool followLinks) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  return QueryNative(native, info, followLinks);
}

std::error_code CheckWriteAccess(const std::string& path) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Errno(EACCES);
  return {};
}

std::error_code ChangePermissions(const std::string& path, uint32_t permissions) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((permissions & 0200) != 0)
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(native.c_str(), attributes)) return LastError();
  return {};
}

std::error_code Rename(const std::string& from, const std::string& to) {
  std::wstring nativeFrom;
  std::wstring nativeTo;
  if (std::error_code error = NativePath(from, nativeFrom)) return error;
  if (std::error_code error = NativePath(to, nativeTo)) return error;
  if (!::MoveFileExW(nativeFrom.c_str(), nativeTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return LastError();
  return {};
}

bool FileInUse(const std::string& path) {
  std::wstring native;
  if (NativePath(path, native)) return false;
  // What a replacement needs: writing, and deleting the old file. A running program's file
  // refuses the first, a file the game holds without sharing refuses either.
  HANDLE handle = ::CreateFileW(native.c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  }
  ::CloseHandle(handle);
  return false;
}

std::error_code ExchangeFolders(const std::string&, const std::string&) { return Errno(ENOSYS); }

std::error_code RemoveTree(const std::string& path) {
  std::wstring native;
  if (std::error_code error = Widen(path, native)) return error;
  if (std::error_code error = ExtendedPath(native)) return error;
  return RemoveTreeNative(native);
}

std::error_code RealPath(const std::string& path, std::string& real) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  HANDLE handle = OpenForQuery(native, true);
  if (handle == kNoFile) return LastError();
  std::wstring resolved;
  std::error_code error = FinalPath(handle, resolved);
  ::CloseHandle(handle);
  if (error) return error;
  // The system hands back its "\\?\" form; the plain one reads better in messages.
  if (resolved.starts_with(L"\\\\?\\UNC\\"))
    resolved = L"\\\\" + resolved.substr(8);
  else if (resolved.starts_with(L"\\\\?\\") && resolved.size() < MAX_PATH + 4)
    resolved = resolved.substr(4);
  return Narrow(resolved, real);
}

std::error_code RemoveFile(const std::string& path) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  if (::DeleteFileW(native.c_str())) return {};
  std::error_code error = LastError();
  // POSIX removes a read-only file from a folder it may write to; Windows wants the mark gone.
  DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (error == std::errc::permission_denied && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(native.c_str(),
                           attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (::DeleteFileW(native.c_str())) return {};
    ::SetFileAttributesW(native.c_str(), attributes);
  }
  return error;
}

std::error_code MakeFolder(const std::string& path) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  if (!::CreateDirectoryW(native.c_str(), nullptr)) return LastError();
  return {};
}

void MakeFolders(const std::string& path) {
  std::wstring native;
  if (std::error_code error = Widen(path, native)) ThrowSystemError(error, path);
  std::filesystem::create_directories(std::filesystem::path(native));
}

std::error_code SyncFile(const std::string& path) {
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  // Flushing needs a handle that may write, though nothing is written through it.
  HANDLE handle = ::CreateFileW(native.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == kNoFile) return LastError();
  std::error_code error = ::FlushFileBuffers(handle) ? std::error_code() : LastError();
  ::CloseHandle(handle);
  return error;
}

std::error_code SyncFolder(const std::string&) { return {}; }

std::error_code FreeSpace(const std::string& folder, uint64_t& bytes) {
  std::wstring wide;
  if (std::error_code error = Widen(folder, wide)) return error;
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return LastError();
  bytes = available.QuadPart;
  return {};
}

std::error_code CurrentFolder(std::string& folder) {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return LastError();
  std::wstring wide(size, L'\0');
  size = ::GetCurrentDirectoryW(size, wide.data());
  if (size == 0) return LastError();
  wide.resize(size);
  return Narrow(wide, folder);
}

std::error_code ChangeCurrentFolder(const std::string& folder) {
  std::wstring native;
  if (std::error_code error = Widen(folder, native)) return error;
  if (!::SetCurrentDirectoryW(native.c_str())) return LastError();
  return {};
}

bool FolderIsWithin(const std::string& folder, const std::string& outer) {
  std::wstring nativeFolder;
  std::wstring nativeOuter;
  if (NativePath(folder, nativeFolder) || NativePath(outer, nativeOuter)) return false;
  PathInfo outerInfo;
  if (QueryNative(nativeOuter, outerInfo, true) || outerInfo.kind != PathKind::kFolder)
    return false;
  HANDLE handle = OpenForQuery(nativeFolder, true);
  if (handle == kNoFile) return false;
  std::wstring real;
  std::error_code error = FinalPath(handle, real);
  ::CloseHandle(handle);
  if (error) return false;
  // "\\?\C:\a\b": its parents are "\\?\C:\a" and then the drive's root "\\?\C:\".
  for (;;) {
    PathInfo info;
    if (!QueryNative(real, info, true) && info.identity == outerInfo.identity) return true;
    if (real.ends_with(L"\\")) return false;
    size_t slash = real.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 4) return false;
    std::wstring parent = real.substr(0, slash);
    if (parent.find(L'\\', 4) == std::wstring::npos) parent += L'\\';
    real = parent;
  }
}

bool LocalTime(time_t t, std::tm& local) { return ::localtime_s(&local, &t) == 0; }

// ---- File

File::~File() {
  if (IsOpen()) ::CloseHandle(native_);
}

File::File(File&& other) noexcept : native_(other.native_) { other.native_ = kNoFile; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::CloseHandle(native_);
    native_ = other.native_;
    other.native_ = kNoFile;
  }
  return *this;
}

std::error_code File::Open(const std::string& path, OpenMode mode) {
  if (IsOpen()) ::CloseHandle(native_);
  native_ = kNoFile;
  std::wstring native;
  if (std::error_code error = NativePath(path, native)) return error;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kReadSequential:
      flags |= FILE_FLAG_SEQUENTIAL_SCAN;
      break;
    case OpenMode::kReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case OpenMode::kCreateNew:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case OpenMode::kCreateTruncate:
      // Opened, then emptied: CREATE_ALWAYS would also reset the file's attributes, which a
      // POSIX truncate keeps.
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::kAppend:
      // Without FILE_WRITE_DATA every write goes to the end of the file.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      break;
  }
  HANDLE handle =
      ::CreateFileW(native.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (handle == kNoFile) {
    std::error_code error = LastError();
    // A folder cannot be opened as a file; say what it is, as POSIX does.
    if (error == std::errc::permission_denied && IsFolder(native)) return Errno(EISDIR);
    return error;
  }
  native_ = handle;
  if (mode == OpenMode::kCreateTruncate) {
    if (std::error_code error = Truncate(0)) {
      Close();
      return error;
    }
  }
  return {};
}

bool File::IsOpen() const { return native_ != kNoFile; }

std::error_code File::Read(void* buffer, size_t len, size_t& got) {
  DWORD n = 0;
  DWORD ask = len < kLargestIo ? static_cast<DWORD>(len) : kLargestIo;
  if (!::ReadFile(native_, buffer, ask, &n, nullptr)) return LastError();
  got = n;
  return {};
}

std::error_code File::ReadAt(uint64_t pos, void* buffer, size_t len, size_t& got) const {
  DWORD n = 0;
  DWORD ask = len < kLargestIo ? static_cast<DWORD>(len) : kLargestIo;
  OVERLAPPED at = At(pos);
  if (!::ReadFile(native_, buffer, ask, &n, &at)) {
    DWORD error = ::GetLastError();
    if (error != ERROR_HANDLE_EOF) return ErrorOf(error);
    n = 0;
  }
  got = n;
  return {};
}

std::error_code File::Write(const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    DWORD n = 0;
    DWORD ask = len < kLargestIo ? static_cast<DWORD>(len) : kLargestIo;
    if (!::WriteFile(native_, p, ask, &n, nullptr)) return LastError();
    p += n;
    len -= n;
  }
  return {};
}

std::error_code File::WriteAt(uint64_t pos, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    DWORD n = 0;
    DWORD ask = len < kLargestIo ? static_cast<DWORD>(len) : kLargestIo;
    OVERLAPPED at = At(pos);
    if (!::WriteFile(native_, p, ask, &n, &at)) return LastError();
    p += n;
    pos += n;
    len -= n;
  }
  return {};
}

std::error_code File::Truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(native_, FileEndOfFileInfo, &end, sizeof end))
    return LastError();
  return {};
}

std::error_code File::Query(PathInfo& info) const { return InfoOfHandle(native_, false, info); }

std::error_code File::SetPermissions(uint32_t permissions) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(native_, FileBasicInfo, &basic, sizeof basic))
    return LastError();
  if ((permissions & 0200) != 0)
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(native_, FileBasicInfo, &basic, sizeof basic))
    return LastError();
  return {};
}

std::error_code File::TakeOwnerOf(const PathInfo&) { return {}; }

std::error_code File::Sync() {
  if (!::FlushFileBuffers(native_)) return LastError();
  return {};
}

std::error_code File::Close() {
  HANDLE handle = native_;
  native_ = kNoFile;
  if (handle != kNoFile && !::CloseHandle(handle)) return LastError();
  return {};
}

// ---- Folder

// A folder is found again by its path; listing and looking up go through the path each time.
// The path is in the "\\?\" form, so each name listed is the name looked up: the plain form
// would drop a trailing dot or blank, or open a device in place of a file named like one.
struct Folder::State {
  std::wstring path;
};

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

std::error_code Folder::Open(const std::string& path) {
  state_.reset();
  std::wstring native;
  if (std::error_code error = Widen(path, native)) return error;
  if (std::error_code error = ExtendedPath(native)) return error;
  PathInfo info;
  if (std::error_code error = QueryNative(native, info, true)) return error;
  if (info.kind != PathKind::kFolder) return Errno(ENOTDIR);
  state_ = std::make_unique<State>();
  state_->path = std::move(native);
  return {};
}

std::error_code Folder::OpenChild(const Folder& parent, const std::string& name) {
  state_.reset();
  std::wstring wideName;
  if (std::error_code error = Widen(name, wideName)) return error;
  std::wstring native = Joined(parent.state_->path, wideName);
  PathInfo info;
  if (std::error_code error = QueryNative(native, info, false)) return error;
  // As O_NOFOLLOW: a link in the folder's place is not entered.
  if (info.kind == PathKind::kLink) return Errno(ELOOP);
  if (info.kind != PathKind::kFolder) return Errno(ENOTDIR);
  state_ = std::make_unique<State>();
  state_->path = std::move(native);
  return {};
}

std::error_code Folder::Names(std::vector<std::string>& names) const {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(Joined(state_->path, L"*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == kNoFile) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? std::error_code() : ErrorOf(error);
  }
  std::error_code result;
  do {
    std::wstring_view n = found.cFileName;
    if (n == L"." || n == L"..") continue;
    std::string name;
    if ((result = Narrow(found.cFileName, name))) break;
    names.push_back(std::move(name));
  } while (::FindNextFileW(search, &found));
  if (!result && ::GetLastError() != ERROR_NO_MORE_FILES) result = LastError();
  ::FindClose(search);
  return result;
}

std::error_code Folder::Query(const std::string& name, PathInfo& info, bool followLinks) const {
  std::wstring wideName;
  if (std::error_code error = Widen(name, wideName)) return error;
  return QueryNative(Joined(state_->path, wideName), info, followLinks);
}

}  // namespace platform
