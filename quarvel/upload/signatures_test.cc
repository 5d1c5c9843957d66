#include "quarvel/upload/signatures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/scoped_environment.h"
#include "common/text/dos_lines.h"
#include "quarvel/upload/scramble.h"
#include "quarvel/upload/signature_test_support.h"

namespace quarvel {
namespace {

using common::testing::ReadFileBytes;
using common::testing::WriteFileBytes;
using testing::RecordText;
using testing::ScanState;
using testing::SignatureFileBytes;
using testing::SignatureFileWithHeader;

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
  uint64_t exact = 0;
  for (uint64_t j = 1; j <= 255; ++j) exact += 255 + 0x7FFFFFFFull + j;
  EXPECT_EQ(LineChecksum(line, 0x7FFFFFFF), static_cast<uint32_t>(exact));
}

// ---------------------------------------------------------------- decoding

TEST(DecodeSignatureLine, MarksTheRecordAfterItsPattern) {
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
    EXPECT_EQ(DecodeSignatureLine(EncodeSignatureLine(row.record, 9), 9), row.marked);
  }
}

TEST(DecodeSignatureLine, ALineDecodedWithTheWrongNumberIsNotTheRecord) {
  const std::string line = EncodeSignatureLine("02AABBBVName", 7);
  EXPECT_NE(DecodeSignatureLine(line, 8), "02AABB:BVName");
}

TEST(ExpandPatternText, ReplacesStarTokens) {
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
  SignatureRecord r = RecordFromMarkedText("03AA*3BB:BVName");
  EXPECT_EQ(r.PatternText, "AA??????BB");
  EXPECT_EQ(r.NameField, "VName");

  SignatureRecord longName = RecordFromMarkedText("01AA:BT" + std::string(40, 'n'));
  EXPECT_EQ(longName.NameField, "T" + std::string(29, 'n'));

  // 20 tokens "*9" grow to 360 characters: cut to 128.
  std::string stars;
  for (int i = 0; i < 20; ++i) stars += "*9";
  SignatureRecord wide = RecordFromMarkedText("20" + stars + ":BVW");
  EXPECT_EQ(wide.PatternText, std::string(128, '?'));

  EXPECT_EQ(RecordFromMarkedText("00:").PatternText, "");
  EXPECT_EQ(RecordFromMarkedText("00:").NameField, "");
}

TEST(DecodeAndRecord, RoundTripWithTheEncoderForEveryLineNumberRange) {
  for (int n : {7, 100, 255, 256, 999, 1006}) {
    SCOPED_TRACE(n);
    const std::string text = RecordText({"4D", "5A", "??", "*2", "50"}, 'T', "Some Trojan");
    SignatureRecord r = RecordFromMarkedText(DecodeSignatureLine(EncodeSignatureLine(text, n), n));
    EXPECT_EQ(r.PatternText, "4D5A??????50");
    EXPECT_EQ(r.NameField, "TSome Trojan");
  }
}

// ---------------------------------------------------------------- header

TEST(ParseHeaderText, SplitsTitleCountWordAndChecksum) {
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
    if (row.stated) {
      EXPECT_EQ(h.StoredChecksum, row.checksum);
    }
  }
}

TEST(ParseHeaderText, NastiesTextAndStatedCountFromTheCountWord) {
  EXPECT_EQ(NastiesTextOf("1234 "), "1234 nasties");
  EXPECT_EQ(StatedCountOf("1234 "), 1234);
  EXPECT_EQ(NastiesTextOf(""), "nasties");
  EXPECT_EQ(StatedCountOf(""), 0);
  EXPECT_EQ(NastiesTextOf("123456 "), "123456 nasti");  // cut to 12
  EXPECT_EQ(StatedCountOf("12a "), 0);
  EXPECT_EQ(StatedCountOf("70000 "), 0);  // not a 16-bit number
}

TEST(DecodeHeaderLine, RemovesTheThirdCharacterOfTheMarkedHeader) {
  SignatureHeader h = DecodeHeaderLine(EncodeSignatureLine("QUARVEL sigs  ::3 signatures.77", 6));
  EXPECT_EQ(h.HeaderText, "QUARVEL sigs  ::3 signatures.77");
  EXPECT_EQ(h.Title, "QUARVEL sigs ");
  EXPECT_EQ(h.StoredChecksum, 77);
}

// ---------------------------------------------------------------- the file reader

