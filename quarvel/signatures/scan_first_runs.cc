#include "quarvel/signatures/scan_first_runs.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quarvel/signatures/scan_base.h"

namespace quarvel::scan {
namespace {

// Up to this many first runs are searched one by one: a search (memmem, 16 or more
// positions at a time) that stops at the run's first occurrence costs less than the pass
// below, which tests every position, until about this many searches together.
constexpr std::size_t kPlainSearches = 6;

}  // namespace

void FindFirstRuns(const unsigned char* data, std::size_t n, const std::vector<std::string>& runs,
                   const std::vector<uint32_t>& asked, std::vector<std::size_t>& first, std::vector<uint64_t>& pairBits) {
  auto at = [&](const void* found) {
    return found == nullptr ? SIZE_MAX : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data);
  };
  if (asked.size() <= kPlainSearches) {
    for (uint32_t r : asked) first[r] = at(memmem(data, n, runs[r].data(), runs[r].size()));
    return;
  }
  // One pass: a bit for the first two bytes of every run of 2 bytes or more, the runs of
  // each pair in a list sorted by pair; the runs of one byte by a table of bytes.
  std::vector<std::pair<uint32_t, uint32_t>> byPair;  // (pair, run)
  std::array<uint32_t, 256> byteRun;
  byteRun.fill(kNone);
  pairBits.assign(65536 / 64, 0);
  std::size_t pending = 0;
  for (uint32_t r : asked) {
    first[r] = SIZE_MAX;
    const auto* bytes = reinterpret_cast<const unsigned char*>(runs[r].data());
    if (runs[r].size() == 1) {
      byteRun[bytes[0]] = r;
    } else {
      const uint32_t key = Load16(bytes);
      pairBits[key >> 6] |= uint64_t{1} << (key & 63);
      byPair.emplace_back(key, r);
    }
    ++pending;
  }
  std::sort(byPair.begin(), byPair.end());
  for (std::size_t i = 0; i < n && pending > 0; ++i) {
    const uint32_t single = byteRun[data[i]];
    if (single != kNone && first[single] == SIZE_MAX) {
      first[single] = i;
      --pending;
    }
    if (i + 2 > n) break;
    const uint32_t key = Load16(data + i);
    if (((pairBits[key >> 6] >> (key & 63)) & 1) == 0) continue;
    std::size_t left = 0;  // runs of this pair still to be found
    for (auto it = std::lower_bound(byPair.begin(), byPair.end(), std::make_pair(key, uint32_t{0}));
         it != byPair.end() && it->first == key; ++it) {
      const std::string& run = runs[it->second];
      if (first[it->second] != SIZE_MAX) continue;
      if (run.size() <= n - i && std::memcmp(data + i, run.data(), run.size()) == 0) {
        first[it->second] = i;
        --pending;
      } else {
        ++left;
      }
    }
    if (left == 0) pairBits[key >> 6] &= ~(uint64_t{1} << (key & 63));  // the pair's runs are all found
  }
}

}  // namespace quarvel::scan
