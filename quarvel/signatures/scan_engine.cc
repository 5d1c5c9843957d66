#include "quarvel/signatures/scan_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <tuple>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "quarvel/signatures/matcher.h"

namespace quarvel {
namespace {

constexpr uint32_t kNone = UINT32_MAX;
// The widest sampling: more residues per run would only fill the tables.
constexpr std::size_t kMaxStride = 16;
// Runs too short for the sampled passes are looked for at every position by their first
// two bytes while this few such pairs serve them all.
constexpr std::size_t kMaxSweepKeys = 128;
constexpr std::size_t kSweepBuckets = 8;

int CeilLog2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Load16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Literal bytes must stand at `position` of the block, entirely inside it (an empty run
// needs only its position inside the block), as the record test demands.
bool StandsAt(std::string_view block, std::size_t position, std::string_view bytes) {
  return position <= block.size() && bytes.size() <= block.size() - position &&
         std::memcmp(block.data() + position, bytes.data(), bytes.size()) == 0;
}

}  // namespace

CompiledPattern CompilePattern(std::string_view pattern) {
  CompiledPattern compiled;
  const std::size_t firstWildcard = pattern.find('?');
  if (firstWildcard == std::string_view::npos) {
    compiled.firstRun = LiteralBytes(pattern);
    // An odd last character is one hex digit: the pair "0" + that character.
    if (pattern.size() % 2 == 1) compiled.firstRun += LiteralBytes(std::string("0") + pattern.back());
    compiled.canMatch = !compiled.firstRun.empty();
    return compiled;
  }
  compiled.firstRun = LiteralBytes(pattern.substr(0, firstWildcard - firstWildcard % 2));
  if (compiled.firstRun.empty()) return compiled;
  compiled.canMatch = true;

  // The same walk as the record test (PatternMatches), with positions counted from the
  // occurrence. It is written out twice on purpose: the record test stays the independent
  // reference the engine is compared against.
  const std::size_t pair = pattern.find("??");
  std::size_t position = (pair == std::string_view::npos ? firstWildcard : pair) / 2;
  std::string_view rest = pattern.substr(firstWildcard);
  for (;;) {
    while (!rest.empty() && rest.front() == '?') {
      rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
      ++position;
    }
    const std::size_t next = rest.find('?');
    if (next == std::string_view::npos) {
      compiled.checks.push_back({position, LiteralBytes(rest)});
      return compiled;
    }
    compiled.checks.push_back({position, LiteralBytes(rest.substr(0, next - next % 2))});
    position += next / 2;
    rest.remove_prefix(next);
  }
}

// ---------------------------------------------------------------- the engine

namespace {

// Byte strings of up to 8 bytes read at once, as keys of the tables below.
template <int Width>
uint64_t LoadKeyOf(const unsigned char* p) {
  if constexpr (Width == 2) {
    return Load16(p);
  } else if constexpr (Width == 4) {
    return Load32(p);
  } else {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}

uint64_t LoadKey(const unsigned char* p, int width) {
  return width == 2 ? LoadKeyOf<2>(p) : width == 4 ? LoadKeyOf<4>(p) : LoadKeyOf<8>(p);
}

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

// How common a byte is in files, roughly: zero bytes and 0xFF fill headers, tables and
// padding, blanks and small letters fill texts, low values fill fields of records.
int ByteWeight(unsigned char c) {
  if (c == 0x00) return 10;
  if (c == 0xFF) return 7;
  if (c == ' ') return 6;
  if (c >= 'a' && c <= 'z') return 4;
  if (c < 0x10) return 4;
  if (c >= 0x20 && c < 0x7F) return 3;
  return 2;
}

// How often the `width` bytes at `p` may be expected in files: lower is rarer.
int WindowScore(const unsigned char* p, std::size_t width) {
  int score = 0;
  for (std::size_t i = 0; i < width; ++i) {
    score += ByteWeight(p[i]);
    if (i > 0 && p[i] == p[i - 1]) score += 6;  // runs of one byte are the commonest windows
  }
  return score;
}

bool IsUniform(const unsigned char* p, std::size_t width) {
  for (std::size_t i = 1; i < width; ++i) {
    if (p[i] != p[0]) return false;
  }
  return true;
}

void SampledPass::Build(const std::vector<std::string>& runs, const std::vector<uint32_t>& mine, int windowWidth,
                        std::size_t windowStride, std::size_t firstGroup) {
  groupBase = firstGroup;
  width = windowWidth;
  stride = windowStride;
  runCount = mine.size();
  const auto w = static_cast<std::size_t>(width);
  // (kind, key, offset, run) of every registration
  std::vector<std::tuple<int, uint64_t, uint32_t, uint32_t>> registered;
  registered.reserve(mine.size() * stride);
  std::vector<int> scores;  // of every window of a run, reused from run to run
  if (w == 2) neighbours.assign(65536, 0);
  for (uint32_t r : mine) {
    const auto* data = reinterpret_cast<const unsigned char*>(runs[r].data());
    const std::size_t length = runs[r].size();
    if (IsUniform(data, length)) pureRuns[data[0]].push_back(r);
    auto kindAt = [&](std::size_t k) { return k + 2 * w <= length ? kForward : k >= w ? kBackward : kWindow; };
    // The window of the residue: one with neighbours to read when there is one, then the
    // least common.
    scores.resize(length >= w ? length - w + 1 : 0);
    for (std::size_t k = 0; k < scores.size(); ++k) scores[k] = WindowScore(data + k, w);
    for (std::size_t residue = 0; residue < stride; ++residue) {
      std::size_t best = residue;
      for (std::size_t k = residue + stride; k + w <= length; k += stride) {
        const bool extended = kindAt(k) != kWindow, bestExtended = kindAt(best) != kWindow;
        if (extended != bestExtended ? extended : scores[k] < scores[best]) best = k;
      }
      const int kind = kindAt(best);
      const unsigned char* key = kind == kBackward ? data + best - w : data + best;
      registered.emplace_back(kind, LoadKey(key, kind == kWindow ? width : 2 * width), static_cast<uint32_t>(best), r);
      if (w == 2) {
        const uint16_t bits = best + w < length ? static_cast<uint16_t>(1u << (data[best + w] & 7))
                              : best > 0        ? static_cast<uint16_t>(1u << (8 + (data[best - 1] & 7)))
                                                : uint16_t{0xFFFF};
        neighbours[Load16(data + best)] |= bits;
      }
      maxOffset = std::max(maxOffset, best);
    }
  }
  for (auto& list : pureRuns) {
    std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) { return runs[a].size() < runs[b].size(); });
  }
  std::sort(registered.begin(), registered.end());
  registered.erase(std::unique(registered.begin(), registered.end()), registered.end());
  KeyIndex* indexes[3] = {&windows, &forward, &backward};
  std::vector<uint64_t> filterKeys;
  std::vector<uint32_t> members;  // of the group at hand
  for (std::size_t i = 0; i < registered.size();) {
    const auto [kind, key, offset, first] = registered[i];
    members.clear();
    std::size_t j = i;
    for (; j < registered.size() && std::get<0>(registered[j]) == kind && std::get<1>(registered[j]) == key &&
           std::get<2>(registered[j]) == offset;
         ++j)
      members.push_back(std::get<3>(registered[j]));
    Group group;
    group.offset = offset;
    for (uint32_t r : members) group.depth = std::max<uint32_t>(group.depth, static_cast<uint32_t>(runs[r].size()));
    const auto* data = reinterpret_cast<const unsigned char*>(runs[first].data());
    const unsigned char* keyBytes = kind == kBackward ? data + offset - w : data + offset;
    group.uniform = IsUniform(keyBytes, kind == kWindow ? w : 2 * w);
    if (group.uniform) {
      uniformOffset[keyBytes[0]] = std::max(uniformOffset[keyBytes[0]], offset);
      uniformReach[keyBytes[0]] = std::max(uniformReach[keyBytes[0]], group.depth - offset);
    }
    filterKeys.push_back(LoadKey(data + offset, width));
    group.memberBegin = static_cast<uint32_t>(this->members.size());
    group.memberCount = static_cast<uint32_t>(members.size());
    this->members.insert(this->members.end(), members.begin(), members.end());
    if (members.size() == 1) {
      group.single = members[0];
    } else {
      group.root = BuildTrie(runs, members);
      if (group.uniform) {
        // The path of the key's byte from the root: a walk that begins inside a stretch of
        // that byte goes straight to the node the stretch's end leads to.
        group.chainBegin = static_cast<uint32_t>(chains.size());
        for (uint32_t node = group.root; node != kNone;) {
          chains.push_back(node);
          const Node& here = nodes[node];
          uint32_t next = kNone;
          for (uint32_t c = 0; c < here.childCount; ++c) {
            if (childByte[here.childBegin + c] == keyBytes[0]) next = childNode[here.childBegin + c];
          }
          node = next;
        }
        group.chainLength = static_cast<uint32_t>(chains.size()) - group.chainBegin;
      }
    }
    indexes[kind]->entries.push_back(KeyIndex::Entry{0, static_cast<uint32_t>(groups.size()), key});
    groups.push_back(group);
    i = j;
  }
  // Every run's groups, for the count of runs still to be found in each: counted, then
  // filled in the order of the groups.
  runGroupBegin.assign(runs.size() + 1, 0);
  for (const Group& group : groups) {
    for (uint32_t m = 0; m < group.memberCount; ++m) ++runGroupBegin[this->members[group.memberBegin + m] + 1];
  }
  for (std::size_t r = 0; r < runs.size(); ++r) runGroupBegin[r + 1] += runGroupBegin[r];
  runGroups.assign(runGroupBegin.back(), 0);
  std::vector<uint32_t> next(runGroupBegin.begin(), runGroupBegin.end() - 1);
  for (uint32_t g = 0; g < groups.size(); ++g) {
    for (uint32_t m = 0; m < groups[g].memberCount; ++m) runGroups[next[this->members[groups[g].memberBegin + m]]++] = g;
  }
  // The filter is hashed as the index of windows, with room for every key's window.
  windows.Finish(width, std::clamp(CeilLog2(filterKeys.size()) + 6, 10, 22));
  forward.Finish(2 * width);
  backward.Finish(2 * width);
  filter.assign((std::size_t{1} << windows.bits) / 64 + 1, 0);
  for (uint64_t key : filterKeys) {  // a key met twice sets its bit twice
    const uint32_t hash = windows.HashOf(key);
    filter[hash >> 6] |= uint64_t{1} << (hash & 63);
  }
}

// A trie of `members` (distinct byte strings), its nodes' children in byte order.
uint32_t SampledPass::BuildTrie(const std::vector<std::string>& runs, std::vector<uint32_t> members) {
  std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) { return runs[a] < runs[b]; });
  // Makes the node of the members [from, to), which share their first `depth` bytes.
  struct Builder {
    SampledPass& pass;
    const std::vector<std::string>& runs;
    const std::vector<uint32_t>& members;
    uint32_t Make(std::size_t from, std::size_t to, std::size_t depth) {
      const auto node = static_cast<uint32_t>(pass.nodes.size());
      pass.nodes.push_back(Node{});
      if (runs[members[from]].size() == depth) pass.nodes[node].run = members[from++];
      std::vector<std::pair<uint8_t, uint32_t>> children;
      while (from < to) {
        const auto byte = static_cast<uint8_t>(runs[members[from]][depth]);
        std::size_t end = from;
        while (end < to && static_cast<uint8_t>(runs[members[end]][depth]) == byte) ++end;
        children.emplace_back(byte, Make(from, end, depth + 1));
        from = end;
      }
      pass.nodes[node].childBegin = static_cast<uint32_t>(pass.childByte.size());
      pass.nodes[node].childCount = static_cast<uint32_t>(children.size());
      for (const auto& [byte, child] : children) {
        pass.childByte.push_back(byte);
        pass.childNode.push_back(child);
      }
      return node;
    }
  };
  Builder builder{*this, runs, members};
  return builder.Make(0, members.size(), 0);
}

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

