#pragma once
// Files and folders as the operating system offers them, one function per service. This folder
// is the only part of common/ and builder/ that knows which system it runs on; file_posix.cc
// and file_windows.cc implement the same declarations.
//
// Paths are UTF-8 text on both systems (on Windows they become wide strings at every call).
// Errors come back as std::error_code in the generic category with the errno value that POSIX
// gives, so messages and comparisons with std::errc read the same on both systems; a Windows
// error without such a counterpart keeps its own code in the system category.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
// What separates folders in a local path: "/" alone on POSIX, where "\" may be part of a name,
// and either on Windows.
inline constexpr std::string_view kPathSeparators = "/\\";
// The one the system writes itself.
inline constexpr char kPathSeparator = '\\';
#else
using NativeFile = int;  // a file descriptor
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kPathSeparator = '/';
#endif

// One way to raise an operating system's error: std::system_error with what (usually the path)
// in front of the system's text.
[[noreturn]] void ThrowSystemError(std::error_code error, const std::string& what);
// The same for an errno value the caller names itself (EISDIR for a folder where a file must be).
[[noreturn]] void ThrowErrno(int error, const std::string& what);

enum class PathKind { kFile, kFolder, kLink, kOther };

// Which file a path leads to, whatever path was taken to reach it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct PathInfo {
  PathKind kind = PathKind::kOther;
  uint64_t size = 0;
  time_t modified = 0;  // seconds since 1970 (UTC)
  // POSIX permission bits (07777). Windows has one bit of its own, read-only: a read-only file
  // shows 0444, any other 0666, folders add the execute bits.
  uint32_t permissions = 0;
  // POSIX user and group ids of the owner; Windows keeps owners in security descriptors and
  // shows 0.
  uint32_t owner = 0;
  uint32_t group = 0;
  FileIdentity identity;
};

// stat(): what lies at path, following symbolic links unless followLinks is false (then a link
// reports kLink). An absent path gives no_such_file_or_directory.
std::error_code QueryPath(const std::string& path, PathInfo& info, bool followLinks = true);

// Why the system would not let this process write to path (access(W_OK) on POSIX); no error when
// it would. On Windows the read-only attribute decides: permission_denied.
std::error_code CheckWriteAccess(const std::string& path);

// Sets the permission bits of path (Windows keeps only whether the owner may write).
std::error_code ChangePermissions(const std::string& path, uint32_t permissions);

// Renames a file or a folder in one step, replacing a file that is at to. On Windows the rename
// is written through to the disk before it returns.
std::error_code Rename(const std::string& from, const std::string& to);

// Exchanges two folders in one step (renameat2 with RENAME_EXCHANGE). A system or file system
// that cannot gives function_not_supported, invalid_argument or operation_not_supported, with
// both folders as they were; Windows never can.
std::error_code ExchangeFolders(const std::string& a, const std::string& b);

std::error_code RemoveFile(const std::string& path);

// True when another process holds the file so that it cannot be replaced now: a running program,
// or a file opened without sharing (Windows; POSIX replaces such files all the same: false).
bool FileInUse(const std::string& path);

// Removes path and everything below it, as std::filesystem::remove_all does; nothing there is
// no error.
std::error_code RemoveTree(const std::string& path);

// The path with every link and "." or ".." resolved (realpath).
std::error_code RealPath(const std::string& path, std::string& real);

// Makes one folder; EEXIST when something is already there.
std::error_code MakeFolder(const std::string& path);

// Makes path and every folder above it that is missing, as std::filesystem::create_directories
// does. Throws std::system_error.
void MakeFolders(const std::string& path);

// Flushes a file's content to the disk without writing to it (fsync of the file).
std::error_code SyncFile(const std::string& path);
// Makes a rename or a new file in folder durable (fsync of the folder). Windows writes renames
// through when they are made, so there it has nothing left to do.
std::error_code SyncFolder(const std::string& folder);

// The bytes the calling user may still write on the disk that holds folder (statvfs's f_bavail
// blocks; Windows: GetDiskFreeSpaceExW's bytes available to the caller).
std::error_code FreeSpace(const std::string& folder, uint64_t& bytes);

// The process's current folder as the system spells it (no final separator except for a root).
std::error_code CurrentFolder(std::string& folder);
// Makes folder the process's current folder (chdir; Windows: SetCurrentDirectoryW).
std::error_code ChangeCurrentFolder(const std::string& folder);

// True when folder is outer or lies somewhere below it, by identity (following the parent
// chain of folder's real path), so any spelling of either path is recognised. False when either
// does not exist.
bool FolderIsWithin(const std::string& folder, const std::string& outer);

// The broken-down local time of t; false when the system cannot express it.
bool LocalTime(time_t t, std::tm& local);

enum class OpenMode {
  kRead,            // an existing file, for reading
  kReadSequential,  // the same, read once from start to end (the system may read ahead)
  kReadWrite,       // an existing file, for reading and writing
  kCreateNew,       // a new file for writing; EEXIST when the name is taken
  kCreateTruncate,  // for writing, created when missing and emptied when present
  kAppend,          // an existing file; every write goes to its end
};

// An open file. Closed when destroyed; Close() reports what closing found.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path (closing what this object held). New files get the usual 0666 less the umask.
  // A folder opened for reading gives is_a_directory on Windows at once, on POSIX at the first
  // read.
  std::error_code Open(const std::string& path, OpenMode mode);
  bool IsOpen() const;
  NativeFile Native() const { return native_; }

  // Reads up to len bytes at the current position; got is 0 only at the end of the file.
  std::error_code Read(void* buffer, size_t len, size_t& got);
  // Reads up to len bytes at pos without moving the position; got is 0 only past the end.
  std::error_code ReadAt(uint64_t pos, void* buffer, size_t len, size_t& got) const;
  // Writes every byte (at the end for kAppend), retrying short writes and interruptions.
  std::error_code Write(const void* data, size_t len);
  // Writes every byte at pos.
  std::error_code WriteAt(uint64_t pos, const void* data, size_t len);
  std::error_code Truncate(uint64_t size);
  std::error_code Query(PathInfo& info) const;  // fstat()
  std::error_code SetPermissions(uint32_t permissions);
  // A file about to replace another takes that one's owner and group (fchown), where this
  // process may give files away: only the superuser may, and anyone else, who can only make
  // files of their own, has nothing done. Windows files take their owner from whoever makes
  // them and have nothing done either.
  std::error_code TakeOwnerOf(const PathInfo& replaced);
  std::error_code Sync();  // the file's data and size reach the disk
  std::error_code Close();

 private:
#ifdef _WIN32
  NativeFile native_ = reinterpret_cast<NativeFile>(static_cast<intptr_t>(-1));
#else
  NativeFile native_ = -1;
#endif
};

// A folder being walked: listed, its entries looked up by name and its sub-folders opened
// relative to it, so a walk never follows a link it did not look at.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::error_code Open(const std::string& path);
  // Opens the sub-folder name of parent without following a link in its place.
  std::error_code OpenChild(const Folder& parent, const std::string& name);
  // Every entry's name, "." and ".." left out, in the order the system lists them.
  std::error_code Names(std::vector<std::string>& names) const;
  // QueryPath for the entry name of this folder.
  std::error_code Query(const std::string& name, PathInfo& info, bool followLinks) const;

  struct State;  // what each system needs to find the folder again

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
