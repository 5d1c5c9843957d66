// The scan engine against the reference matcher (MatchingSignatures), which tests every
// record against a block one after the other.
//
// The random comparison runs a bounded number of rounds in the normal test run. For a long
// run set QUARVEL_DIFF_ITERATIONS (rounds, e.g. 200000) and, to repeat a failure, QUARVEL_DIFF_SEED
// (the seed a failure prints):
//   QUARVEL_DIFF_ITERATIONS=200000 build/tests/quarvel_signatures_test --gtest_filter='ScanEngineDifferential.*'
#include "quarvel/signatures/scan_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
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

// Short runs go to passes that test many positions at once; a run must be found wherever it
// stands in a block, at the block's start, across the passes' steps and in the positions
// left over at its end, with the vector instructions and without. The passes read ahead of
// and behind their samples: each block is the whole of a heap allocation of its size, so
// that a build with AddressSanitizer stops at a byte read outside it.
TEST(ScanEngine, ShortRecordsAreFoundAtEveryPositionOfALongBlock) {
  std::vector<std::string> pairs;  // 40 runs of two bytes: the sweep of pairs
  for (int i = 0; i < 40; ++i)
    pairs.push_back(Hex(std::string{static_cast<char>(0x80 + i), static_cast<char>(0xC0 + i % 7)}));
  std::vector<std::string> triples;  // 120 runs of three bytes: the sweep of 3 bytes
  for (int i = 0; i < 120; ++i)
    triples.push_back(Hex(std::string{static_cast<char>(0x80 + i), static_cast<char>(0x40 + i * 37 % 64),
                                      static_cast<char>(0x30 + i % 11)}));
  // `count` runs of `length` bytes: more runs of 3 bytes than a sweep takes go to the pass of
  // 2-byte windows, longer runs to it or to the pass of 4-byte windows.
  auto runOf = [](std::size_t length, int i) {
    std::string run;
    for (std::size_t k = 0; k < length; ++k)
      run.push_back(static_cast<char>(0x80 + (i * 13 + static_cast<int>(k) * 7) % 113));
    return run;
  };
  auto runsOf = [&](std::size_t length, int count) {
    std::vector<std::string> runs;
    for (int i = 0; i < count; ++i) runs.push_back(Hex(runOf(length, i)));
    return runs;
  };
  // `count` runs of `length` bytes whose first `zeros` are zero bytes.
  auto withZeros = [&](std::size_t zeros, std::size_t length, int count) {
    std::vector<std::string> runs;
    for (int i = 0; i < count; ++i) runs.push_back(Hex(std::string(zeros, '\0') + runOf(length - zeros, i)));
    return runs;
  };
  std::vector<std::string> anchoredOnAByte;  // a byte, a gap, two bytes
  for (int i = 0; i < 20; ++i) anchoredOnAByte.push_back(Hex(std::string(1, static_cast<char>(0x90 + i))) + "??" +
                                                         Hex(std::string{static_cast<char>(0xA0 + i), '\x7F'}));
  const struct {
    const char* note;
    std::vector<std::string> patterns;
    std::string planted;  // the bytes of a pattern of the table
    char filler = '.';
  } rows[] = {
      {"runs of two bytes", pairs, "\xA7\xC4"},
      {"runs of three bytes", triples, "\xF7\x73\x39"},
      {"a pair that ends a stretch of zero bytes", [&] {
         std::vector<std::string> withZero = pairs;
         withZero.push_back("00C4");
         return withZero;
       }(), std::string("\0\xC4", 2), '\0'},
      {"a byte, a gap, a pair", anchoredOnAByte, std::string("\xA3\x01\xB3\x7F")},
      {"pairs beside records of a byte", [&] {
         std::vector<std::string> both = pairs;
         both.insert(both.end(), anchoredOnAByte.begin(), anchoredOnAByte.end());
         return both;
       }(), std::string("\xA3\x01\xB3\x7F")},
      {"runs of three bytes, too many for a sweep", runsOf(3, 200), runOf(3, 198)},
      {"runs of five bytes", runsOf(5, 200), runOf(5, 198)},
      {"runs of twelve bytes", runsOf(12, 200), runOf(12, 198)},
      // In zero bytes, which every pass passes over up to their end when no window or run
      // of its is zero: a run must still be found right after a stretch and right before one.
      {"runs of two bytes among zero bytes", pairs, "\xA7\xC4", '\0'},
      {"runs of three bytes among zero bytes", triples, "\xF7\x73\x39", '\0'},
      {"a byte, a gap, a pair among zero bytes", anchoredOnAByte, std::string("\xA3\x01\xB3\x7F"), '\0'},
      {"runs of three bytes, too many for a sweep, among zero bytes", runsOf(3, 200), runOf(3, 198), '\0'},
      {"runs of five bytes among zero bytes", runsOf(5, 200), runOf(5, 198), '\0'},
      {"runs of twelve bytes among zero bytes", runsOf(12, 200), runOf(12, 198), '\0'},
      // Runs that begin with zero bytes: a window of theirs begins inside the stretch before.
      {"runs of four bytes that begin with a zero byte, among zero bytes", withZeros(1, 4, 200),
       std::string(1, '\0') + runOf(3, 198), '\0'},
      {"runs of twelve bytes that begin with three zero bytes, among zero bytes", withZeros(3, 12, 200),
       std::string(3, '\0') + runOf(9, 198), '\0'},
  };
  for (bool vector : {true, false}) {
    UseVectorInstructionsInScans(vector);
    for (const auto& row : rows) {
      const auto table = Table(row.patterns);
      ScanEngine engine(table, table.size());
      ScanScratch scratch;
      std::vector<std::size_t> hits;
      std::vector<std::size_t> sizes = {64, 65, 66, 200, 202, 300, 700};  // and every size up to 21
      for (std::size_t size = 3; size <= 21; ++size) sizes.push_back(size);
      for (std::size_t size : sizes) {
        for (std::size_t at = 0; at + row.planted.size() <= size; ++at) {
          SCOPED_TRACE(std::string(row.note) + (vector ? "" : ", portable") + ": block of " + std::to_string(size) +
                       ", at " + std::to_string(at));
          std::string block(size, row.filler);
          block.replace(at, row.planted.size(), row.planted);
          auto exact = std::make_unique<char[]>(size);
          std::copy(block.begin(), block.end(), exact.get());
          engine.Scan(std::string_view(exact.get(), size), scratch, hits);
          EXPECT_EQ(hits, MatchingSignatures(table, table.size(), block));
          EXPECT_FALSE(hits.empty());
        }
      }
    }
  }
  UseVectorInstructionsInScans(true);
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
  for (const bool vector : {true, false}) {
    UseVectorInstructionsInScans(vector);
    for (uint64_t seed = firstSeed; seed < firstSeed + (vector ? rounds : rounds / 3 + 1); ++seed) {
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
          FAIL() << (vector ? "" : "portable, ") << "seed " << seed << " block " << b << " (" << block.size()
                 << " bytes, hex " << Hex(block.substr(0, 400))
                 << ")\nrecords:" << patterns << "\nengine hits " << ::testing::PrintToString(hits) << ", reference "
                 << ::testing::PrintToString(expected);
        }
      }
    }
  }
  UseVectorInstructionsInScans(true);
}

