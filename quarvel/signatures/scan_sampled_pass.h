// Inside the scan engine: the sampled passes, which find runs of 3 bytes and more by a
// window of 2 or 4 bytes read every few positions (see scan_engine.h for the design), and
// the index of keys they look windows up in.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarvel/signatures/scan_base.h"

namespace quarvel::scan {

// Keys to groups: a table of bits over the keys' hashes, and the entries found by the top
// bits of a hash. Keys of 2 bytes are their own hash.
struct KeyIndex {
  struct Entry {
    uint32_t hash;
    uint32_t group;
    uint64_t key;
  };
  int width = 4;
  int bits = 16;
  int bucketBits = 4;
  std::vector<uint64_t> bitTable;
  std::vector<uint32_t> bucketStart;
  std::vector<Entry> entries;  // sorted by hash and key

  template <int Width>
  uint32_t HashAs(uint64_t key) const {
    if constexpr (Width == 2) return static_cast<uint32_t>(key);
    if constexpr (Width == 4) return static_cast<uint32_t>((static_cast<uint32_t>(key) * 0x9E3779B1u) >> (32 - bits));
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }
  uint32_t HashOf(uint64_t key) const {
    return width == 2 ? HashAs<2>(key) : width == 4 ? HashAs<4>(key) : HashAs<8>(key);
  }
  bool Maybe(uint32_t hash) const { return (bitTable[hash >> 6] >> (hash & 63)) & 1; }
  bool empty() const { return entries.empty(); }
  // Sorts the entries and makes the tables; `hashBits` for keys of 4 bytes or more (0: as
  // many as the entries need).
  void Finish(int keyWidth, int hashBits = 0) {
    width = keyWidth;
    bits = width == 2 ? 16 : hashBits > 0 ? hashBits : std::clamp(CeilLog2(entries.size()) + 6, 10, 22);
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
  // Calls f(group) for every entry of `key` (of hash `hash`).
  template <typename F>
  void ForEach(uint64_t key, uint32_t hash, F&& f) const {
    const uint32_t bucket = hash >> (bits - bucketBits);
    for (uint32_t i = bucketStart[bucket]; i < bucketStart[bucket + 1]; ++i) {
      if (entries[i].key == key) f(entries[i].group);
    }
  }
};

// A sampled pass: reads a window of `width` bytes every `stride` positions. Each run it
// looks for is registered once for every residue of its start modulo the stride, under the
// window at an offset of that residue, so that every occurrence of the run holds exactly
// one registered window at a sampled position. Where the run goes on for `width` bytes
// after that window (or before it), the key is those 2 * `width` bytes, read at the sample
// too: a window common in files is then told apart by its neighbours before any run is
// compared. The runs registered under one key at one offset form a group, verified at a
// sample by one walk of the group's trie from the start the offset gives, however many
// runs share the key.
struct SampledPass {
  struct Group {
    uint32_t offset = 0;      // where the window stands in every run of the group
    uint32_t depth = 0;       // the group's longest run
    uint32_t single = kNone;  // the run, when the group has one
    uint32_t root = kNone;    // else the root of its trie
    bool uniform = false;     // the key is one byte repeated
    uint32_t memberBegin = 0;  // its runs in `members`
    uint32_t memberCount = 0;
    uint32_t chainBegin = 0;   // for a uniform key with a trie: the nodes its byte leads to
    uint32_t chainLength = 0;  // from the root, one a depth, in `chains`
  };
  struct Node {
    uint32_t run = kNone;  // the run that ends here
    uint32_t childBegin = 0;
    uint32_t childCount = 0;
  };
  enum Kind { kWindow = 0, kForward = 1, kBackward = 2 };

  int width = 4;
  std::size_t stride = 1;
  std::size_t runCount = 0;
  std::size_t maxOffset = 0;
  KeyIndex windows;              // keys of `width` bytes
  KeyIndex forward;              // the window and the bytes after it
  KeyIndex backward;             // the bytes before the window and the window
  std::vector<Group> groups;
  std::vector<uint64_t> filter;  // bits over the windows of every key, hashed as `windows`
  // For windows of 2 bytes, per window: the bytes beside it that its registrations know,
  // by their low 3 bits: bit h when a run goes on after the window with a byte of low bits h,
  // bit 8 + h when it has such a byte before (a run of the window alone sets all). A sample
  // whose neighbours fit no bit can begin none of the runs.
  std::vector<uint16_t> neighbours;
  std::size_t groupBase = 0;            // the first group's number in the scratch of a scan
  std::vector<uint32_t> members;        // the runs of each group
  std::vector<uint32_t> chains;
  std::vector<uint32_t> runGroupBegin;  // per run of the engine: its groups in `runGroups`
  std::vector<uint32_t> runGroups;
  std::vector<Node> nodes;
  std::vector<uint8_t> childByte;
  std::vector<uint32_t> childNode;
  // The runs of one byte repeated (b^L), per byte, shortest first: found where a stretch of
  // that byte of at least their length begins.
  std::array<std::vector<uint32_t>, 256> pureRuns;
  // Per byte b, over the groups whose key is b repeated: the largest offset and the largest
  // depth less offset; a sample deep inside a stretch of b can then be passed over.
  std::array<uint32_t, 256> uniformOffset{};
  std::array<uint32_t, 256> uniformReach{};

  bool empty() const { return groups.empty(); }
  bool Filtered(uint32_t hash) const { return (filter[hash >> 6] >> (hash & 63)) & 1; }
  void Build(const std::vector<std::string>& runs, const std::vector<uint32_t>& mine, int windowWidth,
             std::size_t windowStride, std::size_t firstGroup);
  uint32_t BuildTrie(const std::vector<std::string>& runs, std::vector<uint32_t> members);
};

}  // namespace quarvel::scan
