#include "quarvel/signatures/scan_sampled_pass.h"

#include <algorithm>
#include <tuple>

namespace quarvel::scan {
unsigned long gSamples, gPassed, gVisits, gEntries, gStands;
namespace {

int CeilLog2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

uint32_t KeyAt(const FixedBytes& bytes, std::size_t at, int width) {
  uint32_t key = 0;
  for (int i = 0; i < width; ++i) key |= static_cast<uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  return key;
}

}  // namespace

void KeyIndex::Finish(int keyWidth) {
  width = keyWidth;
  bits = width == 2 ? 16 : std::clamp(CeilLog2(entries.size()) + 6, 10, 22);
  bucketBits = std::clamp(CeilLog2(entries.size()) + 1, 4, bits);
  for (Entry& e : entries) e.hash = HashOf(e.key);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.key != b.key ? a.key < b.key : a.group < b.group;
  });
  bitTable.assign((std::size_t{1} << bits) / 64 + 1, 0);
  bucketStart.assign((std::size_t{1} << bucketBits) + 1, 0);
  for (const Entry& e : entries) {
    bitTable[e.hash >> 6] |= uint64_t{1} << (e.hash & 63);
    ++bucketStart[(e.hash >> (bits - bucketBits)) + 1];
  }
  for (std::size_t b = 1; b < bucketStart.size(); ++b) bucketStart[b] += bucketStart[b - 1];
}

void SampledPass::Build(const PatternSet& set, const std::vector<uint32_t>& mine, int width, std::size_t stride,
                        std::size_t firstGroup) {
  width_ = width;
  stride_ = stride;
  patternCount_ = mine.size();
  groupBase_ = firstGroup;
  const auto w = static_cast<std::size_t>(width);
  if (w == 2) neighbours_.assign(65536, 0);
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> registered;  // (key, pattern, offset)
  for (uint32_t pattern : mine) {
    const FixedBytes& bytes = set.Bytes(pattern);
    const std::vector<std::size_t> offsets = WindowOffsets(bytes, w);
    auto beside = [&](std::size_t k) {  // a fixed byte right after the window, or before it
      return (k + w < bytes.size() && bytes[k + w] >= 0) || (k > 0 && bytes[k - 1] >= 0);
    };
    for (std::size_t residue = 0; residue < stride; ++residue) {
      std::size_t best = SIZE_MAX;
      int bestScore = 0;
      for (std::size_t k : offsets) {
        if (k % stride != residue) continue;
        const int score = WindowScore(bytes, k, w) + (w == 2 && !beside(k) ? 40 : 0);
        if (best == SIZE_MAX || score < bestScore) {
          best = k;
          bestScore = score;
        }
      }
      if (best == SIZE_MAX) continue;  // cannot be: the plan gives a pattern only strides it covers
      const uint32_t key = KeyAt(bytes, best, width);
      registered.emplace_back(key, pattern, static_cast<uint32_t>(best));
      if (w == 2) {
        const uint16_t bits = best + w < bytes.size() && bytes[best + w] >= 0
                                  ? static_cast<uint16_t>(1u << (bytes[best + w] & 7))
                              : best > 0 && bytes[best - 1] >= 0 ? static_cast<uint16_t>(1u << (8 + (bytes[best - 1] & 7)))
                                                                 : uint16_t{0xFFFF};
        neighbours_[key] |= bits;
      }
      maxOffset_ = std::max(maxOffset_, best);
    }
  }
  std::sort(registered.begin(), registered.end());
  registered.erase(std::unique(registered.begin(), registered.end()), registered.end());
  patternGroupBegin_.assign(set.size() + 1, 0);
  std::vector<std::pair<uint32_t, uint32_t>> memberships;  // (pattern, group)
  for (std::size_t i = 0; i < registered.size();) {
    const uint32_t key = std::get<0>(registered[i]);
    Group group;
    group.entryBegin = static_cast<uint32_t>(entries_.size());
    const auto g = static_cast<uint32_t>(groups_.size());
    uint32_t last = kNone;
    for (; i < registered.size() && std::get<0>(registered[i]) == key; ++i) {
      const uint32_t pattern = std::get<1>(registered[i]);
      entries_.push_back(Entry{pattern, std::get<2>(registered[i])});
      if (pattern != last) {
        ++group.patternCount;
        memberships.emplace_back(pattern, g);
        last = pattern;
      }
    }
    group.entryCount = static_cast<uint32_t>(entries_.size()) - group.entryBegin;
    keys_.entries.push_back(KeyIndex::Entry{0, g, key});
    groups_.push_back(group);
  }
  std::sort(memberships.begin(), memberships.end());
  for (const auto& [pattern, group] : memberships) ++patternGroupBegin_[pattern + 1];
  for (std::size_t p = 0; p < set.size(); ++p) patternGroupBegin_[p + 1] += patternGroupBegin_[p];
  for (const auto& m : memberships) patternGroups_.push_back(m.second);
  keys_.Finish(width);
}

