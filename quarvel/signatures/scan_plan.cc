#include "quarvel/signatures/scan_plan.h"

#include <algorithm>

#include "quarvel/signatures/scan_sweeps.h"

namespace quarvel::scan {

Plan ChoosePlan(const std::vector<CompiledPattern>& compiled, const std::vector<std::size_t>& longest) {
  // The length and the first 3 bytes (2 for a run of 2) of each record's longest run.
  std::vector<std::pair<std::size_t, uint32_t>> anchors;
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    if (longest[i] < 2) continue;
    const std::string* run = &compiled[i].firstRun;
    for (const CompiledPattern::Check& c : compiled[i].checks) {
      if (run->size() < longest[i] && c.bytes.size() == longest[i]) run = &c.bytes;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(run->data());
    anchors.emplace_back(longest[i], run->size() >= 3 ? NibbleSweep<3>::KeyAt(bytes) : NibbleSweep<2>::KeyAt(bytes));
  }
  std::sort(anchors.begin(), anchors.end());
  const std::size_t longestOfAll = anchors.empty() ? 2 : anchors.back().first;
  // The first anchor of at least `length` bytes.
  auto from = [&](std::size_t length) {
    return std::lower_bound(anchors.begin(), anchors.end(), std::make_pair(length, uint32_t{0}));
  };
  // The cost of a sweep of the distinct keys of the anchors [begin, end) by their first K bytes.
  auto sweepCost = [&](auto sweep, auto begin, auto end, uint32_t mask, double bytes) {
    std::vector<uint32_t> keys;
    for (auto a = begin; a != end; ++a) keys.push_back(a->second & mask);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.size() > kMaxSweepKeys) return -1.0;
    if (keys.empty()) return 0.0;
    sweep.SetKeys(keys);
    return 0.05 * bytes + 2.0 * (bytes - 1) * sweep.PassedShare();
  };
  Plan best;
  double bestCost = -1;
  // The sweeps take runs of their own length only, so that a position they let through is
  // one key and at most one run to compare, whatever the table holds.
  for (std::size_t pairsTo = 2; pairsTo <= 3; ++pairsTo) {
    const double pairs = sweepCost(NibbleSweep<2>{}, from(2), from(pairsTo), 0xFFFF, 2);
    if (pairs < 0) break;
    for (std::size_t triplesTo = pairsTo; triplesTo <= (pairsTo == 3 ? 4 : pairsTo); ++triplesTo) {
      const double triples = sweepCost(NibbleSweep<3>{}, from(pairsTo), from(triplesTo), 0xFFFFFF, 3);
      if (triples < 0) break;
      const std::size_t wideFirst = std::max<std::size_t>(triplesTo, 4);
      for (std::size_t wideFrom = wideFirst; wideFrom <= std::max(wideFirst, longestOfAll + 1); ++wideFrom) {
        double cost = pairs + triples;
        const auto narrowBegin = from(triplesTo), wideBegin = from(wideFrom);
        if (narrowBegin != wideBegin) {
          const std::size_t stride = std::min(kMaxStride, narrowBegin->first - 1);
          const double keys = static_cast<double>(wideBegin - narrowBegin) * static_cast<double>(stride);
          cost += (1.0 + 8.0 * std::min(1.0, keys / 65536.0)) / static_cast<double>(stride);
        }
        if (wideBegin != anchors.end()) {
          cost += (1.0 + 8.0 / 64.0) / static_cast<double>(std::min(kMaxStride, wideBegin->first - 3));
        }
        if (bestCost < 0 || cost < bestCost) {
          bestCost = cost;
          best = Plan{pairsTo, triplesTo, wideFrom};
        }
      }
    }
  }
  return best;
}

}  // namespace quarvel::scan
