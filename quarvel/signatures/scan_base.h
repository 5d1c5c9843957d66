// Inside the scan engine: what its passes share, the limits of their tables and the loads
// of a few bytes as one number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarvel::scan {

inline constexpr uint32_t kNone = UINT32_MAX;
// The widest sampling: more residues per run would only fill the tables.
inline constexpr std::size_t kMaxStride = 16;
// Runs too short for the sampled passes are looked for at every position by their first
// two bytes while this few such pairs serve them all.
inline constexpr std::size_t kMaxSweepKeys = 128;
inline constexpr std::size_t kSweepBuckets = 8;

inline int CeilLog2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t Load16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether the 256 bytes from `p` are all zero: where a pass whose windows hold no zero byte
// passes over a stretch of them (a shorter stretch costs more to pass over than to sample,
// and executables hold many). The first 8 bytes tell most others apart.
inline bool ZeroStretchAt(const unsigned char* p) {
  if (Load64(p) != 0) return false;
  uint64_t any = 0;
  for (int i = 8; i < 256; i += 8) any |= Load64(p + i);
  return any == 0;
}

// Byte strings of up to 8 bytes read at once, as keys of the tables of the passes.
template <int Width>
uint64_t LoadKeyOf(const unsigned char* p) {
  if constexpr (Width == 2) {
    return Load16(p);
  } else if constexpr (Width == 4) {
    return Load32(p);
  } else {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}

inline uint64_t LoadKey(const unsigned char* p, int width) {
  return width == 2 ? LoadKeyOf<2>(p) : width == 4 ? LoadKeyOf<4>(p) : LoadKeyOf<8>(p);
}

}  // namespace quarvel::scan
