// Inside the scan engine: a pass that reads a window of 2 or 4 bytes every `stride`
// positions of a block and finds where each of its patterns first stands. Each pattern is
// registered once for every residue modulo the stride, under a window of its fixed bytes
// at an offset of that residue, so that every occurrence of the pattern holds exactly one
// registered window at a sampled position; of the windows of a residue the rarest is
// taken, one with a fixed byte beside it first for windows of 2 bytes. A window of 2 bytes
// is first tested against the bytes its patterns hold beside it (by their low 3 bits);
// windows of 4 bytes go through a table of bits over their hashes. The patterns registered
// under one key form a group; a group whose patterns are all found is passed over. Samples
// are taken in block order, so an occurrence found at a sample may not be the earliest:
// one before it would be found within the largest offset of a window. Once every pattern
// of the pass is found, the pass ends that far after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarvel/signatures/scan_pattern.h"
#include "quarvel/signatures/scan_state.h"

namespace quarvel::scan {

// Keys to groups: a table of bits over the keys' hashes, and the entries found by the top
// bits of a hash. Keys of 2 bytes are their own hash.
struct KeyIndex {
  struct Entry {
    uint32_t hash;
    uint32_t group;
    uint32_t key;
  };
  int width = 4;
  int bits = 16;
  int bucketBits = 4;
  std::vector<uint64_t> bitTable;
  std::vector<uint32_t> bucketStart;
  std::vector<Entry> entries;  // sorted by hash and key

  uint32_t HashOf(uint32_t key) const {
    return width == 2 ? key : static_cast<uint32_t>((key * 0x9E3779B1u) >> (32 - bits));
  }
  bool Maybe(uint32_t hash) const { return (bitTable[hash >> 6] >> (hash & 63)) & 1; }
  /// Sorts the entries and makes the tables.
  void Finish(int keyWidth);
  /// Calls f(group) for every entry of `key` (of hash `hash`).
  template <typename F>
  void ForEach(uint32_t key, uint32_t hash, F&& f) const {
    const uint32_t bucket = hash >> (bits - bucketBits);
    for (uint32_t i = bucketStart[bucket]; i < bucketStart[bucket + 1]; ++i) {
      if (entries[i].key == key) f(entries[i].group);
    }
  }
};

class SampledPass {
 public:
  /// The pass of windows of `width` (2 or 4) bytes every `stride` positions over the
  /// patterns `mine` of `set`, each of which has a window at every residue modulo the
  /// stride; its groups numbered from `firstGroup` in the scan's state.
  void Build(const PatternSet& set, const std::vector<uint32_t>& mine, int width, std::size_t stride,
             std::size_t firstGroup);
  bool empty() const { return patternCount_ == 0; }
  std::size_t GroupCount() const { return groups_.size(); }
  std::size_t Stride() const { return stride_; }
  int Width() const { return width_; }

  /// Finds the earliest occurrence in the block of every pattern of the pass that stands in
  /// it: stamped, noted and listed in `state`.
  void Scan(const PatternSet& set, const unsigned char* data, std::size_t n, ScanScratch::State& state) const;

 private:
  struct Entry {
    uint32_t pattern;
    uint32_t offset;  // of the window from the pattern's start
  };
  struct Group {
    uint32_t entryBegin = 0;
    uint32_t entryCount = 0;
    uint32_t patternCount = 0;  // distinct patterns among its entries
  };
  template <int Width>
  void Run(const PatternSet& set, const unsigned char* data, std::size_t n, ScanScratch::State& state) const;

  int width_ = 2;
  std::size_t stride_ = 1;
  std::size_t patternCount_ = 0;
  std::size_t maxOffset_ = 0;
  std::size_t groupBase_ = 0;
  KeyIndex keys_;
  std::vector<Group> groups_;
  std::vector<Entry> entries_;
  // For windows of 2 bytes, per window: the bytes beside it that its registrations hold, by
  // their low 3 bits: bit h when a pattern has a byte of low bits h right after the window,
  // else bit 8 + h when it has one right before (a window with neither sets all). A sample
  // whose neighbours fit no bit begins none of the patterns. Not zero for every key.
  std::vector<uint16_t> neighbours_;
  // Per pattern (by its number in the set): its groups, in `patternGroups_`.
  std::vector<uint32_t> patternGroupBegin_;
  std::vector<uint32_t> patternGroups_;
};

}  // namespace quarvel::scan
