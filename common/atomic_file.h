#pragma once
// Files that matter are replaced in one step: written to a temporary file beside the target,
// then renamed over it. A crash or an error never leaves the target half written.
#include <cstddef>
#include <string>

#include "common/platform/file.h"

class AtomicFileWriter {
 public:
  // Creates a unique temporary file in the target's folder. Throws std::system_error with the
  // platform's text when it cannot.
  explicit AtomicFileWriter(std::string targetPath);
  ~AtomicFileWriter();  // removes the temporary file unless Commit() succeeded
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(const void* data, size_t size);  // throws std::system_error
  platform::NativeFile Fd() const { return file_.Native(); }
  const std::string& TempPath() const { return tempPath_; }
  // Closes and renames over the target. When keepMode is true and the target exists, the new
  // file takes the target's permission bits; otherwise it gets the usual 0666 & ~umask.
  void Commit(bool keepMode = false);
  void Abandon();  // removes the temporary file now

 private:
  std::string targetPath_;
  std::string tempPath_;
  platform::File file_;
  bool done_ = false;
};

// Reads a whole small file; throws std::system_error when it cannot.
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);  // a regular file (or link to one)
bool FolderExists(const std::string& path);