#if defined(__x86_64__)
std::atomic<bool> vectorInstructions{true};

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has && vectorInstructions.load(std::memory_order_relaxed);
}

// The nibble filter's buckets of the 32 positions from `p`: a lane is not zero where some
// bucket keeps all nibbles of the position's K bytes.
template <int K>
struct NibbleFilterAvx2 {
  __m256i low[K], high[K], mask;
};

template <int K>
__attribute__((target("avx2"))) inline void NibbleBucketsAvx2(const NibbleFilterAvx2<K>& f, const unsigned char* p,
                                                              __m256i* out) {
  __m256i all = _mm256_set1_epi8(-1);
  for (int k = 0; k < K; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), f.mask);
    all = _mm256_and_si256(all, _mm256_and_si256(_mm256_shuffle_epi8(f.low[k], _mm256_and_si256(v, f.mask)),
                                                 _mm256_shuffle_epi8(f.high[k], high)));
  }
  *out = all;
}

// The positions that the nibble filter of `sweep` lets through, 64 at a time, handed to `at`
// in block order until `pending` is 0; `at` tells the position to go on from. Returns where
// it stopped: the positions from there are left to the caller.
template <int K, typename At>
__attribute__((target("avx2"))) std::size_t SweepAvx2(const unsigned char* data, std::size_t n,
                                                      const NibbleSweep<K>& sweep, const std::size_t& pending,
                                                      At& at) {
  NibbleFilterAvx2<K> f;
  auto table = [&](int k) __attribute__((target("avx2"))) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sweep.nibbles[k].data())));
  };
  for (int k = 0; k < K; ++k) {
    f.low[k] = table(2 * k);
    f.high[k] = table(2 * k + 1);
  }
  f.mask = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  std::size_t from = 0;  // where `at` goes on from
  for (; i + 63 + K <= n && pending > 0; i = std::max(i + 64, from)) {
    __m256i a, b;
    NibbleBucketsAvx2<K>(f, data + i, &a);
    NibbleBucketsAvx2<K>(f, data + i + 32, &b);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) continue;
    const uint64_t bits =
        static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero))) |
        static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))) << 32;
    for (uint64_t m = bits; m != 0; m &= m - 1) {
      const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctzll(m));
      if (pos >= from) from = at(pos);
    }
  }
  return std::max(i, from);
}

