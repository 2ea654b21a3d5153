// CRC-32 by folding with 64x64-bit carry-less multiplication (PCLMULQDQ, SSE4.1).
//
// A 128-bit chunk loaded little-endian holds 128 message bits with the earliest at bit 0, so bit k
// stands for x^(127-k) and the low 64-bit half carries the higher powers. Folding replaces a chunk
// by a congruent value d bits further on and adds it to the data found there; four accumulators
// 512 bits apart keep the multiplier busy. At the end one accumulator X remains, and the register
// is X*x^32 mod P, brought down to 64 bits by two more folds and to 32 bits by Barrett reduction.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/crc32.h"
#include "common/crc32_kernels.h"

// Only the functions marked so may use the wider instructions; everything else in this file, and
// whatever library code it pulls in, stays on the baseline, since these functions are reached only
// after a run-time check of the CPU.
#define OST_PCLMUL_CODE __attribute__((target("sse4.1,pclmul")))

namespace {

// Folding forward by distance bits: the low lane multiplies a chunk's low (earlier,
// higher-power) half, the high lane its high half. Built by the compiler, not on every call.
template <unsigned distance>
OST_PCLMUL_CODE inline __m128i FoldPair() {
  constexpr auto low = static_cast<long long>(Crc32FoldConstant(distance + 32));
  constexpr auto high = static_cast<long long>(Crc32FoldConstant(distance - 32));
  return _mm_set_epi64x(high, low);
}

OST_PCLMUL_CODE inline __m128i Fold(__m128i acc, __m128i pair) {
  return _mm_xor_si128(_mm_clmulepi64_si128(acc, pair, 0x00),
                       _mm_clmulepi64_si128(acc, pair, 0x11));
}

OST_PCLMUL_CODE inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register for the 128 message bits of x: x*x^32 mod P.
OST_PCLMUL_CODE inline uint32_t Reduce(__m128i x) {
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  // x*x^32 = H*x^96 + L*x^32: fold H (the low lane) with x^96 mod P onto L; 96 bits remain.
  constexpr auto k96 = static_cast<long long>(Crc32FoldConstant(96));
  constexpr auto k64 = static_cast<long long>(Crc32FoldConstant(64));
  const __m128i k96and64 = _mm_set_epi64x(k64, k96);
  __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(x, k96and64, 0x00), _mm_srli_si128(x, 8));
  // The top 32 of those bits stand at x^64: fold them with x^64 mod P; 64 bits remain.
  __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(u, low32), k96and64, 0x10),
                            _mm_srli_si128(u, 4));
  // Barrett: q = floor(floor(v / x^32) * mu / x^32), and v - q*P fits in 32 bits.
  constexpr auto mu = static_cast<long long>(Crc32BarrettMu());
  constexpr auto poly = static_cast<long long>(kCrc32Poly33);
  const __m128i barrett = _mm_set_epi64x(poly, mu);
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(v, low32), barrett, 0x00), low32);
  __m128i r = _mm_xor_si128(v, _mm_clmulepi64_si128(q, barrett, 0x10));
  return static_cast<uint32_t>(_mm_extract_epi32(r, 1));
}

// x0..x3 hold the 64 bytes just before p.
OST_PCLMUL_CODE uint32_t Finish(__m128i x0, __m128i x1, __m128i x2, __m128i x3,
                                const unsigned char* p, size_t len) {
  const __m128i by512 = FoldPair<512>();
  for (; len >= 64; p += 64, len -= 64) {
    x0 = _mm_xor_si128(Fold(x0, by512), Load(p));
    x1 = _mm_xor_si128(Fold(x1, by512), Load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, by512), Load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, by512), Load(p + 48));
  }
  const __m128i by128 = FoldPair<128>();
  __m128i x = _mm_xor_si128(Fold(x0, by128), x1);
  x = _mm_xor_si128(Fold(x, by128), x2);
  x = _mm_xor_si128(Fold(x, by128), x3);
  for (; len >= 16; p += 16, len -= 16) x = _mm_xor_si128(Fold(x, by128), Load(p));
  // Fewer than 16 bytes are left; the table finishes them.
  return UpdateCrc32Table(Reduce(x), p, len);
}

}  // namespace

OST_PCLMUL_CODE uint32_t UpdateCrc32Pclmul(uint32_t value, const void* buffer, size_t len) {
  // Below one round of four chunks the setup costs more than the table does.
  if (buffer == nullptr || len < 64) return UpdateCrc32Table(value, buffer, len);
  const auto* p = static_cast<const unsigned char*>(buffer);
  // The running register stands in for the first 32 message bits (the lowest lane bits).
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(value)));
  return Finish(x0, Load(p + 16), Load(p + 32), Load(p + 48), p + 64, len - 64);
}

OST_PCLMUL_CODE uint32_t Crc32FinishPclmul(const unsigned char accumulators[64],
                                           const unsigned char* p, size_t len) {
  return Finish(Load(accumulators), Load(accumulators + 16), Load(accumulators + 32),
                Load(accumulators + 48), p, len);
}

#endif