std::vector<std::string> Lines(const std::string& bytes) { return common::SplitDosLines(bytes); }

SignatureFileReader ReadAll(const std::vector<std::string>& lines) {
  SignatureFileReader reader;
  for (const std::string& line : lines) reader.AddLine(line);
  return reader;
}

TEST(SignatureFileReader, LoadsABuiltFile) {
  const std::vector<std::string> records = {RecordText({"4D", "5A"}, 'V', "Alpha"),
                                            RecordText({"01", "??", "02"}, 'T', "Beta")};
  SignatureFileReader reader = ReadAll(Lines(SignatureFileBytes(records, "QUARVEL test")));
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  EXPECT_EQ(reader.Header().Title, "QUARVEL test ");
  EXPECT_EQ(reader.Header().CountWord, "2 ");
  ASSERT_EQ(reader.Records().size(), 2u);
  EXPECT_EQ(reader.Records()[0].PatternText, "4D5A");
  EXPECT_EQ(reader.Records()[0].NameField, "VAlpha");
  EXPECT_EQ(reader.Records()[1].PatternText, "01??02");
  EXPECT_EQ(reader.Records()[1].NameField, "TBeta");
}

TEST(SignatureFileReader, BlankLinesShiftNothing) {
  const std::vector<std::string> records = {RecordText({"4D", "5A"}, 'V', "Alpha")};
  std::vector<std::string> lines = Lines(SignatureFileBytes(records));
  std::vector<std::string> spaced;
  for (const std::string& line : lines) {
    spaced.push_back("");
    spaced.push_back(" \t ");
    spaced.push_back(line);
  }
  SignatureFileReader reader = ReadAll(spaced);
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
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
  const std::vector<std::string> records = {RecordText({"4D", "5A"}, 'V', "Alpha")};
  const std::vector<std::string> good = Lines(SignatureFileBytes(records));

  std::vector<std::string> changed = good;
  changed[6][0] = changed[6][0] == '0' ? '1' : '0';  // one byte of the record line
  EXPECT_EQ(ReadAll(changed).Finish(), SignatureFileReader::Verdict::ChecksumDiffers);

  std::vector<std::string> freeText = good;
  freeText[0] += "!";
  EXPECT_EQ(ReadAll(freeText).Finish(), SignatureFileReader::Verdict::ChecksumDiffers);

  EXPECT_EQ(ReadAll(Lines(SignatureFileBytes(records, "T", 12345))).Finish(),
            SignatureFileReader::Verdict::ChecksumDiffers);

  const std::vector<std::string> five(good.begin(), good.begin() + 5);
  EXPECT_EQ(ReadAll(five).Finish(), SignatureFileReader::Verdict::NoHeader);
  EXPECT_EQ(ReadAll({}).Finish(), SignatureFileReader::Verdict::NoHeader);

  // A header without "." states no checksum (its first 18 characters are no number): any
  // content is accepted.
  SignatureFileReader noDot = ReadAll(Lines(SignatureFileWithHeader(records, "QU  ::1 sigs")));
  EXPECT_FALSE(noDot.Header().ChecksumStated);
  EXPECT_EQ(noDot.Finish(), SignatureFileReader::Verdict::Accepted);
}

TEST(SignatureFileReader, HeaderWithoutRecordsLoadsEmpty) {
  SignatureFileReader reader = ReadAll(Lines(SignatureFileBytes({})));
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  EXPECT_TRUE(reader.Records().empty());
}

TEST(SignatureFileReader, RecordsBeyondTheTableAreLeftOutAndCounted) {
  std::vector<std::string> records;
  for (int i = 0; i < 1003; ++i) records.push_back(RecordText({"AA", "BB"}, 'V', "N" + std::to_string(i)));
  SignatureFileReader reader = ReadAll(Lines(SignatureFileBytes(records)));
  EXPECT_EQ(reader.Finish(), SignatureFileReader::Verdict::Accepted);
  ASSERT_EQ(reader.Records().size(), kMaxSignatures);
  EXPECT_EQ(reader.LeftOut(), 3);
  EXPECT_EQ(reader.Records().front().NameField, "VN0");
  EXPECT_EQ(reader.Records().back().NameField, "VN999");
}

// ---------------------------------------------------------------- the loader of a run

