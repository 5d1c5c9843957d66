#include "quarvel/signatures/scan_sampled_pass.h"

#include <algorithm>
#include <tuple>

#include "quarvel/signatures/scan_block_search.h"
#include "quarvel/signatures/scan_kernels.h"

namespace quarvel::scan {
namespace {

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

}  // namespace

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
  auto bitOf = [filter, near, &windows, data]<bool Zero = false>(std::size_t at) -> uint64_t {
    const uint32_t hash = windows.HashAs<Width>(Zero ? 0 : LoadKeyOf<Width>(data + at));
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
  // Whether the filter lets no window of zero bytes through: then a stretch of zero bytes is
  // passed over up to the first sample whose window reaches past it.
  const bool zeros = bitOf.template operator()<true>(0) == 0;
  unsigned look = 1;  // every 16th group of samples: a stretch of zero bytes to pass over?
  while (p <= last && n_ >= 3 * step + reach) {
    if (--look == 0 && (look = 16, zeros) && p + 256 <= n_ && ZeroStretchAt(data + p)) {
      const std::size_t other = zeros_(p);
      if (other >= p + Width) {
        const std::size_t to = other + 1 - Width;  // the first position whose window reads it
        p += (to - p + step - 1) / step * step;
        continue;
      }
    }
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

template void BlockSearch::Sampled<2>(const SampledPass& pass);
template void BlockSearch::Sampled<4>(const SampledPass& pass);

}  // namespace quarvel::scan
