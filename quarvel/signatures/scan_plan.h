// Inside the scan engine: the plan, which pass looks for each pattern. A pattern whose first
// run is one byte is tested where that byte first occurs (a pass over single bytes, ended
// once all are found, costs little wherever they stand). Every other pattern goes to a
// sampled pass, which finds its earliest occurrence: of windows of 4 bytes when it has one
// at every residue of that pass's stride, else of windows of 2 bytes; or, when no stride
// above 1 serves a few of them, to the pass of a few pairs, which finds their first runs at
// every position. The strides are chosen per table by a rough cost of the passes per byte
// on bytes at random, in samples of a sparse pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarvel/signatures/scan_pattern.h"

namespace quarvel::scan {

/// The widest sampling: more residues per pattern would only fill the tables.
inline constexpr std::size_t kMaxStride = 16;

struct Plan {
  struct Pass {
    int width = 2;
    std::size_t stride = 1;
    std::vector<uint32_t> patterns;
  };
  std::vector<uint32_t> byFirstByte;  // patterns tested where their first byte first occurs
  std::vector<uint32_t> byFirstPair;  // patterns tested where their first run first occurs
  std::vector<Pass> passes;
};

/// The plan for the patterns of `set`.
Plan ChoosePlan(const PatternSet& set);

}  // namespace quarvel::scan