void SampledPass::Scan(const PatternSet& set, const unsigned char* data, std::size_t n,
                       ScanScratch::State& state) const {
  if (width_ == 2) {
    Run<2>(set, data, n, state);
  } else {
    Run<4>(set, data, n, state);
  }
}

template <int Width>
void SampledPass::Run(const PatternSet& set, const unsigned char* data, std::size_t n,
                      ScanScratch::State& state) const {
  const uint32_t generation = state.generation;
  std::size_t pending = patternCount_;
  std::size_t stopAt = SIZE_MAX;
  // A pattern of the pass found standing at q.
  auto found = [&](uint32_t pattern, std::size_t q, std::size_t p) {
    if (state.patternStamp[pattern] == generation) {
      if (q < state.patternFirst[pattern]) state.patternFirst[pattern] = q;
      return;
    }
    state.patternStamp[pattern] = generation;
    state.patternFirst[pattern] = q;
    state.found.push_back(pattern);
    if (--pending == 0) stopAt = p + maxOffset_;
    for (uint32_t i = patternGroupBegin_[pattern]; i < patternGroupBegin_[pattern + 1]; ++i) {
      const uint32_t g = patternGroups_[i];
      const std::size_t slot = groupBase_ + g;
      if (state.groupStamp[slot] != generation) {
        state.groupStamp[slot] = generation;
        state.groupLeft[slot] = groups_[g].patternCount;
      }
      if (--state.groupLeft[slot] > 0) continue;
      // All found: from the sample at the horizon on, every window of the group begins an
      // occurrence no earlier than the one found.
      std::size_t horizon = 0;
      for (uint32_t e = groups_[g].entryBegin; e < groups_[g].entryBegin + groups_[g].entryCount; ++e)
        horizon = std::max(horizon, state.patternFirst[entries_[e].pattern] + entries_[e].offset);
      state.groupHorizon[slot] = horizon;
    }
  };
  auto visit = [&](std::size_t p, uint32_t g) {
    const std::size_t slot = groupBase_ + g;
    if (state.groupStamp[slot] == generation && state.groupLeft[slot] == 0 && p >= state.groupHorizon[slot]) return;
    const Group& group = groups_[g];
    ++gVisits;
    for (uint32_t e = group.entryBegin; e < group.entryBegin + group.entryCount; ++e) {
      const Entry& entry = entries_[e];
      if (p < entry.offset) continue;
      const std::size_t q = p - entry.offset;
      if (state.patternStamp[entry.pattern] == generation && state.patternFirst[entry.pattern] <= q) continue;
      ++gStands;
      if (set.StandsAt(entry.pattern, data, n, q)) found(entry.pattern, q, p);
    }
  };
  const std::size_t step = stride_;
  if (n < static_cast<std::size_t>(Width)) return;
  const std::size_t last = n - Width;  // the last position a window fits at
  if constexpr (Width == 2) {
    const uint16_t* const near = neighbours_.data();
    auto sample = [&](std::size_t p) {
      ++gPassed;
      const uint32_t key = Load16(data + p);
      keys_.ForEach(key, key, [&](uint32_t g) { visit(p, g); });
    };
    std::size_t p = 0;
    // The first sample and the last ones have no byte before or after to test.
    if (near[Load16(data)] != 0) sample(0);
    p = step;
    for (; p + 3 <= n && p <= stopAt; p += step) {
      ++gSamples;
      const uint32_t around = near[Load16(data + p)];
      if (around == 0) continue;
      if ((((around >> (data[p + 2] & 7)) | (around >> (8 + (data[p - 1] & 7)))) & 1) == 0) continue;
      sample(p);
    }
    for (; p <= last && p <= stopAt; p += step) {
      if (near[Load16(data + p)] != 0) sample(p);
    }
  } else {
    for (std::size_t p = 0; p <= last && p <= stopAt; p += step) {
      const uint32_t key = Load32(data + p);
      const uint32_t hash = keys_.HashOf(key);
      ++gSamples;
      if (!keys_.Maybe(hash)) continue;
      ++gPassed;
      keys_.ForEach(key, hash, [&](uint32_t g) { visit(p, g); });
    }
  }
}

template void SampledPass::Run<2>(const PatternSet&, const unsigned char*, std::size_t, ScanScratch::State&) const;
template void SampledPass::Run<4>(const PatternSet&, const unsigned char*, std::size_t, ScanScratch::State&) const;

}  // namespace quarvel::scan
