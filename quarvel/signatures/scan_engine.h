// The fast signature scan: the same hits as testing every record against a block one
// after the other (PatternMatches in matcher.h), with work per byte bounded whatever the
// table holds.
//
// A record's pattern is compiled once into its first literal run and the checks that must
// then hold at fixed distances from that run's first occurrence, exactly as the record test
// walks the pattern. Each record is anchored on its longest literal run (or on its first
// run when that is long enough for the sparse pass below, or when it is one byte and no run
// of the record is longer than 3): where the anchor does not occur at all, the record cannot
// match. Once per block, the first occurrence of every distinct anchor is found; then each
// record whose anchor occurs is verified once, at the first occurrence of its first run (the
// anchor's own, or, when the anchor is another run, the first occurrence that one pass over
// the block finds for all such first runs at once: scan_first_runs.h), as the record test
// would.
//
// The anchors are found by passes over the block, each run in one of them:
//   - runs of one byte: a search for the bytes not found yet (32 positions at a time with
//     AVX2), ended once all are found;
//   - runs of 2 bytes, and of 3, while at most 128 of them: a sweep of every position whose
//     bytes go through a filter of 8 buckets of their nibbles (32 positions at a time with
//     AVX2), then a table of the runs, ended once all are found;
//   - longer runs: a sparse pass that reads a window of 2 bytes every s positions, s the
//     shortest such run less 1, and from some length on a pass that reads a window of 4
//     bytes every s positions, s the shortest such run less 3 (at most 16).
// Which runs go to which pass is chosen per table by a rough cost of the passes per byte.
// In a sparse pass every run is registered once for each residue of its start modulo s,
// under the window at an offset of that residue (the least common window there), so every
// occurrence holds exactly one registered window at a sampled position. Where the run goes
// on for a window's length after it (or before it), the key is twice the window, read at
// the sample as well: a window common in files costs one more look-up, not a comparison of
// runs. A window of 2 bytes is first tested against the bytes its runs hold beside it (the
// byte after it or the one before, by their low bits), before any key is looked up. The runs
// under one key at one offset form a group, verified by one walk of the
// group's trie from the start the offset gives, however many records share the key; a
// group whose runs are all found is passed over. A key of one byte repeated (zero bytes,
// padding) is handled by the stretch of that byte it stands in: the runs of that byte
// alone are found where the stretch begins, a walk that begins inside it goes straight to
// where it ends, and the samples deep inside it are passed over. A run's first occurrence is
// the least of the occurrences found, since every one is found once. A pass whose windows
// or runs hold no zero bytes passes over stretches of zero bytes (256 or more) to their end,
// each stretch's end looked for once a block for all the passes.
// The code is cut by pass: the sweeps and the pass over single bytes (scan_sweeps.h), the
// sampled passes (scan_sampled_pass.h), the first runs of the records anchored elsewhere
// (scan_first_runs.h), the loops of 32 positions at a time (scan_kernels.h), the plan
// (scan_plan.h) and the scan of a block that runs them (scan_block_search.h).
// The engine is built once and is const; a scan keeps its own state in a ScanScratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel/signatures/signature_record.h"

namespace quarvel {

/// A pattern text as the record test uses it: the run whose first occurrence is looked for,
/// then runs that must stand at fixed distances from that occurrence.
struct CompiledPattern {
  struct Check {
    std::size_t offset = 0;  ///< distance from the first run's occurrence
    std::string bytes;       ///< may be empty: then only the position must lie inside the block
  };
  bool canMatch = false;  ///< false when the first run (or a plain pattern) gives no bytes
  std::string firstRun;
  std::vector<Check> checks;
};

/// The compiled form of `patternText`. A pattern without "?" is one run (an odd last
/// character read as one hex digit) and no checks.
CompiledPattern CompilePattern(std::string_view patternText);

/// State of one scan, kept apart from the const engine; reused from block to block.
struct ScanScratch {
  std::vector<uint32_t> stamp;         // per run: == generation when found in this block
  std::vector<std::size_t> first;      // per run: offset of its first occurrence
  std::vector<uint32_t> foundRuns;     // runs found in this block
  std::vector<uint32_t> lazyStamp;     // per first run searched on demand: == generation when asked for
  std::vector<std::size_t> lazyFirst;  // and its first occurrence (SIZE_MAX: none)
  std::vector<uint32_t> lazyAsked;     // the first runs asked for in this block
  std::vector<uint64_t> pairBits;      // room for the pass that finds them
  std::vector<std::pair<std::size_t, std::size_t>> zeroStretches;  // found in this block: from, end
  std::vector<uint32_t> groupStamp;    // per group of runs: == generation when one of them was found
  std::vector<uint32_t> groupLeft;     // and how many of them are still to be found
  std::vector<std::size_t> groupLast;  // when none: the latest first occurrence among them
  uint32_t generation = 0;
};

class ScanEngine {
 public:
  /// The engine of the first `count` records of `table` (all of them when fewer).
  ScanEngine(const std::vector<SignatureRecord>& table, std::size_t count);
  ~ScanEngine();
  ScanEngine(ScanEngine&&) noexcept;
  ScanEngine& operator=(ScanEngine&&) noexcept;

  /// Number of records the engine tests.
  std::size_t RecordCount() const;

  /// The indices of the records that match `block`, ascending: the same list as
  /// MatchingSignatures(table, count, block).
  void Scan(std::string_view block, ScanScratch& scratch, std::vector<std::size_t>& hits) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// For tests: false makes every scan take the portable paths, true (the default) the vector
/// instructions the processor has.
void UseVectorInstructionsInScans(bool use);

}  // namespace quarvel
