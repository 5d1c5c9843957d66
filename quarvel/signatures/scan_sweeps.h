// Inside the scan engine: the sweeps, which look for short runs at every position by their
// first K bytes (K = 2 or 3) and end once all their runs are found, and the pass over
// single bytes (BlockSearch::Bytes, BlockSearch::Sweep in scan_sweeps.cc).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarvel/signatures/scan_base.h"

namespace quarvel::scan {

// Runs looked for at every position by their first K bytes (K = 2 or 3), one of a few keys.
// Each key is put in one of 8 buckets, and a bucket keeps, for each of the 2K nibbles of a
// key, the values its keys have there: a position whose K bytes give, in some bucket, a kept
// value for every nibble may begin one of the keys (32 positions at once with AVX2); an
// exact table of the keys then tells. The buckets are filled so that their keys share
// nibbles, which keeps the positions let through few.
template <int K>
struct NibbleSweep {
  std::vector<uint32_t> keys;                     // the K bytes of each, ascending
  std::vector<std::vector<uint32_t>> runsOfKey;   // the runs that begin with each key
  std::vector<uint64_t> pairBits;                 // 65536 bits: the first two bytes of the keys
  std::array<std::array<uint8_t, 16>, 2 * K> nibbles{};  // per nibble (low and high of each
                                                         // byte): bucket bits
  std::size_t runCount = 0;

  static uint32_t KeyAt(const unsigned char* p) {
    if constexpr (K == 2) return Load16(p);
    return Load16(p) | static_cast<uint32_t>(p[2]) << 16;
  }
  bool empty() const { return keys.empty(); }
  // The index of `key` among the keys; SIZE_MAX when it is none of them.
  std::size_t Find(uint32_t key) const {
    const uint32_t pair = key & 0xFFFF;
    if (((pairBits[pair >> 6] >> (pair & 63)) & 1) == 0) return SIZE_MAX;
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return at != keys.end() && *at == key ? static_cast<std::size_t>(at - keys.begin()) : SIZE_MAX;
  }
  static std::array<uint8_t, 2 * K> NibblesOf(uint32_t key) {
    std::array<uint8_t, 2 * K> n{};
    for (int k = 0; k < 2 * K; ++k) n[k] = static_cast<uint8_t>((key >> (4 * k)) & 15);
    return n;
  }
  void Build(const std::vector<std::string>& runs, const std::vector<uint32_t>& mine) {
    runCount = mine.size();
    std::vector<std::pair<uint32_t, uint32_t>> byKey;
    for (uint32_t r : mine) byKey.emplace_back(KeyAt(reinterpret_cast<const unsigned char*>(runs[r].data())), r);
    std::sort(byKey.begin(), byKey.end());
    std::vector<uint32_t> distinct;
    for (const auto& [key, run] : byKey) {
      if (distinct.empty() || distinct.back() != key) {
        distinct.push_back(key);
        runsOfKey.emplace_back();
      }
      runsOfKey.back().push_back(run);
    }
    SetKeys(distinct);
  }
  // The keys (distinct, ascending) and the filter's buckets.
  void SetKeys(const std::vector<uint32_t>& distinct) {
    keys = distinct;
    pairBits.assign(65536 / 64, 0);
    for (uint32_t key : keys) pairBits[(key & 0xFFFF) >> 6] |= uint64_t{1} << (key & 63);
    // Each key into the bucket where it lets through the fewest more positions of random
    // bytes: the product of the counts of kept values of its nibbles grows least.
    std::array<std::array<int, 2 * K>, kSweepBuckets> kept{};
    for (uint32_t key : keys) {
      const auto n = NibblesOf(key);
      std::size_t best = 0;
      long bestGrowth = -1;
      for (std::size_t b = 0; b < kSweepBuckets; ++b) {
        long before = 1, after = 1;
        for (int k = 0; k < 2 * K; ++k) {
          const bool has = (nibbles[k][n[k]] >> b) & 1;
          before *= kept[b][k];
          after *= kept[b][k] + (has ? 0 : 1);
        }
        const long growth = after - before;
        if (bestGrowth < 0 || growth < bestGrowth) {
          bestGrowth = growth;
          best = b;
        }
      }
      for (int k = 0; k < 2 * K; ++k) {
        if (((nibbles[k][n[k]] >> best) & 1) == 0) ++kept[best][k];
        nibbles[k][n[k]] |= static_cast<uint8_t>(1u << best);
      }
    }
  }
  // The share of positions of random bytes the nibble filter lets through.
  double PassedShare() const {
    double share = 0;
    for (std::size_t b = 0; b < kSweepBuckets; ++b) {
      double product = 1;
      for (int k = 0; k < 2 * K; ++k) {
        int count = 0;
        for (int v = 0; v < 16; ++v) count += (nibbles[k][v] >> b) & 1;
        product *= count / 16.0;
      }
      share += product;
    }
    return std::min(share, 1.0);
  }
};

}  // namespace quarvel::scan
