#include "common/file_blocks.h"

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include "common/platform/file.h"

namespace {

constexpr std::align_val_t kBlockAlignment{64};

struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, kBlockAlignment); }
};

}  // namespace

bool ReadFileBlocks(const std::string& path, size_t blockSize, const std::function<bool()>& stop,
                    const std::function<void(const unsigned char*, size_t)>& take) {
  // Closed on every way out, a throw included.
  platform::File file;
  if (std::error_code error = file.Open(path, platform::OpenMode::kReadSequential))
    platform::ThrowSystemError(error, path);
  platform::PathInfo info;
  if (std::error_code error = file.Query(info)) platform::ThrowSystemError(error, path);
  // A folder opens fine for reading on POSIX; say what it is rather than leave it to the read.
  if (info.kind == platform::PathKind::kFolder) platform::ThrowErrno(EISDIR, path);
  // Aligned so the wide checksum kernels' loads never straddle cache lines; left unfilled, as
  // every byte handed on has just been read into it.
  const std::unique_ptr<unsigned char[], AlignedDelete> block(
      static_cast<unsigned char*>(::operator new[](blockSize, kBlockAlignment)));
  for (;;) {
    if (stop && stop()) return false;
    size_t got = 0;
    if (std::error_code error = file.Read(block.get(), blockSize, got))
      platform::ThrowSystemError(error, path);
    if (got == 0) return true;
    take(block.get(), got);
  }
}
