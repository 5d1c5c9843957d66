// Inside the scan engine: what a scan keeps from block to block, apart from the const
// engine. Entries stamped with the block's generation are of the block at hand; the
// others are stale and read as not found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarvel/signatures/scan_engine.h"
#include "quarvel/signatures/scan_first_runs.h"

namespace quarvel {

struct ScanScratch::State {
  uint32_t generation = 0;
  // Per pattern of the sampled passes: == generation when found in this block, and its
  // earliest occurrence found so far.
  std::vector<uint32_t> patternStamp;
  std::vector<std::size_t> patternFirst;
  std::vector<uint32_t> found;  // the patterns found in this block, in the order found
  // Per group of a sampled pass: == generation once one of its patterns was found, how many
  // are still to be found, and when none: the sample from which it can find nothing new.
  std::vector<uint32_t> groupStamp;
  std::vector<uint32_t> groupLeft;
  std::vector<std::size_t> groupHorizon;
  std::array<std::size_t, 256> byteFirst{};  // the first position of each byte looked for
  std::vector<std::size_t> runFirst;         // per first run: where the pass of pairs found it
  std::vector<scan::RunBelow> asked;         // the first runs to look for below an occurrence
};

}  // namespace quarvel