// ---------------------------------------------------------------- the tables of the worst cases

// A pattern text of `bytes` with the pairs at the positions `wild` (if any) as "??".
std::string PatternOf(const std::string& bytes, const std::vector<bool>& wild = {}) {
  std::string pattern;
  for (std::size_t i = 0; i < bytes.size(); ++i) pattern += i < wild.size() && wild[i] ? "??" : Hex(bytes.substr(i, 1));
  return pattern;
}

// Some wildcards between the first and the last byte, none at either end.
std::vector<bool> SomeWildcards(Random& r, std::size_t length, int percent) {
  std::vector<bool> wild(length, false);
  for (std::size_t i = 1; i + 1 < length; ++i) wild[i] = r.Chance(percent);
  return wild;
}

// `bytes` put into `block` at random places, `times` times.
void Plant(Random& r, std::string& block, const std::string& bytes, int times) {
  for (int k = 0; k < times && bytes.size() <= block.size(); ++k)
    block.replace(r.Below(block.size() - bytes.size() + 1), bytes.size(), bytes);
}

// A pattern text cut from `data` at `at` as a signature writer cuts one: `length` bytes, the
// first and the last kept, some between turned into "??" (about one in seven) or into a gap
// of 1 to 9 (about one in fourteen), the rest kept.
std::string CutShape(Random& r, const std::string& data, std::size_t at, std::size_t length) {
  std::string pattern = Hex(data.substr(at, 1));
  for (std::size_t covered = 1; covered < length - 1;) {
    const std::size_t roll = r.Below(100);
    if (roll < 15) {
      pattern += "??";
      ++covered;
    } else if (roll < 22 && length - 1 - covered >= 2) {
      const std::size_t gap = 1 + r.Below(std::min<std::size_t>(9, length - 1 - covered));
      for (std::size_t k = 0; k < gap; ++k) pattern += "??";
      covered += gap;
    } else {
      pattern += Hex(data.substr(at + covered, 1));
      ++covered;
    }
  }
  return pattern + Hex(data.substr(at + length - 1, 1));
}

