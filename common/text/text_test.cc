/*
 * Checks of the text helpers against exact bytes, mostly as tables of inputs and expected results
 * run through one loop. SCOPED_TRACE names the row at work, so a failure in a loop can be traced
 * to its input. Bytes above 127 are written as escapes, which keeps the expectations independent
 * of the encoding of the source. The tests share no state and can run in any order.
 */
#include "common/text/text.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(UpperChar, LettersAndCodePageTable) {
  struct Row { unsigned char in, out; };
  // The edges matter most here: "`" and "{" stand beside a and z, and 128 and 168 beside the
  // table's range, so a bound off by one fails. 142, 146, 153 and 165 are upper-case forms already
  // and must map to themselves.
  const Row rows[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'0', '0'}, {'{', '{'}, {'`', '`'},
      {129, 154}, {130, 144}, {131, 65},  {132, 142}, {133, 65},  {134, 143}, {135, 128},
      {136, 69},  {138, 69},  {139, 73},  {141, 73},  {142, 142}, {145, 146}, {146, 146},
      {147, 79},  {148, 153}, {149, 79},  {150, 85},  {151, 85},  {152, 89},  {153, 153},
      {159, 159}, {160, 65},  {161, 73},  {162, 79},  {163, 85},  {164, 165}, {165, 165},
      {166, 65},  {167, 79},  {128, 128}, {168, 168}, {255, 255}, {0, 0},
  };
  for (const Row& row : rows) {
    // The cast makes the trace show the code as a number; an unsigned char would be printed as a
    // raw character.
    SCOPED_TRACE(static_cast<int>(row.in));
    EXPECT_EQ(UpperChar(row.in), row.out);
  }
}

TEST(UpperCase, WholeTextByteForByte) {
  // A locale-dependent toupper would change bytes above 127 differently or not at all.
  EXPECT_EQ(UpperCase("john \x81smith\xa4"), "JOHN \x9aSMITH\xa5");
  // The length of 3 is given because a string built from the bare literal would end at the NUL and
  // test only the "a".
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_EQ(UpperCase(""), "");
}

TEST(AsciiCase, OnlyTheAsciiLettersChange) {
  EXPECT_EQ(AsciiUpperCase("dosdrive_c: a-z{}`@[\x81\xa4]"), "DOSDRIVE_C: A-Z{}`@[\x81\xa4]");
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower('\x9a'), '\x9a');
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Files.BBS", "FILES.bbs"));
  // The literals are split because B and E are hexadecimal digits, which an unbroken escape would
  // take in.
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\x81" "BER", "\x9a" "BER"));  // no code page table
  EXPECT_FALSE(EqualsIgnoringAsciiCase("NUL", "NUL "));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));  // the letters' neighbours differ by 32 too
  for (char c : {'a', 'z', 'A', 'Z'}) EXPECT_TRUE(IsAsciiLetter(c)) << c;
  // 0xC1 and 0xE1 are "A" and "a" with the top bit set, so a test that looks at the low seven bits
  // alone would fail here.
  for (char c : {'@', '[', '`', '{', '0', '\xC1', '\xE1'}) EXPECT_FALSE(IsAsciiLetter(c)) << c;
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
  // The second row tells the two trims apart: its ends are a tab and code 1, so TrimBlanks stops
  // at once and even the blank before the last byte stays.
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

