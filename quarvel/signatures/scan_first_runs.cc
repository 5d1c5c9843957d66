#include "quarvel/signatures/scan_first_runs.h"

#include <algorithm>
#include <cstring>

#include "quarvel/signatures/scan_pattern.h"

namespace quarvel::scan {

void FirstBytes::Add(uint8_t b) {
  if (wanted_[b]) return;
  wanted_[b] = true;
  ++count_;
  set_.Add(b);
}

void FirstBytes::Find(const unsigned char* data, std::size_t n, std::size_t* first) const {
  for (int b = 0; b < 256; ++b) {
    if (wanted_[b]) first[b] = SIZE_MAX;
  }
  std::size_t pending = count_;
  std::size_t i = 0;
  if (VectorScans() && n >= 64) {
    ByteSet set = set_;
    while (pending > 0) {
      i = FindByteInSetAvx2(data, n, i, set);
      if (i + 32 > n) break;  // the last positions one by one
      const uint8_t b = data[i];
      first[b] = i;
      set.Remove(b);
      --pending;
      ++i;
    }
  }
  for (; i < n && pending > 0; ++i) {
    const uint8_t b = data[i];
    if (wanted_[b] && first[b] == SIZE_MAX) {
      first[b] = i;
      --pending;
    }
  }
}

void FirstPairs::Build(const std::vector<std::string>& runs, const std::vector<uint32_t>& mine) {
  runs_ = &runs;
  runCount_ = mine.size();
  for (uint32_t r : mine) {
    const auto key = static_cast<uint16_t>(Load16(reinterpret_cast<const unsigned char*>(runs[r].data())));
    const auto at = std::find(keys_.begin(), keys_.end(), key);
    if (at == keys_.end()) {
      keys_.push_back(key);
      runsOfKey_.push_back({r});
    } else {
      runsOfKey_[static_cast<std::size_t>(at - keys_.begin())].push_back(r);
    }
  }
}

void FirstPairs::Find(const unsigned char* data, std::size_t n, std::size_t* first) const {
  for (const auto& list : runsOfKey_) {
    for (uint32_t r : list) first[r] = SIZE_MAX;
  }
  std::size_t pending = runCount_;
  // The runs of the key at `i` that begin there and were not found before.
  auto at = [&](std::size_t i, std::size_t k) {
    for (uint32_t r : runsOfKey_[k]) {
      const std::string& run = (*runs_)[r];
      if (first[r] == SIZE_MAX && run.size() <= n - i && std::memcmp(data + i, run.data(), run.size()) == 0) {
        first[r] = i;
        --pending;
      }
    }
  };
  std::size_t i = 0;
  if (VectorScans()) {
    while (pending > 0) {
      i = FindPairAvx2(data, n, i, keys_.data(), keys_.size());
      if (i + 33 > n) break;
      const auto key = static_cast<uint16_t>(Load16(data + i));
      for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (keys_[k] == key) at(i, k);
      }
      ++i;
    }
  }
  for (; i + 2 <= n && pending > 0; ++i) {
    const auto key = static_cast<uint16_t>(Load16(data + i));
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (keys_[k] == key) at(i, k);
    }
  }
}

void FindRunsBelow(const unsigned char* data, std::size_t n, const std::vector<std::string>& runs,
                   std::vector<RunBelow>& asked) {
  std::size_t total = 0, reach = 0;
  for (const RunBelow& a : asked) {
    total += a.limit;
    reach = std::max(reach, a.limit);
  }
  auto searchOne = [&](RunBelow& a) {
    const std::string& run = runs[a.run];
    const std::size_t length = std::min(n, a.limit - 1 + run.size());
    const void* found = run.size() == 1 ? std::memchr(data, static_cast<unsigned char>(run[0]), std::min(n, a.limit))
                                        : memmem(data, length, run.data(), run.size());
    a.first = found == nullptr ? SIZE_MAX : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data);
  };
  if (total <= 2 * n + 4096) {
    for (RunBelow& a : asked) {
      if (a.limit > 0) searchOne(a);
    }
    return;
  }
  // One pass for all: a bit for the first two bytes of every run asked, the runs of each
  // pair found by a binary search among the questions sorted by pair.
  std::vector<uint64_t> bits(65536 / 64, 0);
  std::vector<std::pair<uint32_t, RunBelow*>> byPair;
  std::size_t pending = 0;
  for (RunBelow& a : asked) {
    a.first = SIZE_MAX;
    if (a.limit == 0) continue;
    if (runs[a.run].size() < 2) {
      searchOne(a);
      continue;
    }
    const uint32_t key = Load16(reinterpret_cast<const unsigned char*>(runs[a.run].data()));
    bits[key >> 6] |= uint64_t{1} << (key & 63);
    byPair.emplace_back(key, &a);
    ++pending;
  }
  std::sort(byPair.begin(), byPair.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t i = 0; i < reach && i + 2 <= n && pending > 0; ++i) {
    const uint32_t key = Load16(data + i);
    if (((bits[key >> 6] >> (key & 63)) & 1) == 0) continue;
    auto it = std::lower_bound(byPair.begin(), byPair.end(), key, [](const auto& x, uint32_t k) { return x.first < k; });
    for (; it != byPair.end() && it->first == key; ++it) {
      RunBelow& a = *it->second;
      const std::string& run = runs[a.run];
      if (a.first != SIZE_MAX || i >= a.limit) continue;
      if (run.size() <= n - i && std::memcmp(data + i, run.data(), run.size()) == 0) {
        a.first = i;
        --pending;
      }
    }
  }
}

}  // namespace quarvel::scan
