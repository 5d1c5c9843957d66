// Inside the scan engine: the loops that test 32 positions at a time with AVX2, behind
// plain functions. Each caller has a portable loop for the same work; VectorScans() tells
// which one a scan takes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarvel::scan {

/// Whether scans use AVX2: the processor has it and tests have not turned it off.
bool VectorScans();
/// Turns the AVX2 loops off (false) or back on (true, the default).
void SetVectorScans(bool use);

/// A set of bytes as two tables of 16 rows, one for the bytes below 0x80 and one for the
/// rest: row l holds a bit for every high nibble h (less 8 in the second) of a byte h:l.
struct ByteSet {
  alignas(16) std::array<uint8_t, 16> low{}, high{};
  void Add(uint8_t b) { ((b & 0x80) ? high : low)[b & 15] |= static_cast<uint8_t>(1u << ((b >> 4) & 7)); }
  void Remove(uint8_t b) { ((b & 0x80) ? high : low)[b & 15] &= static_cast<uint8_t>(~(1u << ((b >> 4) & 7))); }
};

/// The first position from `from` whose byte is in `set`; when there is none, the first
/// position from which fewer than 32 bytes are left (the caller tests those one by one).
std::size_t FindByteInSetAvx2(const unsigned char* data, std::size_t n, std::size_t from, const ByteSet& set);

/// The most keys FindPairAvx2 compares at once.
inline constexpr std::size_t kMaxVectorPairs = 8;

/// The first position from `from` at which one of the `count` (1 to kMaxVectorPairs) keys
/// of 2 bytes stands (a key is its first byte plus 256 times its second); when there is
/// none, the first position from which fewer than 33 bytes are left.
std::size_t FindPairAvx2(const unsigned char* data, std::size_t n, std::size_t from, const uint16_t* keys,
                         std::size_t count);

}  // namespace quarvel::scan
