/*
 * Tests the reading and writing of signature files from the small functions upwards: the line
 * checksum, decoding and expanding one record, the parts of the header, and finally whole files
 * passed through SignatureFileReader. Scrambled input is produced by the encoder instead of being
 * stored here, so the expected values can be given as plain record text. The reader tests split a
 * built file into lines, feed them through ReadAll, and then look at the verdict, the checksum and
 * the records. Damaged files are made by altering the lines of a good one.
 */
#include "quarvel/signatures/signature_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/dos_lines.h"
#include "quarvel/signatures/scramble.h"
#include "quarvel/signatures/signature_test_support.h"

namespace quarvel {
namespace {

using test_support::SignatureFileBytes;
using test_support::SignatureFileWithHeader;

// ---------------------------------------------------------------- checksum

TEST(LineChecksum, SumsCodesLineNumberAndPositions) {
  const struct {
    std::string line;
    int n;
    uint32_t sum;
  } rows[] = {
      {"AB", 7, 148},                     // (65 + 7 + 1) + (66 + 7 + 2)
      {"", 7, 0},
      {" A", 1, (32 + 1 + 1) + (65 + 1 + 2)},  // leading blanks count: the line as read
      {"\xFF", 2, 255 + 2 + 1},           // characters are unsigned
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(LineChecksum(row.line, row.n), row.sum);
  }
}

TEST(LineChecksum, WrapsAt32Bits) {
  // 255 characters of code 255 on line 2^31: every position adds more than 2^31.
  const std::string line(255, '\xFF');
  // The exact sum, about 5.5e11, needs 64 bits; narrowing it at the end gives the value that
  // 32-bit wrapping additions must reach.
  uint64_t exact = 0;
  for (uint64_t j = 1; j <= 255; ++j) exact += 255 + 0x7FFFFFFFull + j;
  EXPECT_EQ(LineChecksum(line, 0x7FFFFFFF), static_cast<uint32_t>(exact));
}

// ---------------------------------------------------------------- decoding

TEST(DecodeSignatureLine, MarksTheRecordAfterItsPattern) {
  // The ":" goes in after 2 * (count + 1) characters or at the end of the record, whichever comes
  // first: 8 for count 3, 2 for count 0, and 6 for "09AABB", where the count would ask for 20. In
  // the long row the tail keeps "BV" and 98 letters, 100 in all.
  const struct {
    std::string record;
    std::string marked;
    const char* note;
  } rows[] = {
      {"03AABBCCBVName", "03AABBCC:BVName", "three tokens"},
      {"00Title ::5 x.7", "00:Title ::5 x.7", "header form"},
      {"ZZAABBBVName", "ZZ:AABBBVName", "not a number reads 0"},
      {"09AABB", "09AABB:", "shorter than its count says"},
      {"01FFBV" + std::string(120, 'n'), "01FF:BV" + std::string(98, 'n'), "tail cut to 100"},
      {"1", "1:", "one character"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // Line number 9 is used on both sides. No row begins or ends with a blank, so trimming in the
    // decoder does not affect the comparison.
    EXPECT_EQ(DecodeSignatureLine(EncodeSignatureLine(row.record, 9), 9), row.marked);
  }
}

TEST(DecodeSignatureLine, ALineDecodedWithTheWrongNumberIsNotTheRecord) {
  const std::string line = EncodeSignatureLine("02AABBBVName", 7);
  EXPECT_NE(DecodeSignatureLine(line, 8), "02AABB:BVName");
}

TEST(ExpandPatternText, ReplacesStarTokens) {
  // "*3" yields six "?", two for each byte. In "4D*X5A" the X goes with the star, so the text
  // stays at an even length.
  const struct {
    std::string pattern;
    std::string expanded;
  } rows[] = {
      {"4D*35A", "4D??????5A"},
      {"4D*1*2", "4D??????"},
      {"*9", std::string(18, '?')},
      {"4D*05A", "4D5A"},    // zero bytes
      {"4D*X5A", "4D??5A"},  // a broken token stands for one byte, keeping the grid
      {"4D*", "4D??"},
      {"4D5A", "4D5A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(ExpandPatternText(row.pattern), row.expanded);
  }
}

TEST(RecordFromMarkedText, TakesPatternAndNameField) {
  // The ":" is at index 8, so the pattern is "AA*3BB" and the name field starts at index 10, past
  // the kind code.
  SignatureRecord r = RecordFromMarkedText("03AA*3BB:BVName");
  EXPECT_EQ(r.PatternText, "AA??????BB");
  EXPECT_EQ(r.NameField, "VName");

  SignatureRecord longName = RecordFromMarkedText("01AA:BT" + std::string(40, 'n'));
  // The class letter counts towards the 30 characters, which leaves 29 for the name.
  EXPECT_EQ(longName.NameField, "T" + std::string(29, 'n'));

  // 20 tokens "*9" grow to 360 characters: cut to 128.
  std::string stars;
  for (int i = 0; i < 20; ++i) stars += "*9";
  SignatureRecord wide = RecordFromMarkedText("20" + stars + ":BVW");
  EXPECT_EQ(wide.PatternText, std::string(128, '?'));

  // With the ":" at index 2 there is no pattern before it, and nothing follows it for the name
  // field.
  EXPECT_EQ(RecordFromMarkedText("00:").PatternText, "");
  EXPECT_EQ(RecordFromMarkedText("00:").NameField, "");
}

TEST(DecodeAndRecord, RoundTripWithTheEncoderForEveryLineNumberRange) {
  for (int n : {7, 100, 255, 256, 999, 1006}) {
    SCOPED_TRACE(n);
    const std::string text = RecordTextOf({"4D", "5A", "??", "*2", "50"}, 'T', "Some Trojan");
    SignatureRecord r = RecordFromMarkedText(DecodeSignatureLine(EncodeSignatureLine(text, n), n));
    EXPECT_EQ(r.PatternText, "4D5A??????50");
    EXPECT_EQ(r.NameField, "TSome Trojan");
  }
}

// ---------------------------------------------------------------- header

TEST(ParseHeaderText, SplitsTitleCountWordAndChecksum) {
  // A title loses just the one character before "::", so the first row, with two blanks there,
  // keeps one of them. In the second row the first blank comes after 23 digits, beyond the 20
  // characters searched, and the count word stays empty.
  const struct {
    std::string text;
    std::string title, countWord;
    bool stated;
    int32_t checksum;
    const char* note;
  } rows[] = {
      {"QUARVEL sigs  ::1234 nasties.5678", "QUARVEL sigs ", "1234 ", true, 5678, "full header"},
      {"Sigs ::12345678901234567890123 x.1", "Sigs", "", true, 1, "no blank within 20 characters"},
      {"Sigs ::7 known. -42 ", "Sigs", "7 ", true, -42, "blanks around a negative checksum"},
      {"Sigs ::7 known.abc", "Sigs", "7 ", false, 0, "checksum not a number"},
      {"Sigs ::7 known.99999999999", "Sigs", "7 ", false, 0, "beyond 32 bits"},
      {"12345", "", "", true, 12345, "no dot: the first 18 characters"},
      {"::3 x.1", "", "3 ", true, 1, "empty title"},
      {"Sigs 3 x.1", "", "", true, 1, "no separator"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    SignatureHeader h = ParseHeaderText(row.text);
    EXPECT_EQ(h.Title, row.title);
    EXPECT_EQ(h.CountWord, row.countWord);
    EXPECT_EQ(h.ChecksumStated, row.stated);
    // StoredChecksum has a meaning just when ChecksumStated is true.
    if (row.stated) {
      EXPECT_EQ(h.StoredChecksum, row.checksum);
    }
  }
}

TEST(ParseHeaderText, NastiesTextAndStatedCountFromTheCountWord) {
  // The word with its blank and "nasties" make exactly 12 characters, so nothing is cut here; with
  // six digits the last two letters go.
  EXPECT_EQ(NastiesTextOf("1234 "), "1234 nasties");
  EXPECT_EQ(StatedCountOf("1234 "), 1234);
  EXPECT_EQ(NastiesTextOf(""), "nasties");
  EXPECT_EQ(StatedCountOf(""), 0);
  EXPECT_EQ(NastiesTextOf("123456 "), "123456 nasti");  // cut to 12
  EXPECT_EQ(StatedCountOf("12a "), 0);
  EXPECT_EQ(StatedCountOf("70000 "), 0);  // not a 16-bit number
}

TEST(DecodeHeaderLine, RemovesTheThirdCharacterOfTheMarkedHeader) {
  // "QU" is not a number, so the count reads 0 and the decoder puts its ":" at index 2, the
  // character DecodeHeaderLine removes.
  SignatureHeader h = DecodeHeaderLine(EncodeSignatureLine("QUARVEL sigs  ::3 signatures.77", 6));
  EXPECT_EQ(h.HeaderText, "QUARVEL sigs  ::3 signatures.77");
  EXPECT_EQ(h.Title, "QUARVEL sigs ");
  EXPECT_EQ(h.StoredChecksum, 77);
}

// ---------------------------------------------------------------- the file reader

std::vector<std::string> Lines(const std::string& bytes) { return common::SplitDosLines(bytes); }

// Feeds the lines in order and ignores the kind reported for each. Finish is left to the caller,
// so a test can also inspect a reader whose file would be refused.
SignatureFileReader ReadAll(const std::vector<std::string>& lines) {
  SignatureFileReader reader;
  for (const std::string& line : lines) reader.AddLine(line);
  return reader;
}

TEST(SignatureFileReader, LoadsABuiltFile) {
  const std::vector<std::string> records = {RecordTextOf({"4D", "5A"}, 'V', "Alpha"),
                                            RecordTextOf({"01", "??", "02"}, 'T', "Beta")};
  SignatureFileReader reader = ReadAll(Lines(SignatureFileBytes(records, "QUARVEL test")));
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  // The trailing blank remains because parsing removes one character before "::" and no more.
  EXPECT_EQ(reader.Header().Title, "QUARVEL test ");
  EXPECT_EQ(reader.Header().CountWord, "2 ");
  ASSERT_EQ(reader.Records().size(), 2u);
  EXPECT_EQ(reader.Records()[0].PatternText, "4D5A");
  EXPECT_EQ(reader.Records()[0].NameField, "VAlpha");
  EXPECT_EQ(reader.Records()[1].PatternText, "01??02");
  EXPECT_EQ(reader.Records()[1].NameField, "TBeta");
  EXPECT_EQ(reader.FreeTexts(),
            (std::vector<std::string>{"Test signature file", "line two", "line three", "line four", "line five"}));
}

TEST(SignatureFileReader, BlankLinesShiftNothing) {
  const std::vector<std::string> records = {RecordTextOf({"4D", "5A"}, 'V', "Alpha")};
  std::vector<std::string> lines = Lines(SignatureFileBytes(records));
  std::vector<std::string> spaced;
  for (const std::string& line : lines) {
    spaced.push_back("");
    spaced.push_back(" \t ");
    spaced.push_back(line);
  }
  SignatureFileReader reader = ReadAll(spaced);
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  // Equal sums show that blank lines neither add characters nor change the line numbers that enter
  // the sum.
  EXPECT_EQ(reader.Checksum(), ReadAll(lines).Checksum());
  ASSERT_EQ(reader.Records().size(), 1u);
  EXPECT_EQ(reader.Records()[0].NameField, "VAlpha");
}

TEST(SignatureFileReader, LineSevenCountsInTheChecksumLineSixDoesNot) {
  const std::vector<std::string> first5 = {"a", "b", "c", "d", "e"};
  SignatureFileReader five = ReadAll(first5);
  std::vector<std::string> lines = first5;
  lines.push_back("AB");  // line 6: the header, not summed
  EXPECT_EQ(ReadAll(lines).Checksum(), five.Checksum());
  lines.push_back("AB");  // line 7
  EXPECT_EQ(ReadAll(lines).Checksum(), five.Checksum() + 148);
}

TEST(SignatureFileReader, VerdictsOfDamagedFiles) {
  const std::vector<std::string> records = {RecordTextOf({"4D", "5A"}, 'V', "Alpha")};
  const std::vector<std::string> good = Lines(SignatureFileBytes(records));

  std::vector<std::string> changed = good;
  changed[6][0] = changed[6][0] == '0' ? '1' : '0';  // one byte of the record line
  EXPECT_EQ(ReadAll(changed).Finish(), SignatureFileReader::Verdict::ChecksumDiffers);

  std::vector<std::string> freeText = good;
  // Free text is not scrambled but is summed, so one added character is enough to change the
  // verdict.
  freeText[0] += "!";
  EXPECT_EQ(ReadAll(freeText).Finish(), SignatureFileReader::Verdict::ChecksumDiffers);

  EXPECT_EQ(ReadAll(Lines(SignatureFileBytes(records, "T", 12345))).Finish(),
            SignatureFileReader::Verdict::ChecksumDiffers);

  const std::vector<std::string> five(good.begin(), good.begin() + 5);
  // After five counted lines the next number is 6, and HasHeader needs it to be past 6.
  EXPECT_EQ(ReadAll(five).Finish(), SignatureFileReader::Verdict::NoHeader);
  EXPECT_EQ(ReadAll({}).Finish(), SignatureFileReader::Verdict::NoHeader);

  // A header without "." states no checksum (its first 18 characters are no number): any
  // content is accepted.
  SignatureFileReader noDot = ReadAll(Lines(SignatureFileWithHeader(records, "QU  ::1 sigs")));
  EXPECT_FALSE(noDot.Header().ChecksumStated);
  EXPECT_EQ(noDot.Finish(), SignatureFileReader::Verdict::Accepted);
}

TEST(SignatureFileReader, HeaderWithoutRecordsLoadsEmpty) {
  // The file ends with its header, so the checksum covers the free texts alone.
  SignatureFileReader reader = ReadAll(Lines(SignatureFileBytes({})));
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  EXPECT_TRUE(reader.Records().empty());
}

TEST(SignatureFileReader, RecordsBeyondTheTableAreLeftOutAndCounted) {
  std::vector<std::string> records;
  for (int i = 0; i < 1003; ++i) records.push_back(RecordTextOf({"AA", "BB"}, 'V', "N" + std::to_string(i)));
  SignatureFileReader reader = ReadAll(Lines(SignatureFileBytes(records)));
  // Accepted shows that the three lines left out were still summed, as the stated checksum covers
  // them.
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  ASSERT_EQ(reader.Records().size(), kMaxSignatures);
  EXPECT_EQ(reader.LeftOut(), 3);
  EXPECT_EQ(reader.Records().front().NameField, "VN0");
  // The table keeps the first records in file order, and the ones dropped are N1000 to N1002.
  EXPECT_EQ(reader.Records().back().NameField, "VN999");
}

}  // namespace
}  // namespace quarvel
