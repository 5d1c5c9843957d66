#include "quarvel/signatures/scan_plan.h"

#include <algorithm>
#include <set>

#include "quarvel/signatures/scan_kernels.h"

namespace quarvel::scan {
namespace {

// The rough cost per byte, in samples of a sparse pass, of a pass with `keys` keys: a
// sample, and some eight more for each that its filter lets through. Windows of 2 bytes
// are their own filter, which lets through about `keys` in 65536 samples of random bytes
// and far more in files (taken here as 6 times more, a third of them past the test of the
// neighbours); windows of 4 bytes go through a table of bits with 64 for each key.
double PassCost(int width, std::size_t stride, std::size_t keys) {
  const double share = width == 2 ? std::min(1.0, 6.0 * static_cast<double>(keys) / 65536.0) / 3.0 : 1.0 / 64.0;
  return ((width == 2 ? 1.0 : 1.2) + 8.0 * share) / static_cast<double>(stride);
}

// A pass over a few pairs at every position, 32 at a time: about a twentieth of a sample
// for each pair.
double PairsCost(std::size_t pairs) { return 0.05 * static_cast<double>(pairs); }

}  // namespace

Plan ChoosePlan(const PatternSet& set) {
  Plan plan;
  struct Candidate {
    uint32_t pattern;
    uint32_t wide;    // the strides that windows of 4 bytes serve (bit s for stride s)
    uint32_t narrow;  // of windows of 2 bytes (stride 1 at least: the first run is one)
    uint32_t pair;       // the first 2 bytes
  };
  std::vector<Candidate> candidates;
  for (uint32_t p = 0; p < set.size(); ++p) {
    const FixedBytes& bytes = set.Bytes(p);
    if (bytes.size() < 2 || bytes[1] < 0) {
      plan.byFirstByte.push_back(p);
      continue;
    }
    candidates.push_back({p, Strides(bytes, 4, kMaxStride), Strides(bytes, 2, kMaxStride),
                          static_cast<uint32_t>(bytes[0] | bytes[1] << 8)});
  }
  if (candidates.empty()) return plan;

  // Tries every stride of the two sampled passes; the patterns that fit neither go to a
  // pass of 2-byte windows at the largest stride all of them take, or to the pass of pairs.
  auto takes = [](uint32_t strides, std::size_t stride) { return ((strides >> stride) & 1) != 0; };
  auto largest = [](uint32_t strides) { return static_cast<std::size_t>(31 - __builtin_clz(strides)); };
  double bestCost = -1;
  std::size_t bestWide = 0, bestNarrow = 1;
  bool bestPairs = false;
  for (std::size_t wide = 0; wide <= kMaxStride; ++wide) {
    for (std::size_t narrow = 1; narrow <= kMaxStride; ++narrow) {
      std::size_t wideCount = 0, narrowCount = 0, restCount = 0;
      uint32_t restStrides = ~uint32_t{0};
      std::set<uint32_t> restPairs;
      for (const Candidate& c : candidates) {
        if (wide > 0 && takes(c.wide, wide)) {
          ++wideCount;
        } else if (takes(c.narrow, narrow)) {
          ++narrowCount;
        } else {
          ++restCount;
          restStrides &= c.narrow;
          restPairs.insert(c.pair);
        }
      }
      const std::size_t restStride = restCount > 0 ? largest(restStrides) : 1;
      double cost = 0;
      if (wideCount > 0) cost += PassCost(4, wide, wideCount * wide);
      if (narrowCount > 0) cost += PassCost(2, narrow, narrowCount * narrow);
      bool pairs = false;
      if (restCount > 0) {
        const double sampled = PassCost(2, restStride, restCount * restStride);
        pairs = restPairs.size() <= kMaxVectorPairs && PairsCost(restPairs.size()) < sampled;
        cost += pairs ? PairsCost(restPairs.size()) : sampled;
      }
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        bestWide = wide;
        bestNarrow = narrow;
        bestPairs = pairs;
      }
    }
  }
  Plan::Pass wide{4, bestWide, {}}, narrow{2, bestNarrow, {}}, rest{2, 1, {}};
  uint32_t restStrides = ~uint32_t{0};
  for (const Candidate& c : candidates) {
    if (bestWide > 0 && takes(c.wide, bestWide)) {
      wide.patterns.push_back(c.pattern);
    } else if (takes(c.narrow, bestNarrow)) {
      narrow.patterns.push_back(c.pattern);
    } else if (bestPairs) {
      plan.byFirstPair.push_back(c.pattern);
    } else {
      rest.patterns.push_back(c.pattern);
      restStrides &= c.narrow;
    }
  }
  if (!rest.patterns.empty()) rest.stride = largest(restStrides);
  for (Plan::Pass* pass : {&wide, &narrow, &rest}) {
    if (!pass->patterns.empty()) plan.passes.push_back(std::move(*pass));
  }
  return plan;
}

}  // namespace quarvel::scan
