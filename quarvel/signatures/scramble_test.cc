/*
 * Checks that scrambling loses nothing: the bit permutation has an exact inverse, and a text
 * encoded for a line number comes back when decoded with the same number. The stored lines are
 * made by EncodeSignatureLine during the test, so the two directions are held to each other and
 * not to fixed stored bytes.
 */
#include "quarvel/signatures/scramble.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quarvel {
namespace {

TEST(PermuteBits, IsAPermutationOfTheByteValuesAndUnpermuteUndoesIt) {
  std::set<int> seen;
  for (int b = 0; b < 256; ++b) {
    const uint8_t p = PermuteBits(static_cast<uint8_t>(b));
    seen.insert(p);
    EXPECT_EQ(UnpermuteBits(p), b) << "byte " << b;
  }
  // 256 different results from 256 inputs mean that no two bytes share a permuted value.
  EXPECT_EQ(seen.size(), 256u);
}

TEST(PermuteBits, MovesSingleBitsToSingleBits) {
  std::set<int> targets;
  for (int bit = 0; bit < 8; ++bit) {
    const uint8_t p = PermuteBits(static_cast<uint8_t>(1u << bit));
    ASSERT_NE(p, 0);
    // p & (p - 1) clears the lowest set bit, so it is 0 just for a single bit once p == 0 is ruled
    // out above.
    ASSERT_EQ(p & (p - 1), 0) << "bit " << bit << " spread over several bits";
    targets.insert(p);
  }
  EXPECT_EQ(targets.size(), 8u);
}

// What the encoder writes, the decoder reads back, on any line number (the key wraps at
// 256 lines) and for every character value a record can hold.
TEST(ScrambleRoundTrip, EncodedLinesDecodeToTheirRecordText) {
  std::string allBytes;
  for (int c = 33; c < 256; ++c) allBytes.push_back(static_cast<char>(c));
  // Codes 33 to 159 remain: short enough for a stored line, and with nothing at either end that
  // decoding would trim.
  allBytes = allBytes.substr(0, 127);
  const struct {
    std::string text;
    int line;
  } rows[] = {
      {"02AABBBVName", 7},
      {"00Title  ::3 signatures.12345", 6},
      {"01FFBT" + std::string(29, 'x'), 255},
      {"01FFBTwrap", 256},
      {"01FFBTwrap", 1007},
      {allBytes, 42},
      {"a b\tc", 9},  // inner blanks and tabs are kept
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.text);
    const std::string line = EncodeSignatureLine(row.text, row.line);
    EXPECT_EQ(line.size(), row.text.size() * 2);
    EXPECT_EQ(UnscrambleText(DescrambleLine(line, row.line)), row.text);
  }
}

TEST(ScrambleRoundTrip, TheSameTextOnAnotherLineIsStoredDifferently) {
  EXPECT_NE(EncodeSignatureLine("02AABBBVName", 7), EncodeSignatureLine("02AABBBVName", 8));
}

TEST(DescrambleLine, SkipsInvalidPairsIgnoresAnOddLastCharacterAndReadsEitherCase) {
  const std::string text = "05AABBCCDDEEBVSample";
  const std::string line = EncodeSignatureLine(text, 12);
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The junk goes in at even offsets (6 and 18), so the genuine pairs stay aligned. "G1" has one
  // valid digit and must still be dropped whole.
  const std::string withJunk = line.substr(0, 6) + "ZZ" + line.substr(6, 10) + "G1" + line.substr(16) + "7";

  EXPECT_EQ(UnscrambleText(DescrambleLine(lower, 12)), text);
  EXPECT_EQ(UnscrambleText(DescrambleLine(withJunk, 12)), text);
  EXPECT_EQ(DescrambleLine("", 12), "");
  EXPECT_EQ(DescrambleLine("A", 12), "");
}

TEST(UnscrambleText, TrimsControlCharactersAndBlanksAtBothEnds) {
  // Encoding blanks around a text: the decoder drops them again.
  const std::string line = EncodeSignatureLine("  \t01FFBVX \x01", 7);
  // The leading blanks used positions 1 to 3, so the '0' decodes at position 4; trimming has to
  // follow the position step.
  EXPECT_EQ(UnscrambleText(DescrambleLine(line, 7)), "01FFBVX");
}

}  // namespace
}  // namespace quarvel
