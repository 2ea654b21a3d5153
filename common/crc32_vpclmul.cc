// CRC-32 by folding four 128-bit lanes at once with VPCLMULQDQ on 512-bit registers.
//
// Each 512-bit register holds four consecutive 128-bit chunks, and each lane folds exactly as the
// 128-bit code does (see crc32_pclmul.cc), only further. Four registers 2048 bits apart keep the
// multiplier busy; at the end they fold into one, which is the 128-bit code's four accumulators
// 512 bits apart, so that code takes over for the last stretch and the reduction.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/crc32.h"
#include "common/crc32_kernels.h"

// Only the functions marked so may use the wider instructions; everything else in this file, and
// whatever library code it pulls in, stays on the baseline, since these functions are reached only
// after a run-time check of the CPU.
#define OST_VPCLMUL_CODE __attribute__((target("sse4.1,pclmul,avx2,avx512f,avx512vl,vpclmulqdq")))

namespace {

// Every lane folds forward by distance bits; built by the compiler, not on every call.
template <unsigned distance>
OST_VPCLMUL_CODE inline __m512i FoldPairs() {
  constexpr auto low = static_cast<long long>(Crc32FoldConstant(distance + 32));
  constexpr auto high = static_cast<long long>(Crc32FoldConstant(distance - 32));
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// acc folded forward by the pairs' distance, plus data.
OST_VPCLMUL_CODE inline __m512i FoldInto(__m512i acc, __m512i pairs, __m512i data) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, pairs, 0x00),
                                   _mm512_clmulepi64_epi128(acc, pairs, 0x11), data, 0x96);
}

OST_VPCLMUL_CODE inline __m512i Load(const unsigned char* p) { return _mm512_loadu_si512(p); }

}  // namespace

OST_VPCLMUL_CODE uint32_t UpdateCrc32Vpclmul(uint32_t value, const void* buffer, size_t len) {
  // Below one round of four registers the 128-bit code does it all.
  if (buffer == nullptr || len < 256) return UpdateCrc32Pclmul(value, buffer, len);
  const auto* p = static_cast<const unsigned char*>(buffer);
  __m512i z0 =
      _mm512_xor_si512(Load(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(value))));
  __m512i z1 = Load(p + 64);
  __m512i z2 = Load(p + 128);
  __m512i z3 = Load(p + 192);
  p += 256;
  len -= 256;
  const __m512i by2048 = FoldPairs<2048>();
  for (; len >= 256; p += 256, len -= 256) {
    z0 = FoldInto(z0, by2048, Load(p));
    z1 = FoldInto(z1, by2048, Load(p + 64));
    z2 = FoldInto(z2, by2048, Load(p + 128));
    z3 = FoldInto(z3, by2048, Load(p + 192));
  }
  const __m512i by512 = FoldPairs<512>();
  __m512i z = FoldInto(z0, by512, z1);
  z = FoldInto(z, by512, z2);
  z = FoldInto(z, by512, z3);
  alignas(64) unsigned char accumulators[64];
  _mm512_store_si512(accumulators, z);
  return Crc32FinishPclmul(accumulators, p, len);
}

#endif
