#pragma once
// What lies behind UpdateCrc32 and FileCrc32, open to tests and benchmarks so that every kernel
// can be checked against the table loop on the CPU at hand. Nothing here is needed to use CRC-32:
// include common/crc32.h for that.
#include <cstddef>
#include <cstdint>
#include <span>

// FileCrc32 asks read(2) for this many bytes at a time.
inline constexpr size_t kFileCrc32Block = size_t{1} << 20;

// x^n mod P for the reflected polynomial, bit-reflected over 33 bits (the reflected 32-bit value
// shifted left by one). A 64-bit reflected chunk carry-less multiplied by such a value comes out
// 32 places short of the 128-bit frame of the data it is folded into, so folding a chunk's high
// half (which stands at x^64) forward by d bits takes x^(d+32), and its low half x^(d-32).
constexpr uint64_t Crc32FoldConstant(unsigned n) {
  uint32_t value = 0x80000000u;  // x^0, reflected
  for (unsigned i = 0; i < n; ++i) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
  return uint64_t{value} << 1;
}

// floor(x^64 / P) bit-reflected over 33 bits: the quotient estimate of the Barrett reduction that
// brings the last 64 bits down to the 32-bit register.
constexpr uint64_t Crc32BarrettMu() {
  // P with its x^32 term, in ordinary bit order.
  uint64_t poly = uint64_t{1} << 32;
  for (int bit = 0; bit < 32; ++bit)
    if (0xEDB88320u & (1u << bit)) poly |= uint64_t{1} << (31 - bit);
  // Long division of x^64 by P; the quotient has degree 32.
  uint64_t remainder = 0;
  uint64_t quotient = 0;
  for (int degree = 64; degree >= 0; --degree) {
    remainder = (remainder << 1) | (degree == 64 ? 1 : 0);
    quotient <<= 1;
    if (remainder & (uint64_t{1} << 32)) {
      remainder ^= poly;
      quotient |= 1;
    }
  }
  uint64_t reflected = 0;
  for (int bit = 0; bit <= 32; ++bit)
    if (quotient & (uint64_t{1} << bit)) reflected |= uint64_t{1} << (32 - bit);
  return reflected;
}

// P itself, x^32 term included, bit-reflected over 33 bits.
inline constexpr uint64_t kCrc32Poly33 = (uint64_t{0xEDB88320u} << 1) | 1;

// The derivations above must agree with the published folding constants.
static_assert(Crc32FoldConstant(4 * 128 + 32) == 0x154442bd4);
static_assert(Crc32FoldConstant(4 * 128 - 32) == 0x1c6e41596);
static_assert(Crc32FoldConstant(128 + 32) == 0x1751997d0);
static_assert(Crc32FoldConstant(128 - 32) == 0x0ccaa009e);
static_assert(Crc32FoldConstant(64) == 0x163cd6124);
static_assert(Crc32BarrettMu() == 0x1f7011641);

// One way of advancing the raw register; each gives the table loop's result for any length and
// alignment, and passes a null buffer's value through unchanged.
struct Crc32Kernel {
  const char* name;
  uint32_t (*update)(uint32_t value, const void* buffer, size_t len);
  bool (*supported)();  // whether this CPU can run it
};

// Every kernel of this build, fastest first; the table loop is last and runs everywhere.
// UpdateCrc32 uses the first one whose CPU check passes.
std::span<const Crc32Kernel> Crc32Kernels();

#if defined(__x86_64__)
// Needs SSE4.1 and PCLMULQDQ.
uint32_t UpdateCrc32Pclmul(uint32_t value, const void* buffer, size_t len);
// Needs AVX-512F, AVX-512VL and VPCLMULQDQ as well.
uint32_t UpdateCrc32Vpclmul(uint32_t value, const void* buffer, size_t len);
// Carries on from four 16-byte folding accumulators (64 bytes, the earliest data first) that
// stand 512 bits before p: folds in the len bytes at p and reduces to the register. Lets the
// wide kernel hand its last stretch to the 128-bit code.
uint32_t Crc32FinishPclmul(const unsigned char accumulators[64], const unsigned char* p,
                           size_t len);
#endif
