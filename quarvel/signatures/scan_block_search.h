// Inside the scan engine: the scan of one block by the passes, which notes the first
// occurrence of every run found in the scan's state. Its passes are written beside their
// tables: the pass over single bytes and the sweeps in scan_sweeps.cc, the sampled passes in
// scan_sampled_pass.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/signatures/scan_engine.h"
#include "quarvel/signatures/scan_kernels.h"
#include "quarvel/signatures/scan_sampled_pass.h"
#include "quarvel/signatures/scan_sweeps.h"

namespace quarvel::scan {

// A scan of one block by the passes: the first occurrence of every run found.
class BlockSearch {
 public:
  BlockSearch(std::string_view block, ScanScratch& scratch, const std::vector<std::string>& runs)
      : data_(reinterpret_cast<const unsigned char*>(block.data())), n_(block.size()), scratch_(scratch),
        runs_(runs), zeros_(data_, n_, scratch.zeroStretches) {}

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
  ZeroStretches zeros_;  // shared by the passes that pass over stretches of zero bytes
};

}  // namespace quarvel::scan
