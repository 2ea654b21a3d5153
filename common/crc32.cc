#include "common/crc32.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace {

std::array<uint32_t, 256> BuildTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

const std::array<uint32_t, 256> kTable = BuildTable();

}  // namespace

const std::array<uint32_t, 256>& Crc32Table() { return kTable; }

uint32_t UpdateCrc32Table(uint32_t value, const void* buffer, size_t len) {
  if (buffer == nullptr) return value;
  const auto* p = static_cast<const unsigned char*>(buffer);
  for (size_t i = 0; i < len; ++i) value = (value >> 8) ^ kTable[(value ^ p[i]) & 0xFF];
  return value;
}

uint32_t UpdateCrc32(uint32_t value, const void* buffer, size_t len) {
  return UpdateCrc32Table(value, buffer, len);
}

const char* Crc32Implementation() { return "table"; }

uint32_t FileCrc32(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  uint32_t value = 0xFFFFFFFFu;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), path);
    }
    if (n == 0) break;
    value = UpdateCrc32(value, buffer.get(), static_cast<size_t>(n));
  }
  ::close(fd);
  return ~value;
}

std::string Crc32Text(uint32_t value) { return std::to_string(value); }
