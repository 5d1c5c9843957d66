// The scan engine at work in a run and on several threads: what it shows, logs and hands
// on is what testing record after record and reading block after block give.
#include "quarvel/upload/scan_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "quarvel/signatures/signature_test_support.h"
#include "quarvel/upload/scan.h"
#include "quarvel/upload/signature_test_support.h"

namespace quarvel {
namespace {

using test_support::Hex;
using test_support::Random;
using test_support::RandomBlock;
using test_support::RandomPattern;
using test_support::Table;

// ---------------------------------------------------------------- in the run

// `count` record tests without a hit, one at a time, as MatchSignature counts them.
void CountTestsOneByOne(RunState& state, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    state.TestsDone = (state.TestsDone + 1) & 0xFFFF;
    ShowProgress(state, state.TestsDone, (state.BlockCount * state.SignatureCount) & 0xFFFF);
  }
}

TEST(CountTests, DrawsWhatTestingOneByOneDraws) {
  const struct {
    int32_t done;
    std::size_t count;
    uint8_t blocks;
    uint16_t records;
    int width;
    const char* note;
  } rows[] = {
      {0, 2, 1, 2, 80, "two records: half the bar, then the total draws nothing"},
      {0, 1000, 1, 1000, 80, "a full table in one block"},
      {0, 1000, 3, 1000, 132, "the first of three blocks, wide screen"},
      {1000, 1000, 3, 1000, 80, "the second of three blocks"},
      {0, 7, 1, 7, 80, "a total below 100: percentages jump"},
      {0, 150, 1, 150, 40, "a total between 100 and 200"},
      {65000, 1000, 70, 1000, 80, "TestsDone wraps at 16 bits"},
      {0, 70000, 70, 1000, 80, "more tests than 16 bits hold"},
      {5, 300, 200, 1000, 80, "a total kept to 16 bits (200000 becomes 3392)"},
      {0, 500, 0, 1000, 80, "a total of 0 draws nothing"},
      {100, 0, 1, 1000, 80, "no tests"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    test_support::ScanState one(true, row.width), fast(true, row.width);
    for (RunState* state : {&one.state, &fast.state}) {
      state->TestsDone = row.done;
      state->BlockCount = row.blocks;
      state->SignatureCount = row.records;
    }
    CountTestsOneByOne(one.state, row.count);
    CountTests(fast.state, row.count);
    EXPECT_EQ(fast.console.events(), one.console.events());
    EXPECT_EQ(fast.state.TestsDone, one.state.TestsDone);
    EXPECT_EQ(fast.state.ProgressCells, one.state.ProgressCells);
  }
}

// Two runs over the same blocks, one through the engine and one record by record, show
// and log exactly the same.
TEST(ScanBlockWithEngine, ShowsAndLogsWhatTheRecordTestShowsAndLogs) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random r(seed);
    const bool terminal = seed % 3 != 0;
    test_support::ScanState reference(terminal), engine(terminal);
    const int alphabet = seed % 4 == 0 ? 256 : 4;  // the big table: hits mostly where planted
    const std::string sample = RandomBlock(r, {}, alphabet);
    std::vector<SignatureRecord> table;
    const std::size_t records = seed % 4 == 0 ? 1000 : 1 + r.Below(60);
    for (std::size_t i = 0; i < records; ++i) {
      SignatureRecord record;
      record.PatternText = RandomPattern(r, sample, alphabet);
      record.NameField = (r.Chance(50) ? "VName" : "TName") + std::to_string(i);
      table.push_back(record);
    }
    const auto blockCount = static_cast<uint8_t>(seed % 4 == 0 ? 70 : 1 + r.Below(4));
    for (test_support::ScanState* s : {&reference, &engine}) {
      s->state.CurrentUpload = "C:\\GT\\UPLOAD\\GAME.ZIP";
      s->state.ScannedFileName = "A.EXE";
      s->state.SignatureTable = table;
      s->state.SignatureCount = static_cast<uint16_t>(seed % 5 == 0 ? records / 2 : records);
      s->state.BlockCount = blockCount;
      s->state.TestsDone = 0;
    }
    const std::size_t blocks = blockCount;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::string block = RandomBlock(r, table, alphabet).substr(0, blocks > 4 ? 300 : std::string::npos);
      ScanBlockByRecords(reference.state, block);
      ScanBlock(engine.state, block);
    }
    EXPECT_EQ(engine.console.events(), reference.console.events());
    EXPECT_EQ(engine.ActivityMessages(), reference.ActivityMessages());
    EXPECT_EQ(engine.state.TestsDone, reference.state.TestsDone);
    EXPECT_EQ(engine.state.ProgressCells, reference.state.ProgressCells);
    EXPECT_EQ(engine.state.VirusInFile, reference.state.VirusInFile);
  }
}

