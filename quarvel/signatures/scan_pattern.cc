/*
 * Turns a compiled pattern into a list with one entry per offset, a byte value or -1 for a
 * wildcard, and works out from it what a scan needs. PatternSet::Add packs the list into masked
 * 8-byte chunks for StandsAt; WindowOffsets finds the fully fixed windows, from which Strides
 * derives the usable sampling steps.
 */
#include "quarvel/signatures/scan_pattern.h"

#include <algorithm>

namespace quarvel::scan {

FixedBytes FixedBytesOf(const CompiledPattern& compiled) {
  std::size_t span = compiled.firstRun.size();
  for (const CompiledPattern::Check& c : compiled.checks) span = std::max(span, c.offset + c.bytes.size());
  // A first run "AB" and a check "CD" at 4 give A, B, -1, -1, C, D.
  FixedBytes bytes(span, -1);
  for (std::size_t i = 0; i < compiled.firstRun.size(); ++i) bytes[i] = static_cast<unsigned char>(compiled.firstRun[i]);
  for (const CompiledPattern::Check& c : compiled.checks) {
    for (std::size_t i = 0; i < c.bytes.size(); ++i) bytes[c.offset + i] = static_cast<unsigned char>(c.bytes[i]);
  }
  return bytes;
}

std::string FirstRunOf(const FixedBytes& bytes) {
  std::string run;
  for (int b : bytes) {
    if (b < 0) break;
    run.push_back(static_cast<char>(b));
  }
  return run;
}

bool AllFixed(const FixedBytes& bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](int b) { return b < 0; });
}

uint32_t PatternSet::Add(const FixedBytes& bytes) {
  Pattern pattern;
  pattern.span = bytes.size();
  pattern.chunkBegin = static_cast<uint32_t>(chunks_.size());
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] < 0) {
      ++at;
      continue;
    }
    // A chunk starts at a fixed byte, so fixed bytes at 0, 1 and 9 take two chunks, at 0 and 9. A
    // pattern of wildcards alone has none and stands wherever its span fits.
    Chunk chunk{static_cast<uint32_t>(at), 0, 0};
    for (std::size_t k = 0; k < 8 && at + k < bytes.size(); ++k) {
      if (bytes[at + k] < 0) continue;
      // Mask and value stay 0 past the pattern's end, so StandsAt can load fewer than 8 bytes near
      // the block's end.
      chunk.mask |= uint64_t{0xFF} << (8 * k);
      chunk.value |= static_cast<uint64_t>(bytes[at + k]) << (8 * k);
    }
    chunks_.push_back(chunk);
    at += 8;
  }
  pattern.chunkCount = static_cast<uint32_t>(chunks_.size()) - pattern.chunkBegin;
  patterns_.push_back(pattern);
  bytes_.push_back(bytes);
  return static_cast<uint32_t>(patterns_.size() - 1);
}

std::vector<std::size_t> WindowOffsets(const FixedBytes& bytes, std::size_t width) {
  std::vector<std::size_t> offsets;
  std::size_t fixedRun = 0;  // fixed bytes ending at i
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    fixedRun = bytes[i] < 0 ? 0 : fixedRun + 1;
    if (fixedRun >= width) offsets.push_back(i + 1 - width);
  }
  return offsets;
}

uint32_t Strides(const FixedBytes& bytes, std::size_t width, std::size_t cap) {
  const std::vector<std::size_t> offsets = WindowOffsets(bytes, width);
  uint32_t strides = 0;
  std::vector<bool> seen;
  // Covering every residue takes at least `stride` offsets, hence the second bound. Offsets 0, 1
  // and 3 serve strides 1 and 2, but leave out residue 2 modulo 3.
  for (std::size_t stride = 1; stride <= cap && stride <= offsets.size(); ++stride) {
    seen.assign(stride, false);
    std::size_t covered = 0;
    for (std::size_t k : offsets) {
      if (!seen[k % stride]) {
        seen[k % stride] = true;
        ++covered;
      }
    }
    // The shift needs a stride below 32, so `cap` must be at most 31.
    if (covered == stride) strides |= uint32_t{1} << stride;
  }
  return strides;
}

namespace {

// The order matters: 0x00 and the blank would otherwise fall into the wider ranges below.
int ByteWeight(int c) {
  if (c == 0x00) return 10;
  if (c == 0xFF) return 7;
  if (c == ' ') return 6;
  if (c >= 'a' && c <= 'z') return 4;
  if (c < 0x10) return 4;
  if (c >= 0x20 && c < 0x7F) return 3;
  return 2;
}

}  // namespace

// The window must lie inside `bytes` and be all fixed. 00 00 scores 10 + 10 + 6 = 26, "MZ" only 6.
int WindowScore(const FixedBytes& bytes, std::size_t at, std::size_t width) {
  int score = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    score += ByteWeight(bytes[i]);
    if (i > at && bytes[i] == bytes[i - 1]) score += 6;
  }
  return score;
}

}  // namespace quarvel::scan