// The same for a sweep of at most 4 pairs, whose positions are told exactly by comparing
// both bytes with each pair, 32 positions at a time: fewer instructions than the nibbles'.
template <std::size_t N, typename At>
__attribute__((target("avx2"))) std::size_t SweepFewPairsAvx2(const unsigned char* data, std::size_t n,
                                                              const NibbleSweep<2>& sweep, const std::size_t& pending,
                                                              At& at) {
  __m256i first[N], second[N];
  for (std::size_t k = 0; k < N; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(sweep.keys[k] & 0xFF));
    second[k] = _mm256_set1_epi8(static_cast<char>(sweep.keys[k] >> 8));
  }
  std::size_t i = 0;
  std::size_t from = 0;  // where `at` goes on from
  for (; i + 33 <= n && pending > 0; i = std::max(i + 32, from)) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
    __m256i any = _mm256_and_si256(_mm256_cmpeq_epi8(v0, first[0]), _mm256_cmpeq_epi8(v1, second[0]));
    for (std::size_t k = 1; k < N; ++k)
      any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(v0, first[k]), _mm256_cmpeq_epi8(v1, second[k])));
    for (auto m = static_cast<uint32_t>(_mm256_movemask_epi8(any)); m != 0; m &= m - 1) {
      const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(m));
      if (pos >= from) from = at(pos);
    }
  }
  return std::max(i, from);
}

