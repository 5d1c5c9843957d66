#include <algorithm>

#include "quarvel/signatures/scan_block_search.h"
#include "quarvel/signatures/scan_kernels.h"

namespace quarvel::scan {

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
    const bool zeroSkip = runOfByte[0] == kNone;  // stretches of zero bytes passed over
    while (pending > 0) {
      i = FindInByteSetAvx2(data_, n_, i, set, zeroSkip);
      if (i + 32 > n_) break;  // the last positions one by one
      if (zeroSkip && data_[i] == 0 && i + 256 <= n_ && ZeroStretchAt(data_ + i)) {
        i = zeros_(i);
        continue;
      }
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
        case 1: i = SweepFewPairsAvx2<1>(data_, n_, sweep, pending, at, zeros_); break;
        case 2: i = SweepFewPairsAvx2<2>(data_, n_, sweep, pending, at, zeros_); break;
        case 3: i = SweepFewPairsAvx2<3>(data_, n_, sweep, pending, at, zeros_); break;
        case 4: i = SweepFewPairsAvx2<4>(data_, n_, sweep, pending, at, zeros_); break;
        default: i = SweepAvx2<K>(data_, n_, sweep, pending, at, zeros_);
      }
    } else {
      i = SweepAvx2<K>(data_, n_, sweep, pending, at, zeros_);
    }
  }
#endif
  while (i + K <= n_ && pending > 0) i = at(i);
}

template void BlockSearch::Sweep<2>(const NibbleSweep<2>& sweep);
template void BlockSearch::Sweep<3>(const NibbleSweep<3>& sweep);

}  // namespace quarvel::scan