// ---------------------------------------------------------------- on several threads

// The same bytes read in order and at any offset, as a disk may give them: reads shorter
// than asked, and every read from `errorAt` on failing with error 5.
class FaultyBytes : public common::ByteSource, public PositionedSource {
 public:
  FaultyBytes(std::string data, std::size_t errorAt, std::size_t longestRead)
      : data_(std::move(data)), errorAt_(errorAt), longestRead_(longestRead) {}
  long Read(char* buf, std::size_t n) override {
    int error = 0;
    const long got = ReadAt(buf, n, position_, error);
    if (got < 0) {
      error_ = error;
      return -1;
    }
    position_ += static_cast<std::size_t>(got);
    return got;
  }
  int LastError() const override { return error_; }
  long ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const override {
    if (offset >= errorAt_) {
      error = 5;
      return -1;
    }
    if (offset >= data_.size()) return 0;
    const std::size_t end = std::min({data_.size(), errorAt_, static_cast<std::size_t>(offset) + std::min(n, longestRead_)});
    data_.copy(buf, end - offset, offset);
    return static_cast<long>(end - offset);
  }

 private:
  std::string data_;
  std::size_t errorAt_;
  std::size_t longestRead_;
  std::size_t position_ = 0;
  int error_ = 0;
};

struct BlockScan {
  std::vector<std::vector<std::size_t>> hits;  // of each block handed on
  int result = 0;
  uint64_t bytesRead = 0;
  bool operator==(const BlockScan&) const = default;
};

// Threads that read their own blocks must hand on exactly the blocks, hits and end that one
// reader going through the file gives: across short reads, a read error anywhere (also at a
// block's edge), files ending inside, at or just after a block, and a workspace kept from
// scans with other block sizes and thread counts.
TEST(ScanBlocks, GivesWhatReadingBlockAfterBlockGives) {
  ScanWorkspace workspace;
  const std::size_t blockSizes[] = {1, 7, 64, 100, 333};
  const unsigned threadCounts[] = {1, 2, 3, 6};
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    Random r(seed);
    const int alphabet = r.Chance(50) ? 4 : 256;
    const std::string sample = RandomBlock(r, {}, alphabet);
    std::vector<SignatureRecord> table;
    for (std::size_t i = 1 + r.Below(30); i > 0; --i) {
      SignatureRecord record;
      record.PatternText = RandomPattern(r, sample, alphabet);
      table.push_back(record);
    }
    std::string data;
    for (std::size_t parts = r.Below(5); parts > 0; --parts) data += RandomBlock(r, table, alphabet).substr(0, 1500);
    const std::size_t blockSize = blockSizes[r.Below(5)];
    if (r.Chance(30)) data.resize((data.size() / blockSize + r.Below(2)) * blockSize, 'x');  // ends at a block's edge
    const unsigned threads = threadCounts[r.Below(4)];
    const std::size_t errorAt = r.Chance(40) ? (r.Chance(50) ? r.Below(data.size() + 1) : r.Below(data.size() / blockSize + 1) * blockSize)
                                             : SIZE_MAX;
    const std::size_t longestRead = r.Chance(50) ? SIZE_MAX : 1 + r.Below(2 * blockSize);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(data.size()) + " bytes in blocks of " +
                 std::to_string(blockSize) + ", " + std::to_string(threads) + " threads, error at " +
                 (errorAt == SIZE_MAX ? std::string("none") : std::to_string(errorAt)));
    const ScanEngine engine(table, table.size());

    BlockScan expected;
    {
      FaultyBytes bytes(data, errorAt, longestRead);
      ScanScratch scratch;
      std::string buffer;
      std::vector<std::size_t> hits;
      expected.result = ReadBlocks(bytes, blockSize, buffer, expected.bytesRead, [&](std::string_view block) {
        engine.Scan(block, scratch, hits);
        expected.hits.push_back(hits);
      });
    }
    BlockScan scanned;
    const FaultyBytes bytes(data, errorAt, longestRead);
    scanned.result = ScanBlocks(engine, bytes, blockSize, threads, workspace, scanned.bytesRead,
                                [&](const std::vector<std::size_t>& hits) { scanned.hits.push_back(hits); });
    ASSERT_EQ(scanned, expected) << "blocks handed on " << scanned.hits.size() << ", expected " << expected.hits.size();
  }
}