// A set of bytes as two tables of 16 rows, one for the bytes below 0x80 and one for the
// rest: row l holds a bit for every high nibble h (less 8 in the second) of a byte h:l.
struct ByteSet {
  alignas(16) std::array<uint8_t, 16> low{}, high{};
  void Add(uint8_t b) { ((b & 0x80) ? high : low)[b & 15] |= static_cast<uint8_t>(1u << ((b >> 4) & 7)); }
  void Remove(uint8_t b) { ((b & 0x80) ? high : low)[b & 15] &= static_cast<uint8_t>(~(1u << ((b >> 4) & 7))); }
};

// The first position from `from` whose byte is in `set`, 32 at a time; the first position
// from which fewer than 32 are left when none is found before it.
__attribute__((target("avx2"))) std::size_t FindInByteSetAvx2(const unsigned char* data, std::size_t n,
                                                              std::size_t from, const ByteSet& set) {
  const __m256i rowsLow = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(set.low.data())));
  const __m256i rowsHigh =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(set.high.data())));
  // The bit of a high nibble in its row, in the table it belongs to (0 in the other).
  const __m256i bitLow = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32,
                                          64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i bitHigh = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0,
                                           0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i mask = _mm256_set1_epi8(0x0F);
  std::size_t i = from;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i lo = _mm256_and_si256(v, mask);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask);
    const __m256i in = _mm256_or_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(rowsLow, lo), _mm256_shuffle_epi8(bitLow, hi)),
        _mm256_and_si256(_mm256_shuffle_epi8(rowsHigh, lo), _mm256_shuffle_epi8(bitHigh, hi)));
    const auto bits = static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(in, _mm256_setzero_si256())));
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  return i;
}
#endif

// A scan of one block by the passes: the first occurrence of every run found.
class BlockSearch {
 public:
  BlockSearch(std::string_view block, ScanScratch& scratch, const std::vector<std::string>& runs)
      : data_(reinterpret_cast<const unsigned char*>(block.data())), n_(block.size()), scratch_(scratch),
        runs_(runs) {}

  // Notes an occurrence of `run` at `q`; returns true when it is the first of the run found.
  bool Found(uint32_t run, std::size_t q) {
    if (scratch_.stamp[run] != scratch_.generation) {
      scratch_.stamp[run] = scratch_.generation;
      scratch_.first[run] = q;
      scratch_.foundRuns.push_back(run);
      return true;
    }
    if (q < scratch_.first[run]) scratch_.first[run] = q;
    return false;
  }
  bool Seen(uint32_t run) const { return scratch_.stamp[run] == scratch_.generation; }

  void Bytes(const std::array<uint32_t, 256>& runOfByte, std::size_t count);
  template <int K>
  void Sweep(const NibbleSweep<K>& sweep);
  template <int Width>
  void Sampled(const SampledPass& pass);

 private:
  template <int Width>
  std::size_t Sample(const SampledPass& pass, std::size_t p, std::size_t& pending);
  void Walk(const SampledPass& pass, const SampledPass::Group& group, std::size_t q, std::size_t& pending);
  void FoundIn(const SampledPass& pass, uint32_t run, std::size_t q, std::size_t& pending);
  bool GroupDone(const SampledPass& pass, uint32_t group, std::size_t q) const {
    const std::size_t g = pass.groupBase + group;
    return scratch_.groupStamp[g] == scratch_.generation && scratch_.groupLeft[g] == 0 && q >= scratch_.groupLast[g];
  }
  void EnterStretch(const SampledPass& pass, std::size_t p, std::size_t width, std::size_t& pending);
  bool StandsAt(uint32_t run, std::size_t q) const {
    const std::string& bytes = runs_[run];
    return bytes.size() <= n_ - q && std::memcmp(data_ + q, bytes.data(), bytes.size()) == 0;
  }

  const unsigned char* data_;
  std::size_t n_;
  ScanScratch& scratch_;
  const std::vector<std::string>& runs_;
  // The stretch of one byte repeated that the last sample in such a stretch found.
  std::size_t stretchBegin_ = 0, stretchEnd_ = 0;
  std::size_t stopAt_ = SIZE_MAX;
};

// The runs of one byte: their first occurrences in one pass, which ends once all are found.
// With AVX2, 32 positions at a time are tested against the bytes still to be found, and a
// byte found leaves the set.
void BlockSearch::Bytes(const std::array<uint32_t, 256>& runOfByte, std::size_t count) {
  std::size_t pending = count;
  std::size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2() && n_ >= 64) {
    ByteSet set;
    for (int b = 0; b < 256; ++b) {
      if (runOfByte[b] != kNone) set.Add(static_cast<uint8_t>(b));
    }
    while (pending > 0) {
      i = FindInByteSetAvx2(data_, n_, i, set);
      if (i + 32 > n_) break;  // the last positions one by one
      const uint8_t b = data_[i];
      if (Found(runOfByte[b], i)) --pending;
      set.Remove(b);
      ++i;
    }
  }
#endif
  for (; i < n_ && pending > 0; ++i) {
    const uint32_t run = runOfByte[data_[i]];
    if (run != kNone && Found(run, i)) --pending;
  }
}