class LoadSignaturesTest : public ::testing::Test {
 protected:
  ScanState s{/*terminal=*/true};
  std::string SigPath() const { return s.ProgramDir() + "QUARVEL.SIG"; }
  std::string UpdatePath() const { return s.ProgramDir() + "ZUP.UPD"; }
  std::vector<std::string> TwoRecords() const {
    return {RecordText({"4D", "5A"}, 'V', "Alpha"), RecordText({"01", "*2", "02"}, 'T', "Beta")};
  }
};

TEST_F(LoadSignaturesTest, LoadsShowsTheTitleAndFillsTheTable) {
  s.state.config.RepackCommand = "zip -q %n %f";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords(), "QUARVEL test"));
  LoadSignatures(s.state);

  EXPECT_TRUE(s.state.SignaturesLoaded);
  ASSERT_EQ(s.state.SignatureCount, 2);
  EXPECT_EQ(s.state.SignatureTable[1].PatternText, "01????02");
  EXPECT_EQ(s.state.NastiesText, "2 nasties");
  EXPECT_EQ(s.state.StatedCount, 2);
  EXPECT_TRUE(s.console.OutputContains("QUARVEL QUARVEL test knows 2 nasties"));
  EXPECT_GE(s.console.clearRowCount(), 1);  // the title row is wiped
  EXPECT_TRUE(s.console.cursorHidden());
  EXPECT_EQ(s.state.config.RepackCommand, "zip -q %n %f");
  EXPECT_FALSE(std::filesystem::exists(s.ProgramDir() + "Ad"));
  EXPECT_TRUE(s.state.CommentFile.empty());
}

TEST_F(LoadSignaturesTest, RedirectedConsoleEndsTheTitleLine) {
  ScanState plain{/*terminal=*/false};
  plain.state.config.RepackCommand = "zip";
  WriteFileBytes(plain.ProgramDir() + "QUARVEL.SIG", SignatureFileBytes(TwoRecords(), "QUARVEL test"));
  LoadSignatures(plain.state);
  EXPECT_TRUE(plain.console.HasLine("QUARVEL QUARVEL test knows 2 nasties"));
}

TEST_F(LoadSignaturesTest, InstallsAPendingUpdateInTheSameRun) {
  s.state.config.RepackCommand = "zip";
  WriteFileBytes(UpdatePath(), SignatureFileBytes(TwoRecords(), "New edition"));
  LoadSignatures(s.state);
  EXPECT_EQ(s.state.SignatureCount, 2);
  EXPECT_FALSE(std::filesystem::exists(UpdatePath()));
  EXPECT_TRUE(std::filesystem::exists(SigPath()));
}

TEST_F(LoadSignaturesTest, AnUpdateReplacesTheOldFile) {
  s.state.config.RepackCommand = "zip";
  WriteFileBytes(SigPath(), SignatureFileBytes({RecordText({"AA", "BB"}, 'V', "Old")}, "Old edition"));
  WriteFileBytes(UpdatePath(), SignatureFileBytes(TwoRecords(), "New edition"));
  LoadSignatures(s.state);
  ASSERT_EQ(s.state.SignatureCount, 2);
  EXPECT_EQ(s.state.SignatureTable[0].NameField, "VAlpha");
  EXPECT_FALSE(std::filesystem::exists(UpdatePath()));
}

TEST_F(LoadSignaturesTest, SaysHowManyRecordsWereLeftOut) {
  s.state.config.RepackCommand = "zip";
  std::vector<std::string> records(1002, RecordText({"AA", "BB"}, 'V', "Same"));
  WriteFileBytes(SigPath(), SignatureFileBytes(records));
  LoadSignatures(s.state);
  EXPECT_EQ(s.state.SignatureCount, 1000);
  EXPECT_EQ(s.state.SignaturesLeftOut, 2);
  ASSERT_EQ(s.LoggedWith("signatures 2 records").size(), 1u);
}

TEST_F(LoadSignaturesTest, ProgressBarFollowsTheLinesAgainstTheStatedCount) {
  s.state.config.RepackCommand = "zip";
  // The count word says 40: the bar is drawn as the record lines 7, 8, ... come in.
  const std::string header = "QU  ::40 signatures";
  WriteFileBytes(SigPath(), SignatureFileWithHeader(TwoRecords(), header));
  LoadSignatures(s.state);
  std::vector<std::string> cells;
  for (const std::string& e : s.console.events()) {
    if (e.rfind("cells:", 0) == 0) cells.push_back(e);
  }
  // Line 7 of 40: 17% of 80 columns; line 8: 20%.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], "cells:1:13:H");
  EXPECT_EQ(cells[1], "cells:1:16:H");
}

