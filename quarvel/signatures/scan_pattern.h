// Inside the scan engine: a record's pattern as the engine matches it, the bytes it fixes at
// offsets from its start. The record test looks for the first occurrence of the first run
// and tests the rest there; the engine instead finds where the whole pattern stands first
// (its earliest occurrence, wildcards taken as any byte) and then asks whether the first
// run occurs any earlier. Both give the same answer: the first run's first occurrence f is
// at or before every occurrence of the pattern, and the record matches exactly when the
// pattern stands at f, that is when f is the pattern's earliest occurrence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quarvel/signatures/scan_engine.h"

namespace quarvel::scan {

inline constexpr uint32_t kNone = UINT32_MAX;

inline uint32_t Load16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// A pattern: per offset from its start, the byte that must stand there (0 to 255) or -1
/// for any byte. Its size is the span that must lie inside the block.
using FixedBytes = std::vector<int>;

/// The fixed bytes of a pattern that can match: the first run at 0, each check's bytes at
/// its offset, the span reaching to the furthest check's end (an empty check counts).
FixedBytes FixedBytesOf(const CompiledPattern& compiled);

/// The first run of a pattern: its fixed bytes from the start up to the first wildcard.
/// (The record test's first run is exactly this: no check begins right after it.)
std::string FirstRunOf(const FixedBytes& bytes);

/// Whether every byte of `bytes` is fixed (a pattern without wildcards: its first run is
/// all of it).
bool AllFixed(const FixedBytes& bytes);

/// The distinct patterns of an engine, each tested at a position by a few masked compares
/// of 8 bytes.
class PatternSet {
 public:
  /// Adds a pattern; returns its number (patterns are numbered from 0 in the order added).
  uint32_t Add(const FixedBytes& bytes);
  std::size_t size() const { return patterns_.size(); }
  const FixedBytes& Bytes(uint32_t pattern) const { return bytes_[pattern]; }
  std::size_t Span(uint32_t pattern) const { return patterns_[pattern].span; }

  /// Whether pattern `pattern` stands at `q` of the block `data` of `n` bytes, its whole
  /// span inside it.
  bool StandsAt(uint32_t pattern, const unsigned char* data, std::size_t n, std::size_t q) const {
    const Pattern& p = patterns_[pattern];
    if (q > n || p.span > n - q) return false;
    const std::size_t room = n - q;
    for (uint32_t c = p.chunkBegin; c < p.chunkBegin + p.chunkCount; ++c) {
      const Chunk& chunk = chunks_[c];
      uint64_t v = 0;
      if (chunk.offset + 8 <= room) {
        v = Load64(data + q + chunk.offset);
      } else {
        std::memcpy(&v, data + q + chunk.offset, room - chunk.offset);
      }
      if ((v & chunk.mask) != chunk.value) return false;
    }
    return true;
  }

 private:
  struct Chunk {
    uint32_t offset;  // of its first byte from the pattern's start
    uint64_t mask;    // the fixed bytes of the 8 from there
    uint64_t value;
  };
  struct Pattern {
    std::size_t span = 0;
    uint32_t chunkBegin = 0;
    uint32_t chunkCount = 0;
  };
  std::vector<Pattern> patterns_;
  std::vector<Chunk> chunks_;
  std::vector<FixedBytes> bytes_;
};

/// The offsets from which `width` bytes of `bytes` are all fixed: where a window of that
/// width can stand.
std::vector<std::size_t> WindowOffsets(const FixedBytes& bytes, std::size_t width);

/// The strides (bit s for stride s, at most `cap`) at which a pass of windows of `width`
/// bytes sampled every stride positions meets every occurrence of the pattern: its window
/// offsets cover every residue modulo the stride. 0 when it has no such window. (A stride
/// may serve where a smaller one does not: offsets 0 to 3, 7 and 10 to 12 cover every
/// residue modulo 6, but not 4 modulo 5.)
uint32_t Strides(const FixedBytes& bytes, std::size_t width, std::size_t cap);

/// How often `width` fixed bytes of a pattern may be expected in files, roughly (lower is
/// rarer): zero bytes, 0xFF, blanks, small letters and low values are common, and runs of
/// one byte repeated the commonest.
int WindowScore(const FixedBytes& bytes, std::size_t at, std::size_t width);

}  // namespace quarvel::scan
