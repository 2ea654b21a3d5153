#include "common/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

using platform::ThrowSystemError;

namespace {

// Reads from the file's position to its end; EFBIG when there is more than maxBytes in all
// (nothing beyond that is read).
std::error_code ReadAll(platform::File& file, std::string& content, size_t maxBytes = SIZE_MAX) {
  char buffer[65536];
  for (;;) {
    // A folder opens like a file; its read fails with EISDIR, so it never reads as empty text.
    size_t n = 0;
    if (std::error_code error = file.Read(buffer, sizeof buffer, n)) return error;
    if (n == 0) return {};
    if (n > maxBytes - content.size()) return std::error_code(EFBIG, std::generic_category());
    content.append(buffer, n);
  }
}

// Puts text at the start of the file, cuts the file to its length and flushes it.
std::error_code ReplaceContent(platform::File& file, std::string_view text) {
  if (std::error_code error = file.WriteAt(0, text.data(), text.size())) return error;
  if (std::error_code error = file.Truncate(text.size())) return error;
  return file.Sync();
}

}  // namespace

std::string TempPathFor(const std::string& targetPath) {
  size_t slash = targetPath.find_last_of(platform::kPathSeparators);
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot in front keeps the half-written file out of the way of tools that list the folder.
  return targetPath.substr(0, nameStart) + "." + targetPath.substr(nameStart) + ".tmp";
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath)
    : targetPath_(std::move(targetPath)), tempPath_(TempPathFor(targetPath_)) {
  // The kernel applies the umask to a plain create. mkstemp's fixed 0600 would need the umask
  // read back, and umask() can only be read by setting it, which races with every thread that
  // creates a file meanwhile (it could even leave the process with a umask of 0).
  std::error_code error = file_.Open(tempPath_, platform::OpenMode::kCreateNew);
  if (error == std::errc::file_exists) {
    // What a run killed half way left under this name is ours and would only take up room.
    (void)platform::RemoveFile(tempPath_);
    error = file_.Open(tempPath_, platform::OpenMode::kCreateNew);
  }
  if (error) ThrowSystemError(error, targetPath_);
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath, Continue)
    : targetPath_(std::move(targetPath)), tempPath_(TempPathFor(targetPath_)) {
  if (std::error_code error = file_.Open(tempPath_, platform::OpenMode::kAppend))
    ThrowSystemError(error, targetPath_);
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void AtomicFileWriter::Write(const void* data, size_t size) {
  if (std::error_code error = file_.Write(data, size)) ThrowSystemError(error, targetPath_);
}

void AtomicFileWriter::Commit(bool keepMode, Durability durability) {
  if (keepMode) {
    platform::PathInfo info;
    if (!platform::QueryPath(targetPath_, info)) (void)file_.SetPermissions(info.permissions);
  }
  // Without the flush a power cut soon after the rename can leave the new name on an empty file.
  if (durability == Durability::Synced) {
    if (std::error_code error = file_.Sync()) ThrowSystemError(error, targetPath_);
  }
  if (std::error_code error = file_.Close()) ThrowSystemError(error, targetPath_);
  if (std::error_code error = platform::Rename(tempPath_, targetPath_))
    ThrowSystemError(error, targetPath_);
  done_ = true;
  if (durability == Durability::Synced) {
    size_t slash = targetPath_.find_last_of(platform::kPathSeparators);
    SyncFolder(slash == std::string::npos ? std::string(".")
                                          : targetPath_.substr(0, slash == 0 ? 1 : slash));
  }
}

void AtomicFileWriter::Abandon() {
  (void)file_.Close();
  if (!done_) (void)platform::RemoveFile(tempPath_);
  done_ = true;
}

void AtomicFileWriter::Keep() {
  (void)file_.Close();
  done_ = true;
}

void SyncFile(const std::string& path) {
  if (std::error_code error = platform::SyncFile(path)) ThrowSystemError(error, path);
}

void SyncFolder(const std::string& folder) {
  std::error_code error = platform::SyncFolder(folder);
  // Some file systems keep no folder to flush and say so; nothing is lost there.
  if (error && error != std::errc::invalid_argument && error != std::errc::not_supported)
    ThrowSystemError(error, folder);
}

void RewriteFileInPlace(const std::string& path, std::string_view content) {
  platform::File file;
  if (std::error_code error = file.Open(path, platform::OpenMode::kReadWrite))
    ThrowSystemError(error, path);
  std::string old;
  std::error_code error = ReadAll(file, old);
  if (!error) {
    error = ReplaceContent(file, content);
    // Whatever the failed write left is worth less than what was there.
    if (error) (void)ReplaceContent(file, old);
  }
  if (std::error_code closing = file.Close(); closing && !error) error = closing;
  if (error) ThrowSystemError(error, path);
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
  platform::File file;
  if (std::error_code error = file.Open(path, platform::OpenMode::kRead))
    ThrowSystemError(error, path);
  std::string content;
  // Growing by doubling could take twice the file's size; the size it has now is a good guess.
  platform::PathInfo info;
  if (!file.Query(info) && info.kind == platform::PathKind::kFile && info.size > 0)
    content.reserve(static_cast<size_t>(std::min<uint64_t>(info.size, maxBytes)));
  if (std::error_code error = ReadAll(file, content, maxBytes)) ThrowSystemError(error, path);
  return content;
}

bool FileExists(const std::string& path) {
  platform::PathInfo info;
  return !platform::QueryPath(path, info) && info.kind == platform::PathKind::kFile;
}

bool FolderExists(const std::string& path) {
  platform::PathInfo info;
  return !platform::QueryPath(path, info) && info.kind == platform::PathKind::kFolder;
}