// Tables and data of the kinds that once made the engine slow, each built so that the data
// hits the table: zero runs (records of zero bytes and little else, files of zero stretches
// of every length), one short record beside long ones ("4D 5A ?? ?? 50 45", its first pair
// planted with and without the rest), many records sharing one window (DE AD BE EF in every
// record, the data full of it), many short records at once, records cut from a text, short
// records whose pairs share their nibbles in data made of those nibbles (every position
// passes the pair sweep's filter), and records of every shape signatures take (4 to 30
// bytes, "??" and gaps anywhere between the first and the last byte). The engine must give
// the reference's hits on every block, with the vector instructions and without.
TEST(ScanEngineDifferential, TheTablesOfTheWorstCasesGiveTheReferenceHits) {
  const uint64_t rounds = EnvironmentNumber("QUARVEL_DIFF_ITERATIONS", 300) / 30 + 4;
  const char* kinds[] = {"zero runs",       "one short record",         "one shared window",
                         "many short records", "text",                  "long zero runs",
                         "a first run found late", "short zero runs at an end", "pairs of few nibbles",
                         "every shape"};
  for (const bool vector : {true, false}) {
    UseVectorInstructionsInScans(vector);
    for (uint64_t seed = 1; seed <= (vector ? rounds : rounds / 3 + 1); ++seed) {
      for (int kind = 0; kind < 10; ++kind) {
        Random r(seed * 10 + static_cast<uint64_t>(kind));
        std::vector<std::string> patterns;
        std::vector<std::string> blocks(3);
        const std::size_t size = r.Chance(30) ? kReadBufferSize : 200 + r.Below(6000);
        std::string text;
        switch (kind) {
          case 0: {  // zero runs: 0^z x 0^z', pure runs of 00 and FF, gaps among the zeros
            const std::size_t records = 1 + r.Below(300);
            for (std::size_t i = 0; i < records; ++i) {
              const char fill = r.Chance(80) ? '\0' : '\xFF';
              std::string bytes(r.Below(30), fill);
              if (!r.Chance(15)) {
                for (std::size_t k = 1 + r.Below(4); k > 0; --k) bytes.push_back(r.Byte(r.Chance(50) ? 4 : 256));
                bytes += std::string(r.Below(30), fill);
              }
              if (bytes.size() < 2) bytes += std::string(2, fill);
              patterns.push_back(PatternOf(bytes.substr(0, 64), SomeWildcards(r, std::min<std::size_t>(bytes.size(), 64),
                                                                               r.Chance(30) ? 10 : 0)));
            }
            for (std::string& block : blocks) {
              while (block.size() < size) {
                block += std::string(1 + r.Below(r.Chance(20) ? 200 : 40), r.Chance(85) ? '\0' : '\xFF');
                for (std::size_t k = 1 + r.Below(5); k > 0; --k) block.push_back(r.Byte(r.Chance(50) ? 4 : 256));
              }
              block.resize(size);
            }
            break;
          }
          case 1: {  // random long records and one short one
            for (std::size_t i = 0; i < 300; ++i) {
              std::string bytes;
              for (std::size_t k = 12 + r.Below(37); k > 0; --k) bytes.push_back(r.Byte(256));
              patterns.push_back(PatternOf(bytes, SomeWildcards(r, bytes.size(), r.Chance(40) ? 5 : 0)));
            }
            patterns.insert(patterns.begin() + static_cast<std::ptrdiff_t>(r.Below(patterns.size() + 1)), "4D5A????5045");
            for (std::string& block : blocks) {
              for (std::size_t i = 0; i < size; ++i) block.push_back(r.Byte(256));
              Plant(r, block, "MZ", static_cast<int>(r.Below(4)));
              if (r.Chance(60)) Plant(r, block, std::string("MZ") + r.Byte(256) + r.Byte(256) + "PE", 1);
            }
            break;
          }
          case 2: {  // one window in every record, at any offset, among other bytes
            const std::string shared = "\xDE\xAD\xBE\xEF";
            for (std::size_t i = 1 + r.Below(400); i > 0; --i) {
              std::string bytes;
              for (std::size_t k = r.Below(12); k > 0; --k) bytes.push_back(r.Byte(r.Chance(50) ? 3 : 256));
              bytes += shared;
              for (std::size_t k = r.Below(12); k > 0; --k) bytes.push_back(r.Byte(r.Chance(50) ? 3 : 256));
              patterns.push_back(PatternOf(bytes, SomeWildcards(r, bytes.size(), r.Chance(30) ? 10 : 0)));
            }
            for (std::string& block : blocks) {
              for (std::size_t i = 0; i < size; ++i) block.push_back(r.Byte(r.Chance(50) ? 3 : 256));
              Plant(r, block, shared, static_cast<int>(size / 40));
            }
            break;
          }
          case 3: {  // short records, too many pairs for the direct sweeps
            for (std::size_t i = 20 + r.Below(200); i > 0; --i) {
              std::string bytes;
              for (std::size_t k = 2 + r.Below(6); k > 0; --k) bytes.push_back(r.Byte(8));
              patterns.push_back(PatternOf(bytes, SomeWildcards(r, bytes.size(), 30)));
            }
            for (std::string& block : blocks) {
              for (std::size_t i = 0; i < size; ++i) block.push_back(r.Byte(8));
            }
            break;
          }
          case 5: {  // long runs of zero bytes with a few others at one end or both: the widest
                     // stride, stretches of the data passed over up to their ends
            for (std::size_t i = 1 + r.Below(60); i > 0; --i) {
              std::string tail;
              for (std::size_t k = 1 + r.Below(3); k > 0; --k) tail.push_back(static_cast<char>(1 + r.Below(255)));
              const std::string zeros(19 + r.Below(44), '\0');
              const std::size_t shape = r.Below(3);
              const std::string bytes = shape == 0 ? zeros + tail : shape == 1 ? tail + zeros : tail + zeros + tail;
              patterns.push_back(PatternOf(bytes.substr(0, 64)));
            }
            for (std::string& block : blocks) {
              while (block.size() < size) {
                if (r.Chance(50)) block.push_back(static_cast<char>(1 + r.Below(255)));
                block += std::string(1 + r.Below(300), '\0');
                if (r.Chance(30)) {
                  const std::string& pattern = patterns[r.Below(patterns.size())];
                  block += LiteralBytes(pattern) + std::string(r.Below(100), '\0');
                }
              }
              block.resize(size);
            }
            break;
          }
          case 6: {  // first runs that repeat a unit of 2 or 3 bytes, in data that repeats the
                     // unit for longer: the occurrence the samples come to first is often not
                     // the first, and only the last is followed by the rest of the record
            std::vector<std::string> units;
            for (std::size_t i = r.Chance(50) ? 1 + r.Below(3) : 1 + r.Below(100); i > 0; --i) {
              std::string unit, tail;
              for (std::size_t k = 2 + r.Below(2); k > 0; --k) unit.push_back(r.Byte(256));
              std::string run;
              while (run.size() < 12 + r.Below(30)) run += unit;
              for (std::size_t k = 4; k > 0; --k) tail.push_back(r.Byte(256));
              patterns.push_back(Hex(run) + "??" + Hex(tail));
              units.push_back(unit);
            }
            for (std::string& block : blocks) {
              while (block.size() < size) {
                const std::size_t record = r.Below(patterns.size());
                const std::string& pattern = patterns[record];
                const std::string run = LiteralBytes(pattern.substr(0, pattern.size() - 10));
                for (std::size_t k = r.Below(20); k > 0; --k) block += units[record];
                block += run + r.Byte(256) + LiteralBytes(pattern.substr(pattern.size() - 8));
                for (std::size_t k = r.Below(40); k > 0; --k) block.push_back(r.Byte(256));
              }
              block.resize(size);
            }
            break;
          }
          case 7: {  // a few bytes and a short run of zeros, or the other way round, in data
                     // whose zero stretches end or begin with those bytes
            std::vector<std::string> tails;
            for (std::size_t i = 9 + r.Below(40); i > 0; --i) {
              std::string tail;
              for (std::size_t k = 1 + r.Below(8); k > 0; --k) tail.push_back(static_cast<char>(1 + r.Below(255)));
              const std::string zeros(4 + r.Below(12), '\0');
              patterns.push_back(PatternOf(r.Chance(50) ? tail + zeros : zeros + tail));
              tails.push_back(tail);
            }
            for (std::string& block : blocks) {
              while (block.size() < size) {
                const std::string& tail = tails[r.Below(tails.size())];
                if (r.Chance(50)) block += tail;
                block += std::string(1 + r.Below(40), '\0');
                if (r.Chance(50)) block += tail;
                block.push_back(static_cast<char>(1 + r.Below(255)));
              }
              block.resize(size);
            }
            break;
          }
          case 8: {  // short records of bytes whose nibbles are 1, 2 or F, and data of those bytes
            const char few[] = {'\x11', '\x12', '\x1F', '\x21', '\x22', '\x2F', '\xF1', '\xF2', '\xFF'};
            for (std::size_t i = 20 + r.Below(120); i > 0; --i) {
              std::string bytes;
              for (std::size_t k = 2 + r.Below(3); k > 0; --k) bytes.push_back(few[r.Below(9)]);
              std::vector<bool> wild(bytes.size(), false);
              if (bytes.size() >= 4 && r.Chance(50)) wild[1] = true;  // a byte, a gap, the rest
              patterns.push_back(PatternOf(bytes, wild));
            }
            for (std::string& block : blocks) {
              for (std::size_t i = 0; i < size; ++i) block.push_back(few[r.Below(9)]);
            }
            break;
          }
          case 9: {  // 4 to 30 bytes, a byte first and last, "??" and gaps of 1 to 9 between
            for (std::size_t i = 50 + r.Below(1000); i > 0; --i) {
              std::string bytes;
              for (std::size_t k = 4 + r.Below(27); k > 0; --k) bytes.push_back(r.Byte(256));
              patterns.push_back(CutShape(r, bytes, 0, bytes.size()));
            }
            for (std::string& block : blocks) {
              for (std::size_t i = 0; i < size; ++i) block.push_back(r.Byte(r.Chance(30) ? 4 : 256));
            }
            break;
          }
          default: {  // records cut from a text, and the text
            const char* words[] = {"the ", "of ", "and ", "signature ", "upload ", "file ", "checked ", "\r\n", "a ",
                                   "scan ", "is ", "to ", "in "};
            while (text.size() < size) text += words[r.Below(13)];
            text.resize(size);
            for (std::size_t i = 1 + r.Below(500); i > 0; --i) {
              const std::size_t length = 4 + r.Below(40);
              const std::string bytes = text.substr(r.Below(text.size() - length), length);
              patterns.push_back(PatternOf(bytes, SomeWildcards(r, bytes.size(), r.Chance(40) ? 5 : 0)));
            }
            for (std::string& block : blocks) block = r.Chance(50) ? text : text.substr(r.Below(text.size() / 2));
            break;
          }
        }
        const std::vector<SignatureRecord> table = Table(patterns);
        // Some blocks also hold records of the table as they stand.
        for (std::string& block : blocks) {
          for (std::size_t k = r.Below(4); k > 0 && !block.empty(); --k) {
            std::string bytes;
            const std::string& pattern = table[r.Below(table.size())].PatternText;
            for (std::size_t i = 0; i + 1 < pattern.size(); i += 2) {
              const std::string literal = LiteralBytes(pattern.substr(i, 2));
              bytes += literal.empty() ? std::string(1, r.Byte(256)) : literal;
            }
            Plant(r, block, bytes, 1);
          }
        }
        const ScanEngine engine(table, table.size());
        ScanScratch scratch;
        std::vector<std::size_t> hits;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
          engine.Scan(blocks[b], scratch, hits);
          const std::vector<std::size_t> expected = MatchingSignatures(table, table.size(), blocks[b]);
          ASSERT_EQ(hits, expected) << kinds[kind] << (vector ? "" : ", portable") << ", seed " << seed << ", block "
                                    << b << " of " << blocks[b].size() << " bytes, " << table.size() << " records";
        }
      }
    }
  }
  UseVectorInstructionsInScans(true);
}

