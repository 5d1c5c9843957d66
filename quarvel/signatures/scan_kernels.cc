/*
 * Finds the first non-zero byte of a block, or the first byte that is in a set, 32 or more at a
 * time with AVX2 on x86-64. The vector loops load whole vectors inside the block, so a tail of
 * fewer than 32 bytes is left: FindNonZero finishes it byte by byte, while FindInByteSetAvx2
 * returns its start to the caller. FindInByteSetAvx2 does not ask HasAvx2 itself, so the caller
 * must do so first.
 */
#include "quarvel/signatures/scan_kernels.h"

#include <atomic>

namespace quarvel::scan {

#if defined(__x86_64__)
namespace {

// Relaxed order is enough: no other data is published through this flag.
std::atomic<bool> vectorInstructions{true};

__attribute__((target("avx2"))) std::size_t FindNonZeroAvx2(const unsigned char* data, std::size_t n,
                                                            std::size_t from) {
  std::size_t i = from;
  const __m256i zero = _mm256_setzero_si256();
  // 128 bytes at a time while all are zero, then the 32 that hold the first other one.
  for (; i + 128 <= n; i += 128) {
    const auto* p = reinterpret_cast<const __m256i*>(data + i);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                                        _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3)));
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const auto same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)));
    // A set bit in `same` is a zero byte, so the lowest clear bit is the answer: zeros at 0 to 4
    // and another byte at 5 give 5. The test also keeps 0 from ctz, which is undefined for it.
    if (same != 0xFFFFFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~same));
  }
  return i;
}

}  // namespace

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has && vectorInstructions.load(std::memory_order_relaxed);
}

void UseAvx2(bool use) { vectorInstructions.store(use, std::memory_order_relaxed); }

std::size_t FindNonZero(const unsigned char* data, std::size_t n, std::size_t from) {
  std::size_t i = HasAvx2() ? FindNonZeroAvx2(data, n, from) : from;
  while (i < n && data[i] == 0) ++i;
  return i;
}

// The first position from `from` whose byte is in `set`, 32 at a time; the first position
// from which fewer than 32 are left when none is found before it.
__attribute__((target("avx2"))) std::size_t FindInByteSetAvx2(const unsigned char* data, std::size_t n,
                                                              std::size_t from, const ByteSet& set,
                                                              bool stopAtZero) {
  // The shuffle looks up within each 128-bit half, so both halves get the table. The aligned load
  // relies on ByteSet's alignas(16).
  const __m256i rowsLow = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(set.low.data())));
  const __m256i rowsHigh =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(set.high.data())));
  // The bit of a high nibble in its row, in the table it belongs to (0 in the other).
  const __m256i bitLow = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32,
                                          64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i bitHigh = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0,
                                           0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i mask = _mm256_set1_epi8(0x0F);
  std::size_t i = from;
  unsigned look = 1;  // every 8th time round
  for (; i + 32 <= n; i += 32) {
    // The caller must move past the zeros before calling again: `look` starts at 1, so a new call
    // from here would stop at once.
    if (--look == 0 && (look = 8, stopAtZero) && i + 256 <= n && ZeroStretchAt(data + i)) return i;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i lo = _mm256_and_si256(v, mask);
    // The shift works on 16-bit lanes and drags in bits of the neighbouring byte; the mask clears
    // them.
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask);
    // For 0x9A, row 10 of the high table is tested against bitHigh[9] = 2, the bit that Add(0x9A)
    // sets; bitLow[9] is 0, so the low table adds nothing.
    const __m256i in = _mm256_or_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(rowsLow, lo), _mm256_shuffle_epi8(bitLow, hi)),
        _mm256_and_si256(_mm256_shuffle_epi8(rowsHigh, lo), _mm256_shuffle_epi8(bitHigh, hi)));
    const auto bits = static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(in, _mm256_setzero_si256())));
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  return i;
}
#else

bool HasAvx2() { return false; }
void UseAvx2(bool) {}
// Returning `from` leaves the whole search to the caller's portable loop.
std::size_t FindInByteSetAvx2(const unsigned char*, std::size_t, std::size_t from, const ByteSet&, bool) { return from; }
std::size_t FindNonZero(const unsigned char* data, std::size_t n, std::size_t from) {
  while (from < n && data[from] == 0) ++from;
  return from;
}

#endif

}  // namespace quarvel::scan
