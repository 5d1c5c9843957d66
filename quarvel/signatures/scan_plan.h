// Inside the scan engine: the plan, which lengths of runs go to which pass (see
// ScanEngine::Impl::Build), chosen per table by a rough cost of the passes per byte.
#pragma once

#include <cstddef>
#include <vector>

#include "quarvel/signatures/scan_engine.h"

namespace quarvel::scan {

// The lengths that part the runs among the passes (see ScanEngine::Impl::Build).
struct Plan {
  std::size_t pairsTo = 2;    // 3: the runs of 2 bytes go to the sweep of pairs
  std::size_t triplesTo = 2;  // 4: the runs of 3 bytes go to the sweep of 3 bytes
  std::size_t wideFrom = 4;   // runs of at least this length go to the pass of 4-byte windows
};

// The plan that costs least by a rough count of the work per byte on bytes at random, in
// samples of a sparse pass (as measured): a sweep of K bytes K twentieths of one and 2(K - 1)
// for each position its nibble filter lets through; a sampled pass one per stride, and
// eight more for each sample that its table of windows lets through.
Plan ChoosePlan(const std::vector<CompiledPattern>& compiled, const std::vector<std::size_t>& longest);

}  // namespace quarvel::scan