// Short runs by their first K bytes at every position, in block order; the sweep ends once
// its runs are all found.
template <int K>
void BlockSearch::Sweep(const NibbleSweep<K>& sweep) {
  std::size_t pending = sweep.runCount;
  // The position to go on from: the next, or, after K bytes of one value that are none of
  // the keys, the last position of the stretch of that byte whose K bytes are all in it (the
  // positions up to it read the same key), so that zero bytes and padding cost one look
  // whatever the filter lets by.
  auto at = [&](std::size_t pos) {
    const std::size_t found = sweep.Find(NibbleSweep<K>::KeyAt(data_ + pos));
    if (found == SIZE_MAX) {
      for (int k = 1; k < K; ++k) {
        if (data_[pos + k] != data_[pos]) return pos + 1;
      }
      std::size_t end = pos + K;
      while (end < n_ && data_[end] == data_[pos]) ++end;
      return end - K + 1;
    }
    for (uint32_t run : sweep.runsOfKey[found]) {
      if (!Seen(run) && StandsAt(run, pos) && Found(run, pos)) --pending;
    }
    return pos + 1;
  };
  std::size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) {
    if constexpr (K == 2) {
      switch (sweep.keys.size()) {
        case 1: i = SweepFewPairsAvx2<1>(data_, n_, sweep, pending, at); break;
        case 2: i = SweepFewPairsAvx2<2>(data_, n_, sweep, pending, at); break;
        case 3: i = SweepFewPairsAvx2<3>(data_, n_, sweep, pending, at); break;
        case 4: i = SweepFewPairsAvx2<4>(data_, n_, sweep, pending, at); break;
        default: i = SweepAvx2<K>(data_, n_, sweep, pending, at);
      }
    } else {
      i = SweepAvx2<K>(data_, n_, sweep, pending, at);
    }
  }
#endif
  while (i + K <= n_ && pending > 0) i = at(i);
}

// The group's runs that stand at `q` (all of them, by one walk of its trie).
void BlockSearch::Walk(const SampledPass& pass, const SampledPass::Group& group, std::size_t q,
                       std::size_t& pending) {
  if (group.single != kNone) {
    if (Seen(group.single) && scratch_.first[group.single] <= q) return;
    if (StandsAt(group.single, q)) FoundIn(pass, group.single, q, pending);
    return;
  }
  uint32_t node = group.root;
  std::size_t depth = 0;
  if (group.chainLength > 0 && q >= stretchBegin_ && q < stretchEnd_) {
    // The bytes up to the stretch's end are the key's byte: the runs that end on the way
    // are that byte alone, found where the stretch begins.
    depth = std::min<std::size_t>(stretchEnd_ - q, group.chainLength - 1);
    node = pass.chains[group.chainBegin + depth];
  }
  for (;; ++depth) {
    const SampledPass::Node& here = pass.nodes[node];
    if (here.run != kNone) FoundIn(pass, here.run, q, pending);
    if (here.childCount == 0 || q + depth >= n_) return;
    const uint8_t byte = data_[q + depth];
    const uint8_t* begin = pass.childByte.data() + here.childBegin;
    const uint8_t* end = begin + here.childCount;
    const uint8_t* child = here.childCount <= 8 ? std::find(begin, end, byte) : std::lower_bound(begin, end, byte);
    if (child == end || *child != byte) return;
    node = pass.childNode[here.childBegin + static_cast<std::size_t>(child - begin)];
  }
}

// The sample at `p`: the groups of the keys read there, walked. Returns the next sample:
// past the inside of a long stretch of one byte repeated, where nothing is to be found but
// the runs of that byte alone (found where the stretch begins).
template <int Width>
std::size_t BlockSearch::Sample(const SampledPass& pass, std::size_t p, std::size_t& pending) {
  const uint64_t window = LoadKeyOf<Width>(data_ + p);
  const uint32_t hash = pass.windows.HashAs<Width>(window);
  if (!pass.Filtered(hash)) return p + pass.stride;
  bool inStretch = false;
  auto visit = [&](uint32_t index) {
    const SampledPass::Group& group = pass.groups[index];
    if (p < group.offset) return;
    const std::size_t q = p - group.offset;
    if (GroupDone(pass, index, q)) return;
    if (group.uniform) {
      if (!inStretch && !(stretchBegin_ <= p && p + Width <= stretchEnd_)) EnterStretch(pass, p, Width, pending);
      inStretch = true;
      // A run that lies wholly in the stretch is that byte repeated: found on entering it.
      if (q >= stretchBegin_ && q + group.depth <= stretchEnd_) return;
    }
    Walk(pass, group, q, pending);
  };
  if (pass.windows.Maybe(hash)) pass.windows.ForEach(window, hash, visit);
  if (p + 2 * Width <= n_ && !pass.forward.empty()) {
    const uint64_t key = LoadKeyOf<2 * Width>(data_ + p);
    const uint32_t h = pass.forward.HashAs<2 * Width>(key);
    if (pass.forward.Maybe(h)) pass.forward.ForEach(key, h, visit);
  }
  if (p >= Width && !pass.backward.empty()) {
    const uint64_t key = LoadKeyOf<2 * Width>(data_ + p - Width);
    const uint32_t h = pass.backward.HashAs<2 * Width>(key);
    if (pass.backward.Maybe(h)) pass.backward.ForEach(key, h, visit);
  }
  if (pending == 0 && stopAt_ == SIZE_MAX) stopAt_ = p + pass.maxOffset;
  if (inStretch) {
    // Inside [from, to] every key read is the stretch's byte repeated, and every group of
    // such keys spans the stretch only: those samples find nothing new.
    const unsigned char b = data_[p];
    const std::size_t from = stretchBegin_ + std::max<std::size_t>(pass.uniformOffset[b], Width);
    const std::size_t reach = std::max<std::size_t>(pass.uniformReach[b], 2 * Width);
    if (stretchEnd_ >= reach && p >= from && p + reach <= stretchEnd_) {
      const std::size_t to = stretchEnd_ - reach;
      return p + ((to - p) / pass.stride + 1) * pass.stride;
    }
  }
  return p + pass.stride;
}

