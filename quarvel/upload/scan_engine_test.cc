// The scan engine against the reference matcher (MatchingSignatures), which tests every
// record against a block one after the other.
//
// The random comparison runs a bounded number of rounds in the normal test run. For a long
// run set QUARVEL_DIFF_ITERATIONS (rounds, e.g. 200000) and, to repeat a failure, QUARVEL_DIFF_SEED
// (the seed a failure prints):
//   QUARVEL_DIFF_ITERATIONS=200000 build/tests/upload_test --gtest_filter='ScanEngineDifferential.*'
#include "quarvel/upload/scan_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/text/dos_lines.h"
#include "quarvel/upload/scan.h"
#include "quarvel/upload/signature_test_support.h"
#include "quarvel/upload/signatures.h"

namespace quarvel {
namespace {

// Writes two digits for each byte, the high four bits first: 0x5A gives "5A", or "5a" with
// `lower`. Random patterns use both cases, so the pattern reader is tested on either.
std::string Hex(std::string_view bytes, bool lower = false) {
  static const char* upperDigits = "0123456789ABCDEF";
  static const char* lowerDigits = "0123456789abcdef";
  const char* digits = lower ? lowerDigits : upperDigits;
  std::string text;
  // The loop variable is unsigned because a plain char may be negative from 0x80 up, and `c >> 4`
  // would then index in front of the digit table.
  for (unsigned char c : bytes) {
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
  }
  return text;
}

// Turns pattern texts into records in the same order, so a hit index in a test is the position of
// the pattern in the list. The records share one name; tests that need to tell names apart build
// their own records.
std::vector<SignatureRecord> Table(const std::vector<std::string>& patterns) {
  std::vector<SignatureRecord> table;
  for (const std::string& p : patterns) {
    SignatureRecord r;
    r.PatternText = p;
    r.NameField = "VTest";
    table.push_back(r);
  }
  return table;
}

// Builds a new engine and scratch for each call, so nothing carries over from an earlier block.
// The result holds record indexes counted from 0. Reuse of one engine and scratch is tested
// separately.
std::vector<std::size_t> EngineHits(const std::vector<SignatureRecord>& table, std::size_t count,
                                    std::string_view block) {
  ScanEngine engine(table, count);
  ScanScratch scratch;
  std::vector<std::size_t> hits;
  engine.Scan(block, scratch, hits);
  return hits;
}

// ---------------------------------------------------------------- crafted cases

TEST(ScanEngine, CraftedPatternsAgainstCraftedBlocks) {
  const std::string run19 = "ABCDEFGHIJKLMNOPQRS";  // long enough for the widest stride
  const struct {
    std::string pattern;
    std::string block;
    bool match;
    const char* note;
  } rows[] = {
      {"4D5A????5045", std::string("\x4D\x5A\x01\x02\x50\x45", 6), true, "4D 5A ?? ?? 50 45"},
      {"4D5A????5045", std::string("\x4D\x5A\0\0\0\0\x4D\x5A\x01\x02\x50\x45", 12), false,
       "only the first 4D 5A is tried"},
      {Hex(std::string(20, 'A')) + "??42", std::string(25, 'A') + "B", false,
       "a run that repeats: its first occurrence is at 0, not where the tail would fit"},
      {Hex(std::string(20, 'A')) + "??41", std::string(23, 'A'), true, "a run that repeats, tail fits"},
      {Hex(run19), "xx" + run19, true, "long run after the block start"},
      {Hex(run19), run19.substr(0, 18), false, "control: block one byte short"},
      {Hex(run19), "x" + run19.substr(0, 18), false, "control: run cut by the block end"},
      {Hex(run19) + "??", run19, false, "a trailing wildcard needs its byte inside the block"},
      {Hex(run19) + "??", run19 + "z", true, "trailing wildcard inside the block"},
      {"41", "zzzA", true, "one-byte run"},
      {"41??43", "AxBAxC", false, "one-byte run: only its first occurrence"},
      {"4142", "zzzAB", true, "two-byte run at the end"},
      {"414", "A\x04", true, "odd last character is one hex digit"},
      {"??41", "AAAA", false, "a leading wildcard leaves no first run"},
      {"", "AAAA", false, "empty pattern"},
      {"ZZ41", "A", true, "an invalid pair gives nothing"},
      {"4?41", "AA", false, "a group holding a ? ends the first run before it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.note) + ": " + row.pattern);
    const auto table = Table({row.pattern});
    // The reference is asked first and ends the test if it disagrees, so a wrong row is not
    // mistaken for an engine error.
    ASSERT_EQ(PatternMatches(row.pattern, row.block), row.match) << "the reference disagrees with the row";
    EXPECT_EQ(!EngineHits(table, 1, row.block).empty(), row.match);
  }
}

TEST(ScanEngine, RunsOfEveryLengthAreFoundAtEveryOffset) {
  // Each length chooses another window width and stride; each offset puts the run's first
  // byte at another shift from the sampled positions.
  const std::size_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 10, 11, 18, 19, 34, 64};
  std::string source;
  // The values `i * 7 % 61` are distinct for i from 0 to 60, and the last three repeat the first
  // three. The bytes run from 0x80 to 0xBC, so the '.' used as padding (0x2E) can never be taken
  // for a part of the run.
  for (int i = 0; i < 64; ++i) source.push_back(static_cast<char>(0x80 + i * 7 % 61));
  for (std::size_t length : lengths) {
    const std::string run = source.substr(0, length);
    const auto table = Table({Hex(run)});
    // For one length the table stays the same while the run moves through 40 positions. The three
    // blocks put it at the very end, in front of further bytes, and one byte short, where a search
    // reading past the block would show up as a false hit.
    for (std::size_t offset = 0; offset < 40; ++offset) {
      SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(offset));
      const std::string padding(offset, '.');
      EXPECT_EQ(EngineHits(table, 1, padding + run).size(), 1u) << "at the block end";
      EXPECT_EQ(EngineHits(table, 1, padding + run + "...").size(), 1u) << "inside";
      EXPECT_TRUE(EngineHits(table, 1, padding + run.substr(0, length - 1)).empty()) << "cut by the end";
    }
  }
}

// In "CABBB" the text BBB hits records 0 and 3, A hits 1 and 5, and CA hits 4. Record 2 starts
// with a wildcard and never hits. CA stands before BBB in the block, yet 4 comes after 0: the
// order is that of the table, not of the positions.
TEST(ScanEngine, HitsComeInRecordOrderAndDuplicatesHitEach) {
  const auto table = Table({"424242", "41", "??41", "424242", "4341", "41"});
  EXPECT_EQ(EngineHits(table, table.size(), "CABBB"), (std::vector<std::size_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(EngineHits(table, 2, "CABBB"), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(EngineHits(table, 0, "CABBB").empty());
  EXPECT_TRUE(EngineHits(table, table.size(), "").empty());
  // A count of 99 is cut to the six records of the table, of which the two with pattern 41 hit.
  EXPECT_EQ(EngineHits(table, 99, "A").size(), 2u);  // never beyond the table
}

// The same `hits` vector goes into three scans without being cleared here, so Scan has to replace
// its content. If it appended, the second block would still show 0 and 1.
TEST(ScanEngine, OneScratchServesBlockAfterBlock) {
  const auto table = Table({"41424344454647", "58"});
  ScanEngine engine(table, table.size());
  ScanScratch scratch;
  std::vector<std::size_t> hits;
  engine.Scan("..ABCDEFG..X", scratch, hits);
  EXPECT_EQ(hits, (std::vector<std::size_t>{0, 1}));
  engine.Scan("nothing", scratch, hits);
  EXPECT_TRUE(hits.empty()) << "what the last block found is forgotten";
  engine.Scan("X", scratch, hits);
  EXPECT_EQ(hits, (std::vector<std::size_t>{1}));
}

// ---------------------------------------------------------------- random comparison

class Random {
 public:
  // The seed fixes the whole sequence of draws. Adding, removing or reordering a draw anywhere
  // changes everything generated after it, so a seed noted earlier then stands for another case.
  explicit Random(uint64_t seed) : gen_(seed) {}
  // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, because `n - 1` would wrap to the
  // largest size_t. The standard does not fix how uniform_int_distribution maps generator values,
  // so a seed repeats a case only with the same standard library.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(gen_); }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  // Below 256 the bytes are letters from 'A' on: an alphabet of 2 gives A and B. Such blocks are
  // full of repeats and near matches, which is where a first occurrence and a later one are easily
  // confused.
  char Byte(int alphabet) { return static_cast<char>(alphabet >= 256 ? Below(256) : 0x41 + Below(alphabet)); }

 private:
  std::mt19937_64 gen_;
};

// A pattern text: mostly hex pairs cut from `data` (so it often occurs), with wildcards,
// odd lengths, invalid pairs, single "?" and changed bytes thrown in.
std::string RandomPattern(Random& r, const std::string& data, int alphabet) {
  std::string bytes;
  // 1 to 64 bytes in 30 percent of the cases, otherwise 1 to 24. It is never 0, which the
  // `pop_back` further down relies on.
  const std::size_t length = 1 + (r.Chance(30) ? r.Below(64) : r.Below(24));
  if (!data.empty() && r.Chance(75)) {
    const std::size_t from = r.Below(data.size());
    // `from` lies inside the data, so at least one byte comes back; near the end of the data there
    // may be fewer than `length`.
    bytes = data.substr(from, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(r.Byte(alphabet));
  }
  if (r.Chance(20) && !bytes.empty()) bytes[r.Below(bytes.size())] = r.Byte(alphabet);  // a tail that fails
  std::string pattern;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t roll = r.Below(100);
    if (roll < 8) {
      pattern += "??";
    } else if (roll < 10) {
      pattern += "????";
    } else if (roll < 11) {
      pattern += "ZZ";
    } else if (roll < 12) {
      pattern += "?";  // breaks the grid of pairs
    } else {
      pattern += Hex(bytes.substr(i, 1), r.Chance(10));
    }
  }
  if (r.Chance(5)) pattern = "??" + pattern;
  if (r.Chance(8)) pattern += "??";
  // This must come before the `clear` below: each byte has added at least one character, so the
  // text is not empty here, and `pop_back` on an empty string is undefined.
  if (r.Chance(8)) pattern.pop_back();  // odd length
  if (r.Chance(2)) pattern.clear();
  // Wildcards can make the text longer than its bytes need, so it is cut to 128 characters, which
  // is 64 pairs.
  return pattern.substr(0, 128);
}

// A block: random bytes of a small or full alphabet, with the bytes of some records planted
// (their wildcards filled at random), at the start, the end or anywhere.
std::string RandomBlock(Random& r, const std::vector<SignatureRecord>& table, int alphabet) {
  // 5 percent of the blocks have the full read buffer size. The others stay below 200 or below
  // 3000 bytes, and 0 is possible, so empty blocks are tested too.
  std::size_t size = r.Chance(5) ? kReadBufferSize : r.Below(r.Chance(50) ? 200 : 3000);
  std::string block;
  const char fill = r.Byte(alphabet);
  for (std::size_t i = 0; i < size; ++i) block.push_back(r.Chance(3) ? fill : r.Byte(alphabet));
  const std::size_t plants = table.empty() ? 0 : r.Below(6);
  for (std::size_t k = 0; k < plants && !block.empty(); ++k) {
    const std::string& pattern = table[r.Below(table.size())].PatternText;
    std::string bytes;
    // Steps through the pattern pair by pair; an odd last character is left out. A pair without
    // literal bytes is planted as one random byte. A plant need not produce a hit, so tests
    // compare with the reference instead of counting plants.
    for (std::size_t i = 0; i + 1 < pattern.size(); i += 2) {
      const std::string pair = pattern.substr(i, 2);
      const std::string literal = LiteralBytes(pair);
      bytes += literal.empty() ? std::string(1, r.Byte(alphabet)) : literal;
    }
    // Bytes longer than the block are skipped, because the subtractions below would wrap around.
    if (bytes.size() > block.size()) continue;
    const std::size_t roll = r.Below(3);
    // One third each at the start, flush with the end, and anywhere. The `+ 1` includes the last
    // fitting place: 4 bytes in a block of 10 may start at 0 to 6. The replacement has the same
    // length, so the block keeps its size, though a later plant may overwrite an earlier one.
    const std::size_t at = roll == 0 ? 0 : roll == 1 ? block.size() - bytes.size() : r.Below(block.size() - bytes.size() + 1);
    block.replace(at, bytes.size(), bytes);
  }
  return block;
}

// A variable that is unset or empty gives the fallback. Text without a leading number gives 0,
// because that is what `strtoull` returns.
uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(ScanEngineDifferential, RandomTablesAndBlocksGiveTheReferenceHits) {
  const uint64_t rounds = EnvironmentNumber("QUARVEL_DIFF_ITERATIONS", 300);
  const uint64_t firstSeed = EnvironmentNumber("QUARVEL_DIFF_SEED", 1);
  const int alphabets[] = {2, 3, 8, 256};
  // Each round starts its own generator from its own seed and needs nothing from the rounds before
  // it. A failure at seed 217 is therefore repeated with that seed and a single round.
  for (uint64_t seed = firstSeed; seed < firstSeed + rounds; ++seed) {
    Random r(seed);
    const int alphabet = alphabets[r.Below(4)];
    // The sample is made with an empty table, so nothing is planted in it. Patterns are cut from
    // it later, and 30 percent of the scanned blocks are the sample itself, which makes long
    // matches common even with 256 byte values.
    const std::string sample = RandomBlock(r, {}, alphabet);
    std::vector<SignatureRecord> table;
    const std::size_t records = 1 + r.Below(r.Chance(20) ? 400 : 40);
    for (std::size_t i = 0; i < records; ++i) {
      if (!table.empty() && r.Chance(5)) {
        table.push_back(table[r.Below(table.size())]);  // a duplicate record
        continue;
      }
      SignatureRecord record;
      record.PatternText = RandomPattern(r, sample, alphabet);
      table.push_back(record);
    }
    if (r.Chance(25)) {
      // Every record gets a first run of 4 to 23 bytes: only windows of 4 bytes, wider strides.
      for (SignatureRecord& record : table) {
        std::string run;
        for (std::size_t k = 4 + r.Below(20); k > 0; --k) run.push_back(r.Byte(alphabet));
        if (!sample.empty() && r.Chance(70)) run = sample.substr(r.Below(sample.size()), run.size());
        // The run goes in front of the old pattern. If that pattern starts with hex pairs, they
        // lengthen the first run further.
        record.PatternText = Hex(run) + record.PatternText.str();
      }
    }
    // In one case of ten only the first `count` records take part, possibly none. The engine and
    // the reference get the same count, so a hit from a record behind it shows as a difference.
    const std::size_t count = r.Chance(10) ? r.Below(table.size() + 1) : table.size();
    // One engine and one scratch serve all six blocks of a round, so something left over from one
    // block would disturb the next.
    ScanEngine engine(table, count);
    ScanScratch scratch;
    std::vector<std::size_t> hits;
    for (int b = 0; b < 6; ++b) {
      const std::string block = r.Chance(30) ? sample : RandomBlock(r, table, alphabet);
      engine.Scan(block, scratch, hits);
      const std::vector<std::size_t> expected = MatchingSignatures(table, count, block);
      // The vectors are compared as a whole, so a wrong order or a repeated index fails as well as
      // a missing hit.
      if (hits != expected) {
        std::string patterns;
        for (std::size_t i = 0; i < count; ++i) patterns += " [" + std::to_string(i) + "]" + table[i].PatternText.str();
        FAIL() << "seed " << seed << " block " << b << " (" << block.size() << " bytes, hex " << Hex(block.substr(0, 400))
               << ")\nrecords:" << patterns << "\nengine hits " << ::testing::PrintToString(hits) << ", reference "
               << ::testing::PrintToString(expected);
      }
    }
  }
}

// ---------------------------------------------------------------- in the run

// `count` record tests without a hit, one at a time, as MatchSignature counts them.
void CountTestsOneByOne(RunState& state, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The counter wraps at 16 bits, so 65535 is followed by 0. It is raised before the bar is
    // drawn, so the first test already shows as 1.
    state.TestsDone = (state.TestsDone + 1) & 0xFFFF;
    // The total is cut to 16 bits as well: 200 blocks of 1000 records are 200000, which leaves
    // 3392.
    ShowProgress(state, state.TestsDone, (state.BlockCount * state.SignatureCount) & 0xFFFF);
  }
}

// `CountTests` adds many tests in one call and must leave the same console events, counter and bar
// as the loop above. In the wrapping row 65000 + 1000 ends at 464, while the total of 70000 is
// kept as 4464.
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
    testing::ScanState one(true, row.width), fast(true, row.width);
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
    // Seeds 3, 6, 9 and 12 run without a terminal, the others with one.
    const bool terminal = seed % 3 != 0;
    testing::ScanState reference(terminal), engine(terminal);
    const int alphabet = seed % 4 == 0 ? 256 : 4;  // the big table: hits mostly where planted
    const std::string sample = RandomBlock(r, {}, alphabet);
    std::vector<SignatureRecord> table;
    // Every fourth seed takes 1000 records and, below, 70 blocks. That makes 70000 tests, more
    // than the 16-bit counter holds, so the wrap is passed in a whole run too.
    const std::size_t records = seed % 4 == 0 ? 1000 : 1 + r.Below(60);
    for (std::size_t i = 0; i < records; ++i) {
      SignatureRecord record;
      record.PatternText = RandomPattern(r, sample, alphabet);
      record.NameField = (r.Chance(50) ? "VName" : "TName") + std::to_string(i);
      table.push_back(record);
    }
    const auto blockCount = static_cast<uint8_t>(seed % 4 == 0 ? 70 : 1 + r.Below(4));
    for (testing::ScanState* s : {&reference, &engine}) {
      s->state.CurrentUpload = "C:\\GT\\UPLOAD\\GAME.ZIP";
      s->state.ScannedFileName = "A.EXE";
      s->state.SignatureTable = table;
      // Seeds 5 and 10 announce only half of the table. The records behind the count must then
      // neither hit nor be counted.
      s->state.SignatureCount = static_cast<uint16_t>(seed % 5 == 0 ? records / 2 : records);
      s->state.BlockCount = blockCount;
      s->state.TestsDone = 0;
    }
    const std::size_t blocks = blockCount;
    for (std::size_t b = 0; b < blocks; ++b) {
      // With 70 blocks each is cut to 300 bytes to keep the record-by-record run short. Both
      // states get the same block in the same turn.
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
  // Reads through `ReadAt` at a position of its own, so the sequential and the positioned reader
  // see the same bytes and the same error. After a failure the position stays and the code is kept
  // for `LastError`.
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
  // Changes nothing in the object and returns the error through the parameter, so several threads
  // can read from one source at once.
  long ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const override {
    // Tested before the end of the data, so an error placed exactly at the end is reported as an
    // error and not as the end of the file.
    if (offset >= errorAt_) {
      error = 5;
      return -1;
    }
    if (offset >= data_.size()) return 0;
    // A read stops at the nearest limit. With 100 bytes, an error at 50 and 64 bytes asked for at
    // 40, it gives the 10 bytes up to 50, and the next read fails. `n` is limited by
    // `longestRead_` before the offset is added, so SIZE_MAX cannot overflow the sum.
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
  // The defaulted comparison covers every field, so a field added later is compared without a
  // change here.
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
    // For 250 bytes in blocks of 100 this gives 200 or 300, the added bytes being 'x'. The file
    // then ends exactly at an edge, where a reader must not hand on an extra empty block.
    if (r.Chance(30)) data.resize((data.size() / blockSize + r.Below(2)) * blockSize, 'x');  // ends at a block's edge
    const unsigned threads = threadCounts[r.Below(4)];
    // Half of the errors fall anywhere from 0 to the data size, the other half on a multiple of
    // the block size. SIZE_MAX stands for no error.
    const std::size_t errorAt = r.Chance(40) ? (r.Chance(50) ? r.Below(data.size() + 1) : r.Below(data.size() / blockSize + 1) * blockSize)
                                             : SIZE_MAX;
    const std::size_t longestRead = r.Chance(50) ? SIZE_MAX : 1 + r.Below(2 * blockSize);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(data.size()) + " bytes in blocks of " +
                 std::to_string(blockSize) + ", " + std::to_string(threads) + " threads, error at " +
                 (errorAt == SIZE_MAX ? std::string("none") : std::to_string(errorAt)));
    // The engine is const and shared by both scans; what a scan changes is in the scratch or the
    // workspace.
    const ScanEngine engine(table, table.size());

    BlockScan expected;
    {
      FaultyBytes bytes(data, errorAt, longestRead);
      ScanScratch scratch;
      std::string buffer;
      std::vector<std::size_t> hits;
      expected.result = ReadBlocks(bytes, blockSize, buffer, expected.bytesRead, [&](std::string_view block) {
        engine.Scan(block, scratch, hits);
        // The vector is copied because the next block's scan overwrites it. The list thus keeps
        // one entry per block in file order, empty ones included.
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
    // Bytes 0 to 4 and 7 to 11 are written out, and two wildcards stand for bytes 5 and 6, which
    // together cover the 12 planted bytes.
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

  testing::ScanState threaded(false), single(false);
  const std::string path = threaded.temp.path() + "/BIG.EXE";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // `ScanFile` opens it.
  std::ofstream(path, std::ios::binary) << data;
  for (testing::ScanState* s : {&threaded, &single}) {
    s->state.CurrentUpload = "C:\\GT\\UPLOAD\\GAME.ZIP";
    s->state.SignatureTable = table;
    s->state.SignatureCount = static_cast<uint16_t>(table.size());
    s->state.SignaturesLoaded = true;
  }
  ScanFile(threaded.state, path);
  FaultyBytes bytes(data, SIZE_MAX, SIZE_MAX);
  ScanSource(single.state, bytes, data.size(), path, "BIG.EXE");
  // Without a hit the comparisons below could pass on two empty logs, so the test first makes sure
  // that something was found.
  ASSERT_FALSE(single.LoggedWith("VIRUS").empty());
  EXPECT_EQ(threaded.console.events(), single.console.events());
  EXPECT_EQ(threaded.ActivityMessages(), single.ActivityMessages());
  EXPECT_EQ(threaded.state.FileOutcome, single.state.FileOutcome);
  EXPECT_EQ(threaded.state.TestsDone, single.state.TestsDone);
}

// The first scan logs AB. The second has to log AB and CD, which makes three lines. An engine kept
// from the one-record table would miss CD and leave two.
TEST(ScanBlockWithEngine, ATableGrownAfterTheFirstScanIsScannedWhole) {
  testing::ScanState s;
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
