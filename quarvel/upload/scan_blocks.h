// The scan engine (quarvel/signatures/scan_engine.h) at work: a file read in blocks and
// tested on several threads with the hits handed on in block order, and the engine of a
// run, built from its table once, whose hits show and log what the record test shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/signatures/scan_engine.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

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

/// Whether the run's engine finds any record of the table in `source` (`size` bytes, read
/// in blocks of `blockSize` as ScanBlocksInRun reads them), asked quietly: no line, no
/// progress, no bit. A read error ends the look at what was read.
bool TableFindsAny(RunState& state, const PositionedSource& source, std::size_t blockSize, uint64_t size);

/// `count` record tests without a hit: TestsDone advanced (16 bits) and the progress bar
/// drawn exactly as `count` calls of ShowProgress would draw it, in far fewer calls.
void CountTests(RunState& state, std::size_t count);

}  // namespace quarvel
