/*
 * Checks the conversions between code page 437 and Unicode in both directions, character by
 * character and as whole texts. Loops over the 256 byte values show that the round trip loses
 * nothing, and iconv gives a second opinion on the table. Hand-picked rows pin the refusals:
 * malformed UTF-8, and characters without a code page form. Glyphs have a test of their own,
 * because for control codes they differ from the text conversion.
 */
#include "common/text/cp437.h"

#include <iconv.h>

#include <gtest/gtest.h>

namespace common {
namespace {

// Byte 0 is part of the text, so the conversions under test must go by length and not stop at a
// NUL.
std::string AllCharacters() {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  return all;
}

TEST(Cp437, EveryCharacterGoesToUtf8AndBackUnchanged) {
  const std::string all = AllCharacters();
  char32_t missing = 0;
  const std::optional<std::string> back = Utf8ToCp437(Cp437ToUtf8(all), missing);
  // ASSERT and not EXPECT: the next line dereferences `back`, which is undefined when it is empty.
  ASSERT_TRUE(back.has_value()) << static_cast<unsigned long>(missing);
  EXPECT_EQ(*back, all);
}

TEST(Cp437, KnownCharactersInUtf8) {
  struct Row {
    unsigned char c;
    const char* utf8;
  };
  const Row rows[] = {
      {'A', "A"},           {0x1B, "\x1B"},  // control codes stay control codes in a text
      {0x80, "\u00C7"},     {0x81, "\u00FC"},
      {0x9E, "\u20A7"},     {0xB0, "\u2591"},
      {0xC9, "\u2554"},     {0xCD, "\u2550"},
      {0xE1, "\u00DF"},     {0xE6, "\u00B5"},
      {0xFE, "\u25A0"},     {0xFF, "\u00A0"},  // the last one: a no-break space, not a blank
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.c));
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(row.c))), row.utf8);
  }
}

// The C library's own conversion is an independent reading of the code page: both agree on
// every character, so the console, the configuration and typed text all see the same one.
TEST(Cp437, TheTableAgreesWithTheCLibrarysCodePage) {
  // Naming the byte order keeps iconv from putting a byte order mark in front, so the four bytes
  // of `out` hold just the character.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no CP437";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    char in = static_cast<char>(c);
    unsigned char out[4] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    // iconv moves both pointers and counts both sizes down, so they are set afresh for each
    // character.
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1));
    // Joins the little-endian bytes whatever the byte order of the host: 0xC9 comes out as 54 25
    // 00 00, and 0x54 | 0x25 << 8 is 0x2554.
    const char32_t u = char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 | char32_t{out[3]} << 24;
    EXPECT_EQ(Cp437ToUnicode(static_cast<unsigned char>(c)), u);
    EXPECT_EQ(UnicodeToCp437(u), static_cast<unsigned char>(c));
  }
  iconv_close(cd);
}

TEST(Cp437, TextWithoutACodePageFormIsRefusedNamingTheCharacter) {
  struct Row {
    const char* note;
    std::string utf8;
    char32_t missing;
  };
  const Row rows[] = {
      {"the euro sign", "price 5\u20AC", 0x20AC},
      {"a letter the code page lacks", "Gda\u0144sk", 0x0144},
      {"outside the first plane", "\U0001F600", 0x1F600},
      {"a lone continuation byte", "a\x80", 0xFFFD},
      {"an overlong form of a slash", "\xC0\xAF", 0xFFFD},
      {"a cut-off character", "\xE2\x82", 0xFFFD},
      {"a surrogate", "\xED\xA0\x80", 0xFFFD},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // Starts at 0, which no row expects, so the last check also proves that the call wrote
    // `missing`.
    char32_t missing = 0;
    EXPECT_FALSE(Utf8ToCp437(row.utf8, missing).has_value());
    EXPECT_EQ(missing, row.missing);
  }
}

TEST(Cp437, DecodesWellFormedUtf8Only) {
  struct Row {
    std::string bytes;
    std::size_t length;
    char32_t u;
  };
  // The "x" of the third row must not be counted: E2 94 80 is 0x2500 with length 3. U+FFFF is a
  // noncharacter but still a scalar value, so it decodes.
  const Row rows[] = {
      {"A", 1, 'A'},
      {"\xC2\xA0", 2, 0xA0},
      {"\xE2\x94\x80x", 3, 0x2500},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xC1\x81", 0, 0},          // overlong "A"
      {"\xE0\x80\x80", 0, 0},      // overlong NUL
      {"\xC2", 0, 0},              // cut off
      {"\xC2" "A", 0, 0},          // no continuation
      {"\xFF", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    char32_t u = 0;
    EXPECT_EQ(DecodeUtf8(row.bytes, 0, u), row.length);
    // With length 0 there is no character, so the test asks nothing of `u`.
    if (row.length > 0) {
      EXPECT_EQ(u, row.u);
    }
  }
}

TEST(Cp437Glyph, ControlCodesShowAsTheirPicturesAndNothingActsOnATerminal) {
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph(1), U'\u263A');
  EXPECT_EQ(Cp437Glyph(0x1B), U'\u2190');
  EXPECT_EQ(Cp437Glyph(0x7F), U'\u2302');
  EXPECT_EQ(Cp437Glyph('A'), U'A');
  EXPECT_EQ(Cp437Glyph(0xB0), U'\u2591');
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const char32_t g = Cp437Glyph(static_cast<unsigned char>(c));
    // Bars 0..0x1F, 0x7F and 0x80..0x9F, the ranges of control characters; 0xA0, the no-break
    // space, is the first value allowed again.
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0));
  }
}

}  // namespace
}  // namespace common