// ---------------------------------------------------------------- tables cut from real files

// Up to `limit` bytes of the file at `path` from `from` (empty when it cannot be read).
std::string FilePart(const std::string& path, std::size_t from, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return from >= bytes.size() ? std::string() : bytes.substr(from, limit);
}

// The engine against the reference on tables cut from real files in the shapes signatures
// take (4 to 30 bytes, "??" and gaps, so that first runs of 1 to 3 bytes are common): from
// an executable (this test's own program, zero runs and all) and from texts (the tree's own
// README and sources). Three kinds of table per file: cut anywhere; many records cut where
// one short run stands, so that they share their first run; cut where zero bytes or blanks
// stand. The data is the file itself, which holds every record where it was cut: each table
// is scanned over the sample in blocks of every size the scan uses, and around the places
// of some records the block boundary is put at every offset of the record.
TEST(ScanEngineDifferential, TablesCutFromRealFilesGiveTheReferenceHits) {
  const char* source = std::getenv("QUARVEL_SOURCE_DIR");
  const std::string tree = source != nullptr ? source : ".";
  struct Sample {
    const char* note;
    std::string data;
  };
  std::vector<Sample> samples = {{"an executable", FilePart("/proc/self/exe", 4096, 96 * 1024)}};
  std::string text = FilePart(tree + "/README.md", 0, 48 * 1024) + FilePart(tree + "/quarvel/flow.cc", 0, 24 * 1024) +
                     FilePart(tree + "/quarvel/signatures/scan_engine.cc", 0, 24 * 1024);
  samples.push_back({"texts", text});
  for (const Sample& sample : samples) {
    const std::string& data = sample.data;
    ASSERT_GT(data.size(), 16 * 1024u) << sample.note << ": the sample is missing";
    for (const bool vector : {true, false}) {
      UseVectorInstructionsInScans(vector);
      for (int kind = 0; kind < 3; ++kind) {
        Random r(static_cast<uint64_t>(kind) * 7 + data.size());
        std::vector<std::string> patterns;
        std::vector<std::size_t> places;
        // The places a kind cuts at: anywhere; where one of a few short runs stands; where
        // zero bytes (or blanks, in texts) stand.
        std::vector<std::size_t> candidates;
        if (kind == 1) {
          for (int k = 0; k < 6; ++k) {
            const std::size_t from = r.Below(data.size() - 64);
            const std::string run = data.substr(from, 1 + r.Below(3));
            for (std::size_t at = data.find(run); at != std::string::npos && at + 64 < data.size();
                 at = data.find(run, at + 1))
              candidates.push_back(at);
          }
        } else if (kind == 2) {
          const char fill = sample.data.find('\0') != std::string::npos ? '\0' : ' ';
          for (std::size_t at = 0; at + 64 < data.size(); ++at) {
            if (data[at] == fill && data[at + 1] == fill) candidates.push_back(at);
          }
        }
        for (int i = 0; i < 400; ++i) {
          const std::size_t at = candidates.empty() ? r.Below(data.size() - 64) : candidates[r.Below(candidates.size())];
          places.push_back(at);
          patterns.push_back(CutShape(r, data, at, 4 + r.Below(27)));
        }
        const auto table = Table(patterns);
        const ScanEngine engine(table, table.size());
        ScanScratch scratch;
        std::vector<std::size_t> hits;
        auto check = [&](std::string_view block, const std::string& where) {
          engine.Scan(block, scratch, hits);
          ASSERT_EQ(hits, MatchingSignatures(table, table.size(), block))
              << sample.note << (vector ? "" : ", portable") << ", table " << kind << ", " << where;
        };
        for (const std::size_t blockSize : {kReadBufferSize, std::size_t{4096}, std::size_t{1000}}) {
          for (std::size_t from = 0; from < data.size(); from += blockSize) {
            check(std::string_view(data).substr(from, blockSize), "block of " + std::to_string(blockSize) + " at " +
                                                                  std::to_string(from));
          }
        }
        // A boundary at every offset of some records: the part before it and the part after.
        for (int k = 0; k < 6; ++k) {
          const std::size_t at = places[r.Below(places.size())];
          const std::size_t begin = at >= 300 ? at - 300 : 0, end = std::min(data.size(), at + 330);
          for (std::size_t split = at; split <= at + 31 && split < end; ++split) {
            const std::string where = "boundary at " + std::to_string(split);
            check(std::string_view(data).substr(begin, split - begin), where);
            check(std::string_view(data).substr(split, end - split), where);
          }
        }
      }
    }
  }
  UseVectorInstructionsInScans(true);
}

}  // namespace
}  // namespace quarvel