// Notes the stretch of one byte repeated that holds the window at `p`, and finds where it
// begins the runs of that byte alone that it can hold.
void BlockSearch::EnterStretch(const SampledPass& pass, std::size_t p, std::size_t width, std::size_t& pending) {
  const unsigned char b = data_[p];
  std::size_t x = p, y = p + width;
  while (x > 0 && data_[x - 1] == b) --x;
  while (y < n_ && data_[y] == b) ++y;
  stretchBegin_ = x;
  stretchEnd_ = y;
  for (uint32_t run : pass.pureRuns[b]) {
    if (runs_[run].size() > y - x) break;
    FoundIn(pass, run, x, pending);
  }
}

// Found() for a run of the pass: the first find of a run counts down the runs still to be
// found in each of its groups. A group whose runs are all found, each no later than where
// the group's next walk would begin, can only find them again: it is passed over.
void BlockSearch::FoundIn(const SampledPass& pass, uint32_t run, std::size_t q, std::size_t& pending) {
  if (!Found(run, q)) return;
  --pending;
  for (uint32_t i = pass.runGroupBegin[run]; i < pass.runGroupBegin[run + 1]; ++i) {
    const uint32_t group = pass.runGroups[i];
    const std::size_t g = pass.groupBase + group;
    const SampledPass::Group& info = pass.groups[group];
    if (scratch_.groupStamp[g] != scratch_.generation) {
      scratch_.groupStamp[g] = scratch_.generation;
      scratch_.groupLeft[g] = info.memberCount;
    }
    if (--scratch_.groupLeft[g] > 0) continue;
    std::size_t last = 0;
    for (uint32_t m = 0; m < info.memberCount; ++m)
      last = std::max(last, scratch_.first[pass.members[info.memberBegin + m]]);
    scratch_.groupLast[g] = last;
  }
}

template <int Width>
void BlockSearch::Sampled(const SampledPass& pass) {
  const std::size_t step = pass.stride;
  std::size_t pending = pass.runCount;
  stopAt_ = SIZE_MAX;
  stretchBegin_ = stretchEnd_ = 0;
  std::size_t p = 0;
  // Four samples at a time while all four windows lie inside the block. A sample whose
  // window passes the filter is taken, in block order, when the bytes beside a window of 2
  // bytes fit its neighbours and one of its keys is in its index: most that pass hold a
  // window of a key but not the bytes beside it.
  const uint64_t* const filter = pass.filter.data();
  const KeyIndex& windows = pass.windows;
  const unsigned char* const data = data_;
  const uint16_t* const near = pass.neighbours.data();
  auto bitOf = [filter, near, &windows, data](std::size_t at) -> uint64_t {
    const uint32_t hash = windows.HashAs<Width>(LoadKeyOf<Width>(data + at));
    (void)filter;
    (void)near;
    if constexpr (Width == 2) {
      return near[hash] != 0;
    } else {
      return filter[hash >> 6] >> (hash & 63);
    }
  };
  const bool forward = !pass.forward.empty(), backward = !pass.backward.empty();
  auto holdsKey = [&](std::size_t at) {
    if (pass.windows.Maybe(pass.windows.HashAs<Width>(LoadKeyOf<Width>(data_ + at)))) return true;
    if (forward && at + 2 * Width <= n_ &&
        pass.forward.Maybe(pass.forward.HashAs<2 * Width>(LoadKeyOf<2 * Width>(data_ + at))))
      return true;
    return backward && at >= Width &&
           pass.backward.Maybe(pass.backward.HashAs<2 * Width>(LoadKeyOf<2 * Width>(data_ + at - Width)));
  };
  std::size_t from = 0;  // samples before it were passed over
  // The bytes from a sample that its tests read: for windows of 2 bytes the window's
  // neighbours too, the byte after it and the byte before it, which the block's first sample
  // has not: that one is taken on its own.
  constexpr std::size_t reach = Width == 2 ? Width + 1 : Width;
  if constexpr (Width == 2) {
    if (n_ >= Width) {
      from = Sample<Width>(pass, 0, pending);
      if (from > stopAt_) return;
      p = from;
    }
  }
  const std::size_t last = n_ >= 3 * step + reach ? n_ - 3 * step - reach : 0;  // the last group's first sample
  while (p <= last && n_ >= 3 * step + reach) {
    const uint64_t b0 = bitOf(p), b1 = bitOf(p + step), b2 = bitOf(p + 2 * step), b3 = bitOf(p + 3 * step);
    const std::size_t end = p + 4 * step;
    if (((b0 | b1 | b2 | b3) & 1) == 0) {
      p = end;
      continue;
    }
    if (p > stopAt_) return;
    const auto bits = static_cast<unsigned>((b0 & 1) | (b1 & 1) << 1 | (b2 & 1) << 2 | (b3 & 1) << 3);
    for (unsigned m = bits; m != 0; m &= m - 1) {
      const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(m)) * step;
      if (at < from) continue;
      if constexpr (Width == 2) {
        const uint32_t around = near[LoadKeyOf<2>(data + at)];
        if ((((around >> (data[at + 2] & 7)) | (around >> (8 + (data[at - 1] & 7)))) & 1) == 0) continue;
      }
      if (!holdsKey(at)) continue;
      from = Sample<Width>(pass, at, pending);  // past a stretch of one byte repeated, maybe
      if (from > stopAt_) return;
    }
    p = std::max(end, from);
  }
  p = std::max(p, from);
  while (p + Width <= n_) {
    p = Sample<Width>(pass, p, pending);
    if (p > stopAt_) return;
  }
}

}  // namespace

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

