#pragma once
// Files that matter are replaced in one step: written to a temporary file beside the target,
// then renamed over it. A crash or an error never leaves the target half written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/file.h"

// Whether a committed file must survive a power cut. A file nothing else can bring back (the
// updater itself, its configuration, the hosts file, the game's options) is flushed to the disk
// before the rename and its folder after it; game files are healed by the next full check and
// are left to the system's cache.
enum class Durability { Cached, Synced };

class AtomicFileWriter {
 public:
  // Creates the temporary file TempPathFor(targetPath), replacing one that a broken-off run
  // left. Throws std::system_error with the platform's text when it cannot.
  explicit AtomicFileWriter(std::string targetPath);
  // Continues the temporary file that Keep() left, writing at its end. Throws std::system_error
  // when it is not there or cannot be opened.
  struct Continue {};
  AtomicFileWriter(std::string targetPath, Continue);
  ~AtomicFileWriter();  // removes the temporary file unless Commit() succeeded
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(const void* data, size_t size);  // throws std::system_error
  // The temporary file itself, for what must be set on it before the rename (its owner, its
  // permission bits).
  platform::File& Output() { return file_; }
  const std::string& TempPath() const { return tempPath_; }
  // Closes and renames over the target. When keepMode is true and the target exists, the new
  // file takes the target's permission bits; otherwise it gets the usual 0666 & ~umask.
  void Commit(bool keepMode = false, Durability durability = Durability::Cached);
  void Abandon();  // removes the temporary file now
  // Closes the temporary file and leaves it in place, for a later writer to continue.
  void Keep();

 private:
  std::string targetPath_;
  std::string tempPath_;
  platform::File file_;
  bool done_ = false;
};

// The temporary file beside targetPath that AtomicFileWriter writes: "." + its name + ".tmp".
// The name is fixed, so a later run recognises what a killed one left and removes it.
std::string TempPathFor(const std::string& targetPath);

// Flushes the file's content, or a folder's list of names, to the disk. A folder on a file system
// that cannot flush one is no error. Throw std::system_error.
void SyncFile(const std::string& path);
void SyncFolder(const std::string& folder);

// Rewrites a file where it lies, for one that cannot be replaced by a rename (a file that is a
// mount point). The new content goes over the old from the start and the file is cut to its
// length only afterwards, so it is never shorter than its new content; a write that fails puts
// the old content back. The file is flushed to the disk. Throws std::system_error.
void RewriteFileInPlace(const std::string& path, std::string_view content);

// Reads a whole small file; throws std::system_error when it cannot, with EFBIG when it holds
// more than maxBytes (nothing beyond that is read).
std::string ReadWholeFile(const std::string& path, size_t maxBytes = SIZE_MAX);
bool FileExists(const std::string& path);  // a regular file (or link to one)
bool FolderExists(const std::string& path);
