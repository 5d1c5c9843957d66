// The scan engine against the reference matcher (MatchingSignatures), which tests every
// record against a block one after the other.
//
// The random comparison runs a bounded number of rounds in the normal test run. For a long
// run set QUARVEL_DIFF_ITERATIONS (rounds, e.g. 200000) and, to repeat a failure, QUARVEL_DIFF_SEED
// (the seed a failure prints):
//   QUARVEL_DIFF_ITERATIONS=200000 build/tests/quarvel_signatures_test --gtest_filter='ScanEngineDifferential.*'
#include "quarvel/signatures/scan_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/signature_test_support.h"

namespace quarvel {
namespace {

using test_support::Hex;
using test_support::Random;
using test_support::RandomBlock;
using test_support::RandomPattern;
using test_support::Table;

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
    ASSERT_EQ(PatternMatches(row.pattern, row.block), row.match) << "the reference disagrees with the row";
    EXPECT_EQ(!EngineHits(table, 1, row.block).empty(), row.match);
  }
}

TEST(ScanEngine, RunsOfEveryLengthAreFoundAtEveryOffset) {
  // Each length chooses another window width and stride; each offset puts the run's first
  // byte at another shift from the sampled positions.
  const std::size_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 10, 11, 18, 19, 34, 64};
  std::string source;
  for (int i = 0; i < 64; ++i) source.push_back(static_cast<char>(0x80 + i * 7 % 61));
  for (std::size_t length : lengths) {
    const std::string run = source.substr(0, length);
    const auto table = Table({Hex(run)});
    for (std::size_t offset = 0; offset < 40; ++offset) {
      SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(offset));
      const std::string padding(offset, '.');
      EXPECT_EQ(EngineHits(table, 1, padding + run).size(), 1u) << "at the block end";
      EXPECT_EQ(EngineHits(table, 1, padding + run + "...").size(), 1u) << "inside";
      EXPECT_TRUE(EngineHits(table, 1, padding + run.substr(0, length - 1)).empty()) << "cut by the end";
    }
  }
}

TEST(ScanEngine, HitsComeInRecordOrderAndDuplicatesHitEach) {
  const auto table = Table({"424242", "41", "??41", "424242", "4341", "41"});
  EXPECT_EQ(EngineHits(table, table.size(), "CABBB"), (std::vector<std::size_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(EngineHits(table, 2, "CABBB"), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(EngineHits(table, 0, "CABBB").empty());
  EXPECT_TRUE(EngineHits(table, table.size(), "").empty());
  EXPECT_EQ(EngineHits(table, 99, "A").size(), 2u);  // never beyond the table
}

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

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(ScanEngineDifferential, RandomTablesAndBlocksGiveTheReferenceHits) {
  const uint64_t rounds = EnvironmentNumber("QUARVEL_DIFF_ITERATIONS", 300);
  const uint64_t firstSeed = EnvironmentNumber("QUARVEL_DIFF_SEED", 1);
  const int alphabets[] = {2, 3, 8, 256};
  for (uint64_t seed = firstSeed; seed < firstSeed + rounds; ++seed) {
    Random r(seed);
    const int alphabet = alphabets[r.Below(4)];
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
        record.PatternText = Hex(run) + record.PatternText.str();
      }
    }
    const std::size_t count = r.Chance(10) ? r.Below(table.size() + 1) : table.size();
    ScanEngine engine(table, count);
    ScanScratch scratch;
    std::vector<std::size_t> hits;
    for (int b = 0; b < 6; ++b) {
      const std::string block = r.Chance(30) ? sample : RandomBlock(r, table, alphabet);
      engine.Scan(block, scratch, hits);
      const std::vector<std::size_t> expected = MatchingSignatures(table, count, block);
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

}  // namespace
}  // namespace quarvel
