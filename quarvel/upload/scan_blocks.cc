#include "quarvel/upload/scan_blocks.h"

#include <algorithm>
#include <atomic>

#include "common/platform/system_info.h"
#include "common/platform/worker_pool.h"
#include "quarvel/upload/scan.h"

namespace quarvel {

// ---------------------------------------------------------------- in the run

struct ScanEngineHolder {
  ScanEngineHolder(const std::vector<SignatureRecord>& table, std::size_t count)
      : engine(table, count), tableData(table.data()), tableSize(table.size()), count(count) {}
  bool BuiltFrom(const std::vector<SignatureRecord>& table, std::size_t n) const {
    return tableData == table.data() && tableSize == table.size() && count == n;
  }
  ScanEngine engine;
  const SignatureRecord* tableData;
  std::size_t tableSize;
  std::size_t count;
  ScanScratch scratch;
  std::vector<std::size_t> hits;
  ScanWorkspace workspace;
};

void CountTests(RunState& state, std::size_t count) {
  const int32_t total = (state.BlockCount * state.SignatureCount) & 0xFFFF;
  while (count > 0) {
    // The values TestsDone takes next, up to the wrap of its 16 bits.
    const int32_t from = (state.TestsDone + 1) & 0xFFFF;
    const int32_t span = static_cast<int32_t>(std::min<std::size_t>(count, std::size_t{0x10000} - from));
    const int32_t to = from + span - 1;
    // ShowProgress draws only for values below the total, and only when the percentage
    // (and so the cell count) changes: one call for the first value of each percentage.
    const int32_t last = std::min(to, total - 1);
    if (from <= last) {
      if (last - from < 200) {
        for (int32_t v = from; v <= last; ++v) ShowProgress(state, v, total);
      } else {  // total > 200: the percentage grows by at most 1 from one value to the next
        const int64_t firstPercent = int64_t{from} * 100 / total;
        const int64_t lastPercent = int64_t{last} * 100 / total;
        for (int64_t percent = firstPercent; percent <= lastPercent; ++percent) {
          const int64_t v = std::max<int64_t>(from, (percent * total + 99) / 100);
          ShowProgress(state, static_cast<int32_t>(v), total);
        }
      }
    }
    state.TestsDone = to & 0xFFFF;
    count -= static_cast<std::size_t>(span);
  }
}

namespace {

ScanEngineHolder& RunEngine(RunState& state) {
  const std::size_t count = std::min<std::size_t>(state.SignatureCount, state.SignatureTable.size());
  if (!state.ScanEngine || !state.ScanEngine->BuiltFrom(state.SignatureTable, count)) {
    state.ScanEngine = {new ScanEngineHolder(state.SignatureTable, count), [](ScanEngineHolder* holder) { delete holder; }};
  }
  return *state.ScanEngine;
}

void ReportBlockHits(RunState& state, const std::vector<std::size_t>& hits) {
  const std::size_t count = std::min<std::size_t>(state.SignatureCount, state.SignatureTable.size());
  std::size_t tested = 0;
  for (std::size_t record : hits) {
    CountTests(state, record - tested);
    ReportSignatureHit(state, state.SignatureTable[record]);
    CountTests(state, 1);
    tested = record + 1;
  }
  CountTests(state, count - tested);
}

}  // namespace

void ScanBlockWithEngine(RunState& state, std::string_view block) {
  ScanEngineHolder& holder = RunEngine(state);
  holder.engine.Scan(block, holder.scratch, holder.hits);
  ReportBlockHits(state, holder.hits);
}

int ScanBlocksInRun(RunState& state, const PositionedSource& source, std::size_t blockSize, unsigned threads,
                    uint64_t& bytesRead) {
  ScanEngineHolder& holder = RunEngine(state);
  return ScanBlocks(holder.engine, source, blockSize, threads, holder.workspace, bytesRead,
                    [&state](const std::vector<std::size_t>& hits) { ReportBlockHits(state, hits); });
}

bool TableFindsAny(RunState& state, const PositionedSource& source, std::size_t blockSize, uint64_t size) {
  ScanEngineHolder& holder = RunEngine(state);
  bool found = false;
  uint64_t bytesRead = 0;
  ScanBlocks(holder.engine, source, blockSize, ScanThreadsFor(size), holder.workspace, bytesRead,
             [&found](const std::vector<std::size_t>& hits) { found = found || !hits.empty(); });
  return found;
}

// ---------------------------------------------------------------- on several threads

unsigned ScanThreadsFor(uint64_t size) {
  if (size < kParallelScanBytes) return 1;
  return std::clamp(common::UsableProcessors(), 1u, kMaxScanThreads);
}

namespace {

// Fills `data` with up to `blockSize` bytes of `source` from `offset`, as FillBlock does.
int FillBlockAt(const PositionedSource& source, char* data, std::size_t blockSize, uint64_t offset,
                std::size_t& filled) {
  filled = 0;
  while (filled < blockSize) {
    int error = 0;
    const long got = source.ReadAt(data + filled, blockSize - filled, offset + filled, error);
    if (got < 0) return error != 0 ? error : -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace

int ScanBlocks(const ScanEngine& engine, const PositionedSource& source, std::size_t blockSize, unsigned threads,
               ScanWorkspace& workspace, uint64_t& bytesRead, const BlockHits& onBlock) {
  bytesRead = 0;
  threads = std::max(threads, 1u);
  common::WorkerPool pool(threads - 1);
  if (workspace.scratch.size() < threads) workspace.scratch.resize(threads);
  if (workspace.buffers.size() < threads) workspace.buffers.resize(threads);
  for (std::string& buffer : workspace.buffers) buffer.resize(blockSize);
  // Enough blocks per batch that every thread gets several, so that none waits long for
  // the slowest block.
  workspace.blocks.resize(std::size_t{16} * threads);
  for (uint64_t first = 0;; first += workspace.blocks.size()) {
    // The first block of the batch known to end the source: blocks after it are not read.
    std::atomic<std::size_t> end{SIZE_MAX};
    pool.Start(workspace.blocks.size(), [&, first](std::size_t index, unsigned runner) {
      ScanWorkspace::Block& block = workspace.blocks[index];
      if (index > end.load(std::memory_order_relaxed)) {
        block = ScanWorkspace::Block{};
        return;
      }
      char* data = workspace.buffers[runner].data();
      block.error = FillBlockAt(source, data, blockSize, (first + index) * blockSize, block.filled);
      if (block.error != 0 || block.filled < blockSize) {
        std::size_t known = end.load(std::memory_order_relaxed);
        while (index < known && !end.compare_exchange_weak(known, index, std::memory_order_relaxed)) {
        }
      }
      block.hits.clear();
      if (block.filled > 0) engine.Scan(std::string_view(data, block.filled), workspace.scratch[runner], block.hits);
    });
    pool.Finish();
    // In order, the blocks up to the one a sequential read would have ended with.
    for (const ScanWorkspace::Block& block : workspace.blocks) {
      bytesRead += block.filled;
      if (block.filled > 0) onBlock(block.hits);
      if (block.error != 0 || block.filled < blockSize) return block.error;
    }
  }
}

}  // namespace quarvel