// Names in log lines and letters: what 7zz keeps of an entry's name (ESC, BEL), a line end
// that would forge a second line, DEL; code page 437 letters and the box characters stay.
TEST(SafeText, EveryControlCharacterBecomesAQuestionMark) {
  struct Row { std::string in, safe; };
  // The third row holds both ends of the control range, 0 and 31, as well as 127. The fourth holds
  // their neighbours 32, 126 and 128, which must stay.
  const Row rows[] = {
      {"EVIL\x1b[2J\x07.COM", "EVIL?[2J?.COM"},
      {"A.ZIP\r\n12/21/91 VIRUS", "A.ZIP??12/21/91 VIRUS"},
      {std::string("N\0\x1f\x7f", 4), "N???"},
      {"\x80\x9a\xc9\xff ~", "\x80\x9a\xc9\xff ~"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(SafeText(row.in), row.safe);
  }
}

TEST(Layout, CenterRightAlignPad) {
  EXPECT_EQ(Center("ab", 7), "  ab   ");
  EXPECT_EQ(Center("abc", 7), "  abc  ");
  EXPECT_EQ(Center("abcdefg", 7), "abcdefg");
  EXPECT_EQ(Center("abcdefgh", 7), "abcdefgh");
  EXPECT_EQ(Center("", 3), "   ");
  EXPECT_EQ(RightAlign("42", 5), "   42");
  // The width is a minimum, not a limit: six characters in five columns come back whole.
  EXPECT_EQ(RightAlign("123456", 5), "123456");
  EXPECT_EQ(PadRight("42", 5), "42   ");
  EXPECT_EQ(PadRight("123456", 5), "123456");
}

TEST(WrapText, LinesFitTheWidthAndBreakAtBlanks) {
  struct Row {
    std::string_view text;
    std::size_t width, indent, firstRoom;
    std::vector<std::string> lines;
    const char* note;
  };
  // The same value as the default of firstRoom; WrapText lowers it to the width, so the first line
  // gets a full row.
  const std::size_t whole = static_cast<std::size_t>(-1);
  // In the row with the begun line, "Make the" breaks at index 8, within the 12 characters left;
  // the other 18 fit in 20, so they are kept as they are, with the blank at the end. In the last
  // row the indent of 4 shrinks to 0 for a width of 1, and each letter gets its own line.
  const Row rows[] = {
      {"", 10, 0, whole, {""}, "empty"},
      {"short", 10, 0, whole, {"short"}, "fits"},
      {"exactly 10", 10, 0, whole, {"exactly 10"}, "as long as the width"},
      {"the default is on", 10, 0, whole, {"the", "default is", "on"}, "breaks at the last blank that fits"},
      {"subdirectories here", 10, 0, whole, {"subdirecto", "ries here"}, "a word longer than a line"},
      {"a  b  c", 3, 0, whole, {"a", "b", "c"}, "blanks at a break are dropped"},
      {"Help: a long line of help", 12, 2, whole, {"Help: a long", "  line of", "  help"}, "the lines after the first indented"},
      {"  Made it now", 8, 2, whole, {"  Made", "  it now"}, "leading blanks stay"},
      {"Make the folder now? (Y/n) ", 20, 0, 12, {"Make the", "folder now? (Y/n) "}, "what is left of a begun row"},
      {"verylongword", 10, 0, 4, {"", "verylongwo", "rd"}, "a word that does not fit a begun row"},
      {"ab cd", 1, 4, whole, {"a", "b", "c", "d"}, "an indent the width leaves no room for"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const std::vector<std::string> lines = WrapText(row.text, row.width, row.indent, row.firstRoom);
    EXPECT_EQ(lines, row.lines);
    // The limit is checked apart from the expected lines, so a wrong row in the table shows up
    // too. Later lines are measured with their indent.
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_LE(lines[i].size(), i == 0 ? std::min(row.width, row.firstRoom) : row.width) << lines[i];
  }
}

TEST(Decimal, SignAndExtremes) {
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(-7), "-7");
  EXPECT_EQ(Decimal(1234567), "1234567");
  // Written as a subtraction because 9223372036854775808 does not fit a long long, and the minus
  // sign is applied only after the literal is read.
  EXPECT_EQ(Decimal(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(BoundedText, LongerTextKeepsItsFirstCharacters) {
  BoundedText<5> t("ABCDEFG");
  EXPECT_EQ(t.str(), "ABCDE");
  // Assignment replaces the old content, so "XY" leaves three places; of "1234" the first three
  // are stored and the "4" is dropped.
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
