// Inside the scan engine: the loops that test 32 positions at a time with AVX2. Each caller
// has a portable loop for the same work; HasAvx2() tells which one a scan takes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "quarvel/signatures/scan_sweeps.h"

namespace quarvel::scan {

/// Whether scans use AVX2: the processor has it and tests have not turned it off.
bool HasAvx2();
/// Turns the AVX2 loops off (false) or back on (true, the default).
void UseAvx2(bool use);

// A set of bytes as two tables of 16 rows, one for the bytes below 0x80 and one for the
// rest: row l holds a bit for every high nibble h (less 8 in the second) of a byte h:l.
struct ByteSet {
  alignas(16) std::array<uint8_t, 16> low{}, high{};
  void Add(uint8_t b) { ((b & 0x80) ? high : low)[b & 15] |= static_cast<uint8_t>(1u << ((b >> 4) & 7)); }
  void Remove(uint8_t b) { ((b & 0x80) ? high : low)[b & 15] &= static_cast<uint8_t>(~(1u << ((b >> 4) & 7))); }
};

/// The first position from `from` whose byte is in `set`, 32 at a time; the first position
/// from which fewer than 32 are left when none is found before it.
std::size_t FindInByteSetAvx2(const unsigned char* data, std::size_t n, std::size_t from, const ByteSet& set);

#if defined(__x86_64__)
// The nibble filter's buckets of the 32 positions from `p`: a lane is not zero where some
// bucket keeps all nibbles of the position's K bytes.
template <int K>
struct NibbleFilterAvx2 {
  __m256i low[K], high[K], mask;
};

template <int K>
__attribute__((target("avx2"))) inline void NibbleBucketsAvx2(const NibbleFilterAvx2<K>& f, const unsigned char* p,
                                                              __m256i* out) {
  __m256i all = _mm256_set1_epi8(-1);
  for (int k = 0; k < K; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), f.mask);
    all = _mm256_and_si256(all, _mm256_and_si256(_mm256_shuffle_epi8(f.low[k], _mm256_and_si256(v, f.mask)),
                                                 _mm256_shuffle_epi8(f.high[k], high)));
  }
  *out = all;
}

// The positions that the nibble filter of `sweep` lets through, 64 at a time, handed to `at`
// in block order until `pending` is 0; `at` tells the position to go on from. Returns where
// it stopped: the positions from there are left to the caller.
template <int K, typename At>
__attribute__((target("avx2"))) std::size_t SweepAvx2(const unsigned char* data, std::size_t n,
                                                      const NibbleSweep<K>& sweep, const std::size_t& pending,
                                                      At& at) {
  NibbleFilterAvx2<K> f;
  auto table = [&](int k) __attribute__((target("avx2"))) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sweep.nibbles[k].data())));
  };
  for (int k = 0; k < K; ++k) {
    f.low[k] = table(2 * k);
    f.high[k] = table(2 * k + 1);
  }
  f.mask = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  std::size_t from = 0;  // where `at` goes on from
  for (; i + 63 + K <= n && pending > 0; i = std::max(i + 64, from)) {
    __m256i a, b;
    NibbleBucketsAvx2<K>(f, data + i, &a);
    NibbleBucketsAvx2<K>(f, data + i + 32, &b);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) continue;
    const uint64_t bits =
        static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero))) |
        static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))) << 32;
    for (uint64_t m = bits; m != 0; m &= m - 1) {
      const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctzll(m));
      if (pos >= from) from = at(pos);
    }
  }
  return std::max(i, from);
}

// The same for a sweep of at most 4 pairs, whose positions are told exactly by comparing
// both bytes with each pair, 32 positions at a time: fewer instructions than the nibbles'.
template <std::size_t N, typename At>
__attribute__((target("avx2"))) std::size_t SweepFewPairsAvx2(const unsigned char* data, std::size_t n,
                                                              const NibbleSweep<2>& sweep, const std::size_t& pending,
                                                              At& at) {
  __m256i first[N], second[N];
  for (std::size_t k = 0; k < N; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(sweep.keys[k] & 0xFF));
    second[k] = _mm256_set1_epi8(static_cast<char>(sweep.keys[k] >> 8));
  }
  std::size_t i = 0;
  std::size_t from = 0;  // where `at` goes on from
  for (; i + 33 <= n && pending > 0; i = std::max(i + 32, from)) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
    __m256i any = _mm256_and_si256(_mm256_cmpeq_epi8(v0, first[0]), _mm256_cmpeq_epi8(v1, second[0]));
    for (std::size_t k = 1; k < N; ++k)
      any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(v0, first[k]), _mm256_cmpeq_epi8(v1, second[k])));
    for (auto m = static_cast<uint32_t>(_mm256_movemask_epi8(any)); m != 0; m &= m - 1) {
      const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(m));
      if (pos >= from) from = at(pos);
    }
  }
  return std::max(i, from);
}
#endif

}  // namespace quarvel::scan