struct ScanEngine::Impl {
  struct Record {
    uint32_t anchor = kNone;  // the run whose occurrence gates the record
    uint32_t lazy = kNone;    // the first run, looked for by a plain search, when it is not the anchor
    std::vector<CompiledPattern::Check> checks;
  };

  std::size_t recordCount = 0;
  std::vector<Record> records;
  std::vector<std::string> runs;                   // distinct anchors
  std::vector<std::vector<uint32_t>> recordsOfRun;  // ascending
  std::vector<std::string> lazyRuns;               // distinct first runs that anchor nothing
  std::array<uint32_t, 256> runOfByte{};
  std::size_t byteRunCount = 0;
  NibbleSweep<2> pairSweep;
  NibbleSweep<3> tripleSweep;
  SampledPass narrow;  // windows of 2 bytes
  SampledPass wide;    // windows of 4 bytes
  std::size_t groupCount = 0;

  void Build(const std::vector<SignatureRecord>& table, std::size_t count);
};

void ScanEngine::Impl::Build(const std::vector<SignatureRecord>& table, std::size_t count) {
  recordCount = std::min(count, table.size());
  records.resize(recordCount);
  runOfByte.fill(kNone);

  // Each record is anchored on its longest run (the first run when no other is longer):
  // where that run does not occur at all, the record cannot match.
  std::vector<CompiledPattern> compiled(recordCount);
  std::vector<std::size_t> longest(recordCount, 0);
  for (std::size_t i = 0; i < recordCount; ++i) {
    compiled[i] = CompilePattern(table[i].PatternText);
    if (!compiled[i].canMatch) continue;
    longest[i] = compiled[i].firstRun.size();
    for (const CompiledPattern::Check& c : compiled[i].checks) longest[i] = std::max(longest[i], c.bytes.size());
    // A record of runs of 1 to 3 bytes that begins with one byte is anchored on that byte:
    // a pass that ends once all its bytes are found costs less than a look at every position
    // for a short run.
    if (compiled[i].firstRun.size() == 1 && longest[i] <= 3) longest[i] = 1;
  }

  // Where the runs go: one byte to the byte pass; runs shorter than `pairsTo` (of 2 bytes)
  // to the pair sweep and runs shorter than `triplesTo` (of 3 bytes) to the sweep of 3
  // bytes, while at most kMaxSweepKeys keys serve each; runs shorter than `wideFrom` to the
  // pass of 2-byte windows, whose stride is the shortest of them less 1; the rest to the pass
  // of 4-byte windows, whose stride is the shortest of them less 3. The lengths are chosen
  // by a rough cost of the passes per byte on bytes at random.
  const Plan plan = ChoosePlan(compiled, longest);
  const std::size_t wideFrom = plan.wideFrom;

  // The first run anchors when it is the longest, or when it is no shorter than the
  // shortest run the 4-byte pass looks for anyway: its stride stays.
  std::size_t firstAnchors = SIZE_MAX;
  for (std::size_t i = 0; i < recordCount; ++i) {
    if (longest[i] >= wideFrom) firstAnchors = std::min(firstAnchors, longest[i]);
  }
  std::vector<std::pair<std::string, uint32_t>> anchors;
  std::vector<std::pair<std::string, uint32_t>> lazy;
  for (std::size_t i = 0; i < recordCount; ++i) {
    if (!compiled[i].canMatch) continue;
    Record& record = records[i];
    const std::string* anchor = &compiled[i].firstRun;
    if (anchor->size() < longest[i] && anchor->size() < firstAnchors) {
      for (const CompiledPattern::Check& c : compiled[i].checks) {
        if (c.bytes.size() == longest[i]) {
          anchor = &c.bytes;
          break;
        }
      }
    }
    anchors.emplace_back(*anchor, static_cast<uint32_t>(i));
    if (anchor != &compiled[i].firstRun) lazy.emplace_back(compiled[i].firstRun, static_cast<uint32_t>(i));
    record.checks = std::move(compiled[i].checks);
  }
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [bytes, record] : anchors) {
    if (runs.empty() || runs.back() != bytes) {
      runs.push_back(bytes);
      recordsOfRun.emplace_back();
    }
    recordsOfRun.back().push_back(record);
    records[record].anchor = static_cast<uint32_t>(runs.size() - 1);
  }
  std::sort(lazy.begin(), lazy.end());
  for (auto& [bytes, record] : lazy) {
    if (lazyRuns.empty() || lazyRuns.back() != bytes) lazyRuns.push_back(bytes);
    records[record].lazy = static_cast<uint32_t>(lazyRuns.size() - 1);
  }

  std::vector<uint32_t> pairRuns, tripleRuns, narrowRuns, wideRuns;
  std::size_t shortestNarrow = SIZE_MAX, shortestWide = SIZE_MAX;
  for (uint32_t r = 0; r < runs.size(); ++r) {
    const std::size_t length = runs[r].size();
    if (length == 1) {
      runOfByte[static_cast<uint8_t>(runs[r][0])] = r;
      ++byteRunCount;
    } else if (length < plan.pairsTo) {
      pairRuns.push_back(r);
    } else if (length < plan.triplesTo) {
      tripleRuns.push_back(r);
    } else if (length < wideFrom) {
      narrowRuns.push_back(r);
      shortestNarrow = std::min(shortestNarrow, length);
    } else {
      wideRuns.push_back(r);
      shortestWide = std::min(shortestWide, length);
    }
  }
  if (!pairRuns.empty()) pairSweep.Build(runs, pairRuns);
  if (!tripleRuns.empty()) tripleSweep.Build(runs, tripleRuns);
  if (!narrowRuns.empty()) narrow.Build(runs, narrowRuns, 2, std::min(kMaxStride, shortestNarrow - 1), 0);
  if (!wideRuns.empty()) wide.Build(runs, wideRuns, 4, std::min(kMaxStride, shortestWide - 3), narrow.groups.size());
  groupCount = narrow.groups.size() + wide.groups.size();
}