TEST_F(LoadSignaturesTest, OnlyTheFirst255CharactersOfALineCount) {
  s.state.config.RepackCommand = "zip";
  // A record line of 127 encoded characters (254 digits), then 146 more digits that the
  // reader skips: the record and the checksum come from the first 255 characters.
  const std::string record = RecordText({"4D", "5A"}, 'V', std::string(127 - 8, 'n'));
  ASSERT_EQ(record.size(), 127u);
  const std::string stored = EncodeSignatureLine(record, 7);
  const std::string longLine = stored + "7" + std::string(145, 'F');
  const std::vector<std::string> texts = {"a", "b", "c", "d", "e"};
  uint32_t sum = 0;
  for (int i = 0; i < 5; ++i) sum += LineChecksum(texts[i], i + 1);
  sum += LineChecksum(longLine.substr(0, 255), 7);
  std::string bytes;
  for (const std::string& t : texts) bytes += t + "\r\n";
  bytes += EncodeSignatureLine("QU  ::1 sigs." + std::to_string(static_cast<int32_t>(sum)), 6) + "\r\n";
  bytes += longLine + "\r\n";
  WriteFileBytes(SigPath(), bytes);
  LoadSignatures(s.state);
  ASSERT_EQ(s.state.SignatureCount, 1);
  EXPECT_EQ(s.state.SignatureTable[0].PatternText, "4D5A");
  EXPECT_EQ(s.state.SignatureTable[0].NameField, "V" + std::string(29, 'n'));
}

TEST_F(LoadSignaturesTest, GarbageRecordLinesLoadWithoutHarm) {
  s.state.config.RepackCommand = "zip";
  // A header without "." states no checksum, so whatever the lines hold is loaded.
  std::string bytes = "a\r\nb\r\nc\r\nd\r\ne\r\n" + EncodeSignatureLine("QU  ::5 sigs", 6) + "\r\n";
  bytes += "not hex at all\r\n";
  bytes += "ABC\r\n";                      // odd length
  bytes += std::string(600, 'Z') + "\r\n";  // huge, no valid pair
  bytes += "\x01\x02\xFF\xFE 00 11\r\n";
  bytes += std::string(300, '7') + "\r\n";  // huge, all valid pairs
  WriteFileBytes(SigPath(), bytes);
  LoadSignatures(s.state);
  EXPECT_EQ(s.state.SignatureCount, 5);
  for (const SignatureRecord& r : s.state.SignatureTable) {
    EXPECT_LE(r.PatternText.size(), kMaxPatternText);
    EXPECT_LE(r.NameField.size(), kMaxNameField);
  }
}

// The comment file of the packer.
TEST_F(LoadSignaturesTest, WritesTheCommentFileAndPointsTheCommandAtIt) {
  const std::string headerFile = s.temp / "ZIPHEAD.TXT";
  WriteFileBytes(headerFile, "Welcome to the board\r\nsecond line\r\n");
  s.state.config.RepackCommand = "zip -q %n %f -z <" + headerFile + " trailing words";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords(), "QUARVEL test"));
  LoadSignatures(s.state);

  const std::string comment = s.ProgramDir() + "Ad";
  EXPECT_EQ(s.state.config.RepackCommand, "zip -q %n %f -z <" + comment);
  EXPECT_EQ(s.state.CommentFile, comment);
  const std::vector<std::string> lines = common::SplitDosLines(ReadFileBytes(comment));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Welcome to the board");
  EXPECT_EQ(lines[1], "second line");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "\xD5" + std::string(75, '\xCD') + "\xB8");
  EXPECT_EQ(lines[4].size(), 77u);
  EXPECT_EQ(lines[4].front(), '\xB3');
  EXPECT_NE(lines[4].find("This file checked by QUARVEL 1.21 IdentA IdentB"), std::string::npos);
  EXPECT_EQ(lines[5].size(), 77u);
  EXPECT_NE(lines[5].find("passed scan for 2 nasties on "), std::string::npos);
  EXPECT_EQ(lines[6], "\xD4" + std::string(75, '\xCD') + "\xBE");
  EXPECT_EQ(lines[7], "");
}

