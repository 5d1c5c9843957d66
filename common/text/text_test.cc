#include "common/text/text.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(UpperChar, LettersAndCodePageTable) {
  struct Row { unsigned char in, out; };
  const Row rows[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'0', '0'}, {'{', '{'}, {'`', '`'},
      {129, 154}, {130, 144}, {131, 65},  {132, 142}, {133, 65},  {134, 143}, {135, 128},
      {136, 69},  {138, 69},  {139, 73},  {141, 73},  {142, 142}, {145, 146}, {146, 146},
      {147, 79},  {148, 153}, {149, 79},  {150, 85},  {151, 85},  {152, 89},  {153, 153},
      {159, 159}, {160, 65},  {161, 73},  {162, 79},  {163, 85},  {164, 165}, {165, 165},
      {166, 65},  {167, 79},  {128, 128}, {168, 168}, {255, 255}, {0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.in));
    EXPECT_EQ(UpperChar(row.in), row.out);
  }
}

TEST(UpperCase, WholeTextByteForByte) {
  // A locale-dependent toupper would change bytes above 127 differently or not at all.
  EXPECT_EQ(UpperCase("john \x81smith\xa4"), "JOHN \x9aSMITH\xa5");
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_EQ(UpperCase(""), "");
}

TEST(AsciiCase, OnlyTheAsciiLettersChange) {
  EXPECT_EQ(AsciiUpperCase("dosdrive_c: a-z{}`@[\x81\xa4]"), "DOSDRIVE_C: A-Z{}`@[\x81\xa4]");
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower('\x9a'), '\x9a');
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Files.BBS", "FILES.bbs"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\x81" "BER", "\x9a" "BER"));  // no code page table
  EXPECT_FALSE(EqualsIgnoringAsciiCase("NUL", "NUL "));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));  // the letters' neighbours differ by 32 too
}

TEST(Contains, PlainCaseSensitiveSubstring) {
  EXPECT_TRUE(Contains("!!!1STASCASMBASC  DOC", "ASC"));
  EXPECT_TRUE(Contains("anything", ""));
  EXPECT_TRUE(Contains("", ""));
  EXPECT_FALSE(Contains("", "A"));
  EXPECT_FALSE(Contains("doc", "DOC"));
  // Items in a list text are not separated: a match across two items counts.
  EXPECT_TRUE(Contains("GIFIMG", "FIM"));
}

TEST(Trims, ControlCharactersAndBlanks) {
  struct Row { std::string in, trim, trimBlanks; };
  const Row rows[] = {
      {"  abc  ", "abc", "abc"},
      {"\t\r\nabc \x01", "abc", "\t\r\nabc \x01"},
      {"   ", "", ""},
      {"", "", ""},
      {"a b", "a b", "a b"},
      {" \xff ", "\xff", "\xff"},  // 255 is not a blank
      {std::string("\0x\0", 3), "x", std::string("\0x\0", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(Trim(row.in), row.trim);
    EXPECT_EQ(TrimBlanks(row.in), row.trimBlanks);
  }
}

TEST(Layout, CenterRightAlignPad) {
  EXPECT_EQ(Center("ab", 7), "  ab   ");
  EXPECT_EQ(Center("abc", 7), "  abc  ");
  EXPECT_EQ(Center("abcdefg", 7), "abcdefg");
  EXPECT_EQ(Center("abcdefgh", 7), "abcdefgh");
  EXPECT_EQ(Center("", 3), "   ");
  EXPECT_EQ(RightAlign("42", 5), "   42");
  EXPECT_EQ(RightAlign("123456", 5), "123456");
  EXPECT_EQ(PadRight("42", 5), "42   ");
  EXPECT_EQ(PadRight("123456", 5), "123456");
}

TEST(Decimal, SignAndExtremes) {
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(-7), "-7");
  EXPECT_EQ(Decimal(1234567), "1234567");
  EXPECT_EQ(Decimal(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(BoundedText, LongerTextKeepsItsFirstCharacters) {
  BoundedText<5> t("ABCDEFG");
  EXPECT_EQ(t.str(), "ABCDE");
  t = "XY";
  t += "1234";
  EXPECT_EQ(t.str(), "XY123");
  t = std::string("0123456789");
  EXPECT_EQ(t.size(), 5u);
  EXPECT_EQ(Cut("abc", 10), "abc");
  EXPECT_EQ(Cut("abc", 0), "");
}

}  // namespace
}  // namespace common