ScanEngine::ScanEngine(const std::vector<SignatureRecord>& table, std::size_t count) : impl_(new Impl) {
  impl_->Build(table, count);
}
ScanEngine::~ScanEngine() = default;
ScanEngine::ScanEngine(ScanEngine&&) noexcept = default;
ScanEngine& ScanEngine::operator=(ScanEngine&&) noexcept = default;

std::size_t ScanEngine::RecordCount() const { return impl_->recordCount; }

void ScanEngine::Scan(std::string_view block, ScanScratch& scratch, std::vector<std::size_t>& hits) const {
  const Impl& e = *impl_;
  hits.clear();
  if (scratch.stamp.size() != e.runs.size() || scratch.lazyStamp.size() != e.lazyRuns.size() ||
      scratch.groupStamp.size() != e.groupCount) {
    scratch.stamp.assign(e.runs.size(), 0);
    scratch.first.assign(e.runs.size(), 0);
    scratch.lazyStamp.assign(e.lazyRuns.size(), 0);
    scratch.lazyFirst.assign(e.lazyRuns.size(), 0);
    scratch.groupStamp.assign(e.groupCount, 0);
    scratch.groupLeft.assign(e.groupCount, 0);
    scratch.groupLast.assign(e.groupCount, 0);
    scratch.generation = 0;
  }
  if (++scratch.generation == 0) {  // after 2^32 blocks the stamps start again
    std::fill(scratch.stamp.begin(), scratch.stamp.end(), 0);
    std::fill(scratch.lazyStamp.begin(), scratch.lazyStamp.end(), 0);
    std::fill(scratch.groupStamp.begin(), scratch.groupStamp.end(), 0);
    scratch.generation = 1;
  }
  scratch.foundRuns.clear();

  BlockSearch search(block, scratch, e.runs);
  if (e.byteRunCount > 0) search.Bytes(e.runOfByte, e.byteRunCount);
  if (!e.pairSweep.empty()) search.Sweep(e.pairSweep);
  if (!e.tripleSweep.empty()) search.Sweep(e.tripleSweep);
  if (!e.narrow.empty()) search.Sampled<2>(e.narrow);
  if (!e.wide.empty()) search.Sampled<4>(e.wide);

  for (uint32_t run : scratch.foundRuns) {
    for (uint32_t index : e.recordsOfRun[run]) {
      const Impl::Record& record = e.records[index];
      // The record test starts where its first run first occurs.
      std::size_t at = scratch.first[run];
      if (record.lazy != kNone) {
        if (scratch.lazyStamp[record.lazy] != scratch.generation) {
          scratch.lazyStamp[record.lazy] = scratch.generation;
          const std::string& bytes = e.lazyRuns[record.lazy];
          const void* found = memmem(block.data(), block.size(), bytes.data(), bytes.size());
          scratch.lazyFirst[record.lazy] =
              found == nullptr ? SIZE_MAX : static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
        }
        at = scratch.lazyFirst[record.lazy];
        if (at == SIZE_MAX) continue;
      }
      const bool all = std::all_of(record.checks.begin(), record.checks.end(), [&](const CompiledPattern::Check& c) {
        return StandsAt(block, at + c.offset, c.bytes);
      });
      if (all) hits.push_back(index);
    }
  }
  std::sort(hits.begin(), hits.end());
}

void UseVectorInstructionsInScans(bool use) {
#if defined(__x86_64__)
  vectorInstructions.store(use, std::memory_order_relaxed);
#else
  (void)use;
#endif
}

}  // namespace quarvel
