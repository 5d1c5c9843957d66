// Inside the scan engine: the passes that find where first runs first occur. Single bytes
// and a few pairs are looked for at every position, 32 at a time with AVX2, each dropped
// once found, the pass ending when all are; the first runs of patterns whose earliest
// occurrence the sampled passes found are looked for below that occurrence only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarvel/signatures/scan_kernels.h"

namespace quarvel::scan {

/// Single bytes whose first occurrences a block is searched for.
class FirstBytes {
 public:
  void Add(uint8_t b);
  bool empty() const { return count_ == 0; }
  /// `first[b]` := the first position of every byte b of the set, SIZE_MAX when it does not
  /// occur (the other entries are left alone).
  void Find(const unsigned char* data, std::size_t n, std::size_t* first) const;

 private:
  std::array<bool, 256> wanted_{};
  std::size_t count_ = 0;
  ByteSet set_;
};

/// Runs of at least 2 bytes that begin with one of a few pairs (at most kMaxVectorPairs),
/// whose first occurrences a block is searched for.
class FirstPairs {
 public:
  /// The runs (distinct, each at least 2 bytes) and those of them this pass looks for.
  void Build(const std::vector<std::string>& runs, const std::vector<uint32_t>& mine);
  bool empty() const { return keys_.empty(); }
  std::size_t KeyCount() const { return keys_.size(); }
  /// `first[run]` := the first position of every run of the pass, SIZE_MAX when it does
  /// not occur.
  void Find(const unsigned char* data, std::size_t n, std::size_t* first) const;

 private:
  const std::vector<std::string>* runs_ = nullptr;
  std::vector<uint16_t> keys_;                  // distinct, in the order of `runsOfKey_`
  std::vector<std::vector<uint32_t>> runsOfKey_;
  std::size_t runCount_ = 0;
};

/// A question to FindRunsBelow: where `run` first begins below `limit`.
struct RunBelow {
  uint32_t run = 0;
  std::size_t limit = 0;
  std::size_t first = SIZE_MAX;  ///< the answer: SIZE_MAX when it begins nowhere below
};

/// Answers every question of `asked` (distinct runs, each at least 1 byte, every
/// occurrence that begins below its limit lying inside the block). One search per run
/// while their limits add up to little; else one pass over the block up to the largest
/// limit for all of them, so that the work stays within one pass whatever is asked.
void FindRunsBelow(const unsigned char* data, std::size_t n, const std::vector<std::string>& runs,
                   std::vector<RunBelow>& asked);

}  // namespace quarvel::scan
