/*
 * Checks the reference matcher with fixed cases and with generated patterns, then the choice of
 * records from a table, the display names and the cutting of a source into blocks. The fixed cases
 * pair matches with near misses that differ in one respect, so that a matcher that is too lenient
 * fails as well as one that is too strict. The generated cases have no expected result of their
 * own: they compare two calls of PatternMatches with each other. The ReadBlocks tests feed
 * scripted pieces and collect what the callback receives.
 */
#include "quarvel/signatures/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/signature_test_support.h"

namespace quarvel {
namespace {

using test_support::Bytes;
using test_support::ScriptedSource;

// ---------------------------------------------------------------- the reference matcher

TEST(PatternMatches, Table) {
  const std::string exe = Bytes({0x4D, 0x5A, 0x01, 0x02, 0x50, 0x45});
  const struct {
    std::string pattern;
    // An owning string, since a row such as "xx" + exe + "yy" is a temporary that a view would
    // outlive.
    std::string block;
    bool match;
    const char* note;
  } rows[] = {
      // patterns without wildcards: anywhere in the block
      {"4D5A", "xx" + exe + "yy", true, "plain bytes inside"},
      {"4d5a", exe, true, "lower-case hex"},
      {"4D5A", "xxMY", false, "control: other bytes"},
      {"4D5A", "\x4D", false, "control: block shorter than the pattern"},
      {"", exe, false, "empty pattern never matches"},
      {"ZZZZ", exe, false, "pattern of invalid pairs gives no bytes"},
      {"4DZZ5A", exe, true, "an invalid pair gives nothing"},
      {"4D5", Bytes({0x4D, 0x05}), true, "odd last character is one hex digit"},
      {"4D5", Bytes({0x4D, 0x50}), false, "control: odd character is not a high nibble"},
      {"5045", exe, true, "pattern at the very end of the block"},
      {"504546", exe, false, "control: last byte would lie past the block"},
      // wildcards
      {"4D5A????5045", exe, true, "4D 5A ?? ?? 50 45"},
      {"4D5A????5045", Bytes({0x4D, 0x5A, 0, 0, 0x50, 0x46}), false, "control: tail differs"},
      {"4D5A????5045",
       Bytes({0x4D, 0x5A, 0, 0, 0, 0, 0x4D, 0x5A, 1, 2, 0x50, 0x45}), false,
       "only the first 4D 5A is tried"},
      {"4D5A????5045", Bytes({9, 9, 0x4D, 0x5A, 7, 7, 0x50, 0x45}), true, "first run later in the block"},
      {"4D????02??45", exe, true, "several runs"},
      {"4D????03??45", exe, false, "control: middle run differs"},
      {"4D5A????50", Bytes({0x4D, 0x5A, 1, 2}), false, "control: last run past the block"},
      {"4D5A??????50", exe, false, "control: one wildcard too many"},
      {"??4D5A", exe, false, "leading wildcard: the first run is empty"},
      {"?D5A", exe, false, "a group holding a ? gives nothing"},
      {"4D5A??", Bytes({0x4D, 0x5A}), false, "trailing wildcard needs its byte inside the block"},
      {"4D5A??", Bytes({0x4D, 0x5A, 0}), true, "trailing wildcard inside the block"},
      {"01??50", Bytes({0x01, 0x50, 0x01, 0x00, 0x50}), false, "first occurrence only, even for a repeated byte"},
  };
  for (const auto& row : rows) {
    // Adds the row's note and pattern to a failure message, which would otherwise show only two
    // booleans.
    SCOPED_TRACE(std::string(row.note) + ": " + row.pattern);
    EXPECT_EQ(PatternMatches(row.pattern, row.block), row.match);
  }
}

// Patterns made of any mix of the characters a damaged file can leave in a record must
// neither crash nor hang the matcher, whatever the block. And a pattern that matches a
// block also matches it with more bytes behind: the first occurrence of its first run
// stays where it was, and every later run was checked inside the shorter block.
TEST(PatternMatches, GarbagePatternsEndWithoutHarm) {
  // Holds valid digits of both cases, wildcards and characters that are no digits; \xFF is
  // negative where char is signed.
  const std::string alphabet = "0123456789ABCDEFabcdefZ?*: \xFF";
  // A fixed start value gives the same patterns on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The upper half is used because the low bits of such a generator repeat after short periods;
    // the results lie in 0..65535. The unsigned multiplication above wraps by definition.
    return seed >> 16;
  };
  std::string block;
  // With only four byte values, short runs such as "02" are likelier to occur, so more rounds
  // reach the comparison with the longer block.
  for (int i = 0; i < 300; ++i) block.push_back(static_cast<char>(next() % 4));  // bytes 0..3
  for (int round = 0; round < 5000; ++round) {
    std::string pattern;
    const std::size_t length = next() % 40;
    for (std::size_t i = 0; i < length; ++i) pattern.push_back(alphabet[next() % alphabet.size()]);
    // The + 1 lets the length take both ends of its range, from the empty block to all 300 bytes.
    const std::size_t blockLength = next() % (block.size() + 1);
    // The shorter block is a prefix of the full one, as the property needs: a piece from the
    // middle could have an earlier first occurrence in front of it.
    if (PatternMatches(pattern, std::string_view(block).substr(0, blockLength))) {
      ASSERT_TRUE(PatternMatches(pattern, block)) << pattern << " in " << blockLength << " bytes";
    }
  }
}

TEST(MatchingSignatures, TestsTheRecordsBelowTheCountInTableOrder) {
  std::vector<SignatureRecord> table(4);
  table[0].PatternText = "4D5A";
  table[1].PatternText = "FFFF";
  table[2].PatternText = "5A??02";
  table[3].PatternText = "4D";
  const std::string block = Bytes({0x4D, 0x5A, 0x01, 0x02});
  // Record 2 is found through its wildcard: 5A stands at 1, the wildcard covers 2, and 02 is due
  // at 3, where it is. Record 1 has no FF FF to find, and its gap must not shift the indices after
  // it.
  EXPECT_EQ(MatchingSignatures(table, 4, block), (std::vector<std::size_t>{0, 2, 3}));
  // Records 2 and 3 would match too, but lie at or above the count.
  EXPECT_EQ(MatchingSignatures(table, 2, block), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(MatchingSignatures(table, 0, block).empty());
  EXPECT_EQ(MatchingSignatures(table, 99, block).size(), 3u);  // never beyond the table
}

TEST(DisplayName, ClassLetterChoosesVirusOrTrojan) {
  SignatureRecord r;
  r.NameField = "VJerusalem";
  EXPECT_EQ(DisplayName(r), "Jerusalem Virus");
  r.NameField = "TFake Util";
  EXPECT_EQ(DisplayName(r), "Fake Util Trojan");
  // The class letter is compared by case: a small "v" is removed like any other letter, yet does
  // not make a virus.
  r.NameField = "vlower";
  EXPECT_EQ(DisplayName(r), "lower Trojan");
  // No letter to remove and no name: the suffix remains, with its leading blank.
  r.NameField = "";
  EXPECT_EQ(DisplayName(r), " Trojan");
}

TEST(ReadBlocks, FillsEachBlockAcrossShortReads) {
  ScriptedSource source({"abc", "defg", "h"}, 0);
  // Copies of the blocks, so that the comparison afterwards does not depend on what `buffer` then
  // holds.
  std::vector<std::string> blocks;
  std::string buffer;
  uint64_t total = 0;
  EXPECT_EQ(ReadBlocks(source, 3, buffer, total, [&](std::string_view b) { blocks.emplace_back(b); }), 0);
  // The pieces have 3, 4 and 1 bytes, 8 in all: "defg" is split after "def", and its "g" is joined
  // with "h" into a last block shorter than 3.
  EXPECT_EQ(blocks, (std::vector<std::string>{"abc", "def", "gh"}));
  EXPECT_EQ(total, 8u);
}

TEST(ReadBlocks, AReadErrorEndsTheFileAndIsReturned) {
  ScriptedSource source({"abcd", "ef"}, 5);
  std::vector<std::string> blocks;
  std::string buffer;
  uint64_t total = 0;
  EXPECT_EQ(ReadBlocks(source, 4, buffer, total, [&](std::string_view b) { blocks.emplace_back(b); }), 5);
  // The two bytes read before the error still arrive as a block, though it is not full.
  EXPECT_EQ(blocks, (std::vector<std::string>{"abcd", "ef"}));
}

}  // namespace
}  // namespace quarvel
