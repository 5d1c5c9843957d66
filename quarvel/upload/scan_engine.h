// The fast signature scan: the same hits as testing every record against a block one
// after the other (PatternMatches in scan.h), found in at most two passes over the block.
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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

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

/// Files at least this large are scanned on several threads.
inline constexpr uint64_t kParallelScanBytes = 1024 * 1024;
/// The most threads a scan uses, the caller's included.
inline constexpr unsigned kMaxScanThreads = 8;

/// The threads a scan of `size` bytes uses: 1 below kParallelScanBytes, else the usable
/// processors up to kMaxScanThreads.
unsigned ScanThreadsFor(uint64_t size);

/// Receives the indices of the records that match a block, ascending.
using BlockHits = std::function<void(const std::vector<std::size_t>& hits)>;

/// Bytes that can be read at any offset, by several threads at once.
class PositionedSource {
 public:
  virtual ~PositionedSource() = default;
  /// Reads up to `n` bytes at `offset`: the count (0 at the end), or -1 with the error
  /// number (-1 when there is none) in `error`.
  virtual long ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const = 0;
};

/// The memory of ScanBlocks, kept from one file to the next: fresh buffers for every file
/// would cost more than the scan of a small one.
struct ScanWorkspace {
  struct Block {
    std::size_t filled = 0;  // bytes read into the block
    int error = 0;           // of the read that ended it
    std::vector<std::size_t> hits;
  };
  std::vector<Block> blocks;         // of one batch
  std::vector<std::string> buffers;  // one per thread
  std::vector<ScanScratch> scratch;  // one per thread
};

/// Reads `source` in consecutive blocks of `blockSize` bytes, with the results of ReadBlocks
/// over the same bytes read in order, and tests each block with `engine` on `threads`
/// threads (the caller's included), each thread reading the blocks it tests. `onBlock` gets
/// the hits of every block in block order, on the calling thread, so its output is that of
/// a scan block after block. Returns what ReadBlocks returns; `bytesRead` gets the total.
/// The threads end before it returns.
int ScanBlocks(const ScanEngine& engine, const PositionedSource& source, std::size_t blockSize, unsigned threads,
               ScanWorkspace& workspace, uint64_t& bytesRead, const BlockHits& onBlock);

/// The engine kept in the run state, with the table it was built from and its scratch.
struct ScanEngineHolder;

/// Tests `block` against every record of SignatureTable below SignatureCount through the
/// engine (built from the table on first use and kept in the run state): the same hits,
/// console and log lines as testing each record in turn, and TestsDone and the progress bar
/// advanced as if every record had been tested.
void ScanBlockWithEngine(RunState& state, std::string_view block);

/// Reads `source` in blocks of `blockSize` and scans them on `threads` threads through the
/// run's engine (ScanBlocks): every block gets the hits, lines and progress that
/// ScanBlockWithEngine gives it, in block order. Returns what ReadBlocks returns.
int ScanBlocksInRun(RunState& state, const PositionedSource& source, std::size_t blockSize, unsigned threads,
                    uint64_t& bytesRead);

/// `count` record tests without a hit: TestsDone advanced (16 bits) and the progress bar
/// drawn exactly as `count` calls of ShowProgress would draw it, in far fewer calls.
void CountTests(RunState& state, std::size_t count);

}  // namespace quarvel
