// Inside the scan engine: the loops that test 32 positions at a time with AVX2. Each caller
// has a portable loop for the same work; HasAvx2() tells which one a scan takes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>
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

/// The first position from `from` whose byte is not zero; `n` when there is none.
std::size_t FindNonZero(const unsigned char* data, std::size_t n, std::size_t from);

/// The ends of the stretches of zero bytes of a block, each looked for once a block for all
/// the passes that pass over such stretches.
class ZeroStretches {
 public:
  /// The block `data` of `n` bytes; `known` is room kept from block to block.
  ZeroStretches(const unsigned char* data, std::size_t n, std::vector<std::pair<std::size_t, std::size_t>>& known)
      : data_(data), n_(n), known_(known) {
    known_.clear();
  }
  /// The first position from `i` whose byte is not zero; the block's size when there is none.
  std::size_t operator()(std::size_t i) {
    if (i >= n_ || data_[i] != 0) return std::min(i, n_);
    // The stretches found so far, each from where it was asked for, sorted by that.
    auto after = std::upper_bound(known_.begin(), known_.end(), i,
                                  [](std::size_t at, const std::pair<std::size_t, std::size_t>& s) { return at < s.first; });
    if (after != known_.begin() && i < std::prev(after)->second) return std::prev(after)->second;
    const std::size_t end = FindNonZero(data_, n_, i);
    known_.insert(after, {i, end});
    return end;
  }

 private:
  const unsigned char* data_;
  std::size_t n_;
  std::vector<std::pair<std::size_t, std::size_t>>& known_;
};

/// The first position from `from` whose byte is in `set`, 32 at a time; the first position
/// from which fewer than 32 are left when none is found before it.
/// With `stopAtZero`, it also stops at the first zero byte it meets at the start of 32 (to be
/// passed over by the caller), where no zero byte is in the set.
std::size_t FindInByteSetAvx2(const unsigned char* data, std::size_t n, std::size_t from, const ByteSet& set,
                              bool stopAtZero);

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
                                                      At& at, ZeroStretches& zeros) {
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
  // Whether K zero bytes pass no bucket: then a stretch of zero bytes is passed over.
  uint8_t zeroBuckets = 0xFF;
  for (int k = 0; k < 2 * K; ++k) zeroBuckets &= sweep.nibbles[k][0];
  std::size_t i = 0;
  std::size_t from = 0;  // where `at` goes on from
  unsigned look = 1;     // every 4th time round: a stretch of zero bytes to pass over?
  while (i + 63 + K <= n && pending > 0) {
    if (--look == 0 && (look = 4, zeroBuckets == 0) && i + 256 <= n && ZeroStretchAt(data + i)) {
      const std::size_t other = zeros(i);
      if (other >= i + K) {
        i = other + 1 - K;  // the first position whose K bytes reach it
        continue;
      }
    }
    __m256i a, b;
    NibbleBucketsAvx2<K>(f, data + i, &a);
    NibbleBucketsAvx2<K>(f, data + i + 32, &b);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) {
      i = std::max(i + 64, from);
      continue;
    }
    const uint64_t bits =
        static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero))) |
        static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))) << 32;
    for (uint64_t m = bits; m != 0; m &= m - 1) {
      const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctzll(m));
      if (pos >= from) from = at(pos);
    }
    i = std::max(i + 64, from);
  }
  return std::max(i, from);
}

// The same for a sweep of at most 4 pairs, whose positions are told exactly by comparing
// both bytes with each pair, 32 positions at a time: fewer instructions than the nibbles'.
template <std::size_t N, typename At>
__attribute__((target("avx2"))) std::size_t SweepFewPairsAvx2(const unsigned char* data, std::size_t n,
                                                              const NibbleSweep<2>& sweep, const std::size_t& pending,
                                                              At& at, ZeroStretches& zeros) {
  __m256i first[N], second[N];
  for (std::size_t k = 0; k < N; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(sweep.keys[k] & 0xFF));
    second[k] = _mm256_set1_epi8(static_cast<char>(sweep.keys[k] >> 8));
  }
  bool zeroKey = false;  // a stretch of zero bytes is passed over unless 00 00 is a key
  for (std::size_t k = 0; k < N; ++k) zeroKey = zeroKey || sweep.keys[k] == 0;
  std::size_t i = 0;
  std::size_t from = 0;  // where `at` goes on from
  unsigned look = 1;     // every 8th time round: a stretch of zero bytes to pass over?
  for (; i + 33 <= n && pending > 0; i = std::max(i + 32, from)) {
    if (--look == 0 && (look = 8, !zeroKey) && i + 256 <= n && ZeroStretchAt(data + i)) {
      const std::size_t other = zeros(i);
      if (other >= i + 2) {
        i = std::max(other - 1, from);  // the first position whose pair reaches it
        if (i + 33 > n) break;
      }
    }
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