// A file large enough for several threads shows and logs what the scan of the same bytes
// block after block shows and logs, hits in many blocks included.
TEST(ScanBlocks, ALargeFileInTheRunShowsAndLogsWhatOneReaderDoes) {
  Random r(7);
  std::vector<SignatureRecord> table;
  std::vector<std::string> planted;
  for (int i = 0; i < 40; ++i) {
    std::string bytes;
    for (int k = 0; k < 12; ++k) bytes.push_back(r.Byte(256));
    planted.push_back(bytes);
    SignatureRecord record;
    record.PatternText = Hex(bytes.substr(0, 5)) + "????" + Hex(bytes.substr(7));
    record.NameField = (i % 3 == 0 ? "TPlanted" : "VPlanted") + std::to_string(i);
    table.push_back(record);
  }
  std::string data;
  while (data.size() < 3 * kParallelScanBytes) data.push_back(r.Byte(256));
  for (int k = 0; k < 60; ++k) {
    const std::string& bytes = planted[r.Below(planted.size())];
    data.replace(r.Below(data.size() - bytes.size()), bytes.size(), bytes);
  }

  test_support::ScanState threaded(false), single(false);
  const std::string path = threaded.temp.path() + "/BIG.EXE";
  std::ofstream(path, std::ios::binary) << data;
  for (test_support::ScanState* s : {&threaded, &single}) {
    s->state.CurrentUpload = "C:\\GT\\UPLOAD\\GAME.ZIP";
    s->state.SignatureTable = table;
    s->state.SignatureCount = static_cast<uint16_t>(table.size());
    s->state.SignaturesLoaded = true;
  }
  EXPECT_FALSE(ScanFile(threaded.state, path));
  FaultyBytes bytes(data, SIZE_MAX, SIZE_MAX);
  EXPECT_FALSE(ScanSource(single.state, bytes, data.size(), path, "BIG.EXE"));
  ASSERT_FALSE(single.LoggedWith("VIRUS").empty());
  EXPECT_EQ(threaded.console.events(), single.console.events());
  EXPECT_EQ(threaded.ActivityMessages(), single.ActivityMessages());
  EXPECT_EQ(threaded.state.FileOutcome, single.state.FileOutcome);
  EXPECT_EQ(threaded.state.TestsDone, single.state.TestsDone);
}

TEST(ScanBlockWithEngine, ATableGrownAfterTheFirstScanIsScannedWhole) {
  test_support::ScanState s;
  s.state.SignatureTable = Table({"4142"});
  s.state.SignatureCount = 1;
  ScanBlock(s.state, "AB CD");
  s.state.SignatureTable.push_back(Table({"4344"})[0]);
  s.state.SignatureCount = 2;
  ScanBlock(s.state, "AB CD");
  EXPECT_EQ(s.LoggedWith("VIRUS").size(), 3u);
}

}  // namespace
}  // namespace quarvel