TEST_F(LoadSignaturesTest, CentresTheBoxTexts) {
  const std::string headerFile = s.temp / "H";
  WriteFileBytes(headerFile, "");
  s.state.config.RepackCommand = "zip <" + headerFile;
  s.state.IdentTextA = "";
  s.state.IdentTextB = "";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords()));
  LoadSignatures(s.state);
  const std::vector<std::string> lines = common::SplitDosLines(ReadFileBytes(s.ProgramDir() + "Ad"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");  // an empty header file still gives one line
  // "This file checked by QUARVEL 1.21  " is 35 characters: 20 blanks before, 20 after.
  EXPECT_EQ(lines[3], "\xB3" + std::string(20, ' ') + "This file checked by QUARVEL 1.21  " + std::string(20, ' ') + "\xB3");
}

TEST_F(LoadSignaturesTest, DefaultCommandOnADosDrive) {
  // The default command names c:\g\ZIPHEAD.TXT; with the program in C:\BBS the command
  // becomes its text up to the "<" followed by C:\BBS\Ad.
  common::testing::ScopedEnvironment drive("DOSDRIVE_C", s.temp.path());
  WriteFileBytes(s.temp / "g/ZIPHEAD.TXT", "head\r\n");
  std::filesystem::create_directories(s.temp / "BBS");
  s.state.ProgramDirectory = "C:\\BBS\\";
  WriteFileBytes(s.temp / "BBS/QUARVEL.SIG", SignatureFileBytes(TwoRecords()));
  LoadSignatures(s.state);
  EXPECT_EQ(s.state.config.RepackCommand, "Pkzip.exe -ex %n %f -z <C:\\BBS\\Ad");
  EXPECT_EQ(common::SplitDosLines(ReadFileBytes(s.temp / "BBS/Ad")).front(), "head");
}

// ---------------------------------------------------------------- fatal stops

// A console that also writes everything to standard error, where a death test can see it.
class EchoConsole : public common::testing::FakeConsole {
 public:
  using FakeConsole::FakeConsole;
  void WriteLine(std::string_view text) override {
    FakeConsole::WriteLine(text);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  void Write(std::string_view text) override {
    FakeConsole::Write(text);
    std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
  }
};

class LoadSignaturesStopTest : public LoadSignaturesTest {
 protected:
  void SetUp() override {
    // "fast": the child is a fork of this test, so it removes this fixture's work root.
    GTEST_FLAG_SET(death_test_style, "fast");
    s.state.console = &echo;
    s.state.config.RepackCommand = "zip";
  }
  EchoConsole echo{false, 80};
};

TEST_F(LoadSignaturesStopTest, MissingFileShowsTheBannerAndEnds255) {
  EXPECT_EXIT(LoadSignatures(s.state), ::testing::ExitedWithCode(255),
              "QUARVEL \\[QUARVEL\\]1\\.21 .*QUARVEL\\.SIG virus signature file missing");
  EXPECT_FALSE(std::filesystem::exists(s.state.WorkRootDirectory));
}

TEST_F(LoadSignaturesStopTest, ChangedByteEnds255WithTheCorruptedText) {
  std::string bytes = SignatureFileBytes(TwoRecords());
  const std::size_t lastLine = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  bytes[lastLine + 3] = bytes[lastLine + 3] == 'A' ? 'B' : 'A';
  WriteFileBytes(SigPath(), bytes);
  EXPECT_EXIT(LoadSignatures(s.state), ::testing::ExitedWithCode(255),
              "QUARVEL\\.SIG Data File Corrupted, program stopped\\.\n"
              "Copy a clean \"ZUP\\.UPD\" Data File back into .*/PROG/\n");
  EXPECT_FALSE(std::filesystem::exists(s.state.WorkRootDirectory));
}

TEST_F(LoadSignaturesStopTest, FileWithoutHeaderIsCorrupted) {
  WriteFileBytes(SigPath(), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EXIT(LoadSignatures(s.state), ::testing::ExitedWithCode(255), "Data File Corrupted");
}

TEST_F(LoadSignaturesStopTest, MissingHeaderFileOfTheRepackCommandEnds0) {
  s.state.config.RepackCommand = "zip -z < " + (s.temp / "NOHEAD.TXT") + " more";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords()));
  EXPECT_EXIT(LoadSignatures(s.state), ::testing::ExitedWithCode(0),
              "ERROR: Compression Header File  .*/NOHEAD\\.TXT  does NOT exist !\n"
              "       to reinstall QUARVEL  re-run  QUARVEL /install  \n");
  EXPECT_FALSE(std::filesystem::exists(s.state.WorkRootDirectory));
}

}  // namespace
}  // namespace quarvel
