#include "common/crc32.h"

#include <iterator>

#include "common/crc32_kernels.h"
#include "common/file_blocks.h"

namespace {

constexpr std::array<uint32_t, 256> BuildTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

// Built by the compiler, so it is complete before any code of the program runs, whatever the
// order in which other files' static objects start up.
constexpr std::array<uint32_t, 256> kTable = BuildTable();

bool RunsEverywhere() { return true; }

#if defined(__x86_64__)
// The CPU is asked here, in code built for the baseline instruction set: the kernels' functions
// are compiled for their wider sets and must not run before the answer is known. The compiler's
// checks include whether the system saves the wide registers.
bool HasPclmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("pclmul");
}

bool HasVpclmul() {
  return HasPclmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}
#endif

constexpr Crc32Kernel kKernels[] = {
#if defined(__x86_64__)
    {"vpclmulqdq", UpdateCrc32Vpclmul, HasVpclmul},
    {"pclmulqdq", UpdateCrc32Pclmul, HasPclmul},
#endif
    {"table", UpdateCrc32Table, RunsEverywhere},
};

const Crc32Kernel& ChosenKernel() {
  static const Crc32Kernel& chosen = []() -> const Crc32Kernel& {
    for (const Crc32Kernel& kernel : kKernels)
      if (kernel.supported()) return kernel;
    return kKernels[std::size(kKernels) - 1];
  }();
  return chosen;
}

}  // namespace

const std::array<uint32_t, 256>& Crc32Table() { return kTable; }

std::span<const Crc32Kernel> Crc32Kernels() { return kKernels; }

uint32_t UpdateCrc32Table(uint32_t value, const void* buffer, size_t len) {
  if (buffer == nullptr) return value;
  const auto* p = static_cast<const unsigned char*>(buffer);
  for (size_t i = 0; i < len; ++i) value = (value >> 8) ^ kTable[(value ^ p[i]) & 0xFF];
  return value;
}

uint32_t UpdateCrc32(uint32_t value, const void* buffer, size_t len) {
  static const auto update = ChosenKernel().update;
  return update(value, buffer, len);
}

const char* Crc32Implementation() { return ChosenKernel().name; }

uint32_t FileCrc32(const std::string& path, const std::function<bool()>& cancelRequested) {
  uint32_t value = 0xFFFFFFFFu;
  if (!ReadFileBlocks(path, kFileCrc32Block, cancelRequested,
                      [&value](const unsigned char* data, size_t size) {
                        value = UpdateCrc32(value, data, size);
                      }))
    throw Crc32Cancelled();
  return ~value;
}

std::string Crc32Text(uint32_t value) { return std::to_string(value); }
