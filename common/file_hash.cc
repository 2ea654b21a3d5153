#include "common/file_hash.h"

#include <cerrno>
#include <memory>

#include "common/platform/file.h"

void HashFile(const std::string& path, platform::Hash& hash,
              const std::function<bool()>& cancelRequested) {
  platform::File file;
  if (std::error_code error = file.Open(path, platform::OpenMode::kReadSequential))
    platform::ThrowSystemError(error, path);
  platform::PathInfo info;
  if (std::error_code error = file.Query(info)) platform::ThrowSystemError(error, path);
  // A folder opens fine for reading on POSIX; say what it is rather than leave it to the read.
  if (info.kind == platform::PathKind::kFolder) platform::ThrowErrno(EISDIR, path);
  constexpr size_t kBlock = 256 * 1024;
  auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  for (;;) {
    if (cancelRequested && cancelRequested()) throw HashCancelled();
    size_t got = 0;
    if (std::error_code error = file.Read(block.get(), kBlock, got))
      platform::ThrowSystemError(error, path);
    if (got == 0) break;
    hash.Update(block.get(), got);
  }
}
