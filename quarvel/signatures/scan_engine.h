// The fast signature scan: the same hits as testing every record against a block one
// after the other (PatternMatches in matcher.h), with work per byte bounded whatever the
// table holds.
//
// The record test looks for the first occurrence of a pattern's first run and tests the
// rest of the pattern there. The engine finds instead, for every pattern, where the whole
// of it (wildcards taken as any byte) first stands in the block; the record matches when
// its first run does not begin anywhere before that place, which a search of the bytes
// before it tells. The two agree: the first run's first occurrence is at or before every
// occurrence of the pattern, and the record test succeeds exactly when the pattern stands
// there. So a table is scanned by a few passes over the block, whatever it holds:
//   - patterns whose first run is one byte: a pass that finds the first occurrence of
//     every such byte (32 positions at a time with AVX2), ended once all are found, each
//     pattern then tested where its byte first occurs;
//   - the others: passes that read a window of 4 or 2 bytes every few positions, each
//     pattern registered under one window of its fixed bytes for every residue of the
//     stride, so that each of its occurrences is met at exactly one sample
//     (scan_sampled_pass.h), or, for a few patterns that no stride above 1 serves, a pass
//     over their first pairs at every position (scan_first_runs.h);
//   - for the patterns found, their first runs below the place found: one search each, or
//     one pass for all when they would add up to more.
// The plan (scan_plan.h) parts the patterns among the passes by a rough cost per byte.
// The engine is built once and is const; a scan keeps its own state in a ScanScratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  ScanScratch();
  ~ScanScratch();
  ScanScratch(ScanScratch&&) noexcept;
  ScanScratch& operator=(ScanScratch&&) noexcept;
  struct State;
  std::unique_ptr<State> state;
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
