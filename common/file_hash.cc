#include "common/file_hash.h"

#include "common/file_blocks.h"

void HashFile(const std::string& path, platform::Hash& hash,
              const std::function<bool()>& cancelRequested) {
  constexpr size_t kBlock = 256 * 1024;
  if (!ReadFileBlocks(path, kBlock, cancelRequested,
                      [&hash](const unsigned char* data, size_t size) { hash.Update(data, size); }))
    throw HashCancelled();
}
