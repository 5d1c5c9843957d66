// The fast signature scan: the same hits as testing every record against a block one
// after the other (PatternMatches in matcher.h), found in at most two passes over the block.
//
// A record's pattern is compiled once into its first literal run and the checks that must
// then hold at fixed distances from that run's first occurrence, exactly as the record test
// walks the pattern. Each record is anchored on its longest literal run: where that run
// does not occur at all, the record cannot match. Only when its anchor occurs is the first
// run's first occurrence taken (the engine's own when the anchor is the first run, else a
// plain search) and the record verified there as the record test would.
//
// The engine keeps every distinct anchor once:
//   - anchors of one byte: one pass with a table of the 256 values, ended once all are found;
//   - longer anchors: one pass that reads a window only every s positions (s at most 16).
//     Anchors of at least s + 3 bytes are read through windows of 4 bytes, hashed into a
//     table of bits; shorter ones through windows of 2 bytes, looked up directly in a table
//     of 65536 bits. s is the shortest anchor's length less 3 when all have 4 bytes or more
//     (then only windows of 4 are read), else that length less 1. Every occurrence of an
//     anchor then holds exactly one sampled window, at a known shift, so each anchor is
//     registered under its s windows of shift 0..s-1.
// Samples are taken in block order and every occurrence is seen once, so the earliest
// verified candidate of an anchor is its first occurrence. The engine is built once and is
// const; a scan keeps its own state in a ScanScratch.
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
  std::vector<uint32_t> stamp;       // per run: == generation when found in this block
  std::vector<std::size_t> first;    // per run: offset of its first occurrence
  std::vector<uint32_t> foundRuns;   // runs found in this block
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

}  // namespace quarvel
