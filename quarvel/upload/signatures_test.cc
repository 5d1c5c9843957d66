/*
 * Runs LoadSignatures on signature files built in a temporary folder, then checks the run state,
 * the console and the files left behind. The first fixture covers loads that let the run go on,
 * where the returned Stop converts to false. The second puts a redirected console in place and
 * covers loads that end the run, with their exit code and texts. Most tests set RepackCommand
 * first, because the load finishes with WriteCommentFile and the default command names a header
 * file that would have to exist.
 */
#include "quarvel/upload/signatures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/scoped_environment.h"
#include "common/text/dos_lines.h"
#include "quarvel/signatures/scramble.h"
#include "quarvel/signatures/signature_test_support.h"
#include "quarvel/upload/signature_test_support.h"

namespace quarvel {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::WriteFileBytes;
using test_support::ScanState;
using test_support::SignatureFileBytes;
using test_support::SignatureFileWithHeader;

// The lines of the packer's comment input, each ended by LF; a CR anywhere fails.
std::vector<std::string> PackerLines(const std::string& bytes) {
  EXPECT_EQ(bytes.find('\r'), std::string::npos) << "no CR: the packer adds its own line ends";
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each round takes the text up to the next LF and moves start past it, so "a\nb\n" gives two
  // lines and leaves start at 4, the size. A last line without LF is not returned, and start then
  // stays short of the size.
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "the last line is ended too";
  return lines;
}

// ---------------------------------------------------------------- the loader of a run

class LoadSignaturesTest : public ::testing::Test {
 protected:
  ScanState s{/*terminal=*/true};
  std::string SigPath() const { return s.ProgramDir() + "QUARVEL.SIG"; }
  std::string UpdatePath() const { return s.ProgramDir() + "ZUP.UPD"; }
  std::vector<std::string> TwoRecords() const {
    return {RecordTextOf({"4D", "5A"}, 'V', "Alpha"), RecordTextOf({"01", "*2", "02"}, 'T', "Beta")};
  }
};

TEST_F(LoadSignaturesTest, LoadsShowsTheTitleAndFillsTheTable) {
  // Without a "<" in the command WriteCommentFile returns at once, which is why the command stays
  // as it is and neither the "Ad" file nor CommentFile is set.
  s.state.config.RepackCommand = "zip -q %n %f";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords(), "QUARVEL test"));
  EXPECT_FALSE(LoadSignatures(s.state));

  EXPECT_TRUE(s.state.SignaturesLoaded);
  // A hard assertion, since the next line indexes the second record.
  ASSERT_EQ(s.state.SignatureCount, 2);
  EXPECT_EQ(s.state.SignatureTable[1].PatternText, "01????02");
  EXPECT_EQ(s.state.NastiesText, "2 nasties");
  EXPECT_EQ(s.state.StatedCount, 2);
  // The first QUARVEL is the program name from the configuration, the second belongs to the title
  // in the signature file's header.
  EXPECT_TRUE(s.console.OutputContains("QUARVEL QUARVEL test knows 2 nasties"));
  EXPECT_GE(s.console.clearRowCount(), 1);  // the title row is wiped
  EXPECT_TRUE(s.console.cursorHidden());
  EXPECT_EQ(s.state.config.RepackCommand, "zip -q %n %f");
  EXPECT_FALSE(std::filesystem::exists(s.ProgramDir() + "Ad"));
  EXPECT_TRUE(s.state.CommentFile.empty());
}

TEST_F(LoadSignaturesTest, RedirectedConsoleEndsTheTitleLine) {
  // This state has its own temporary folder, so the file's path is built from plain and not with
  // SigPath(), which points into the fixture's folder.
  ScanState plain{/*terminal=*/false};
  plain.state.config.RepackCommand = "zip";
  WriteFileBytes(plain.ProgramDir() + "QUARVEL.SIG", SignatureFileBytes(TwoRecords(), "QUARVEL test"));
  EXPECT_FALSE(LoadSignatures(plain.state));
  EXPECT_TRUE(plain.console.HasLine("QUARVEL QUARVEL test knows 2 nasties"));
}

TEST_F(LoadSignaturesTest, InstallsAPendingUpdateInTheSameRun) {
  s.state.config.RepackCommand = "zip";
  // No signature file exists yet: the removal before the rename finds nothing to remove, and the
  // update must still be moved into place.
  WriteFileBytes(UpdatePath(), SignatureFileBytes(TwoRecords(), "New edition"));
  EXPECT_FALSE(LoadSignatures(s.state));
  EXPECT_EQ(s.state.SignatureCount, 2);
  EXPECT_FALSE(std::filesystem::exists(UpdatePath()));
  EXPECT_TRUE(std::filesystem::exists(SigPath()));
}

TEST_F(LoadSignaturesTest, AnUpdateReplacesTheOldFile) {
  s.state.config.RepackCommand = "zip";
  // The old file holds one record and the update two, so the count alone tells which of them was
  // read.
  WriteFileBytes(SigPath(), SignatureFileBytes({RecordTextOf({"AA", "BB"}, 'V', "Old")}, "Old edition"));
  WriteFileBytes(UpdatePath(), SignatureFileBytes(TwoRecords(), "New edition"));
  EXPECT_FALSE(LoadSignatures(s.state));
  ASSERT_EQ(s.state.SignatureCount, 2);
  EXPECT_EQ(s.state.SignatureTable[0].NameField, "VAlpha");
  EXPECT_FALSE(std::filesystem::exists(UpdatePath()));
}

TEST_F(LoadSignaturesTest, SaysHowManyRecordsWereLeftOut) {
  s.state.config.RepackCommand = "zip";
  // The table holds 1000 records, so 1002 leave 2 out. The records are identical on purpose of the
  // count: duplicates are not merged, and the load goes on with a note instead of stopping.
  std::vector<std::string> records(1002, RecordTextOf({"AA", "BB"}, 'V', "Same"));
  WriteFileBytes(SigPath(), SignatureFileBytes(records));
  EXPECT_FALSE(LoadSignatures(s.state));
  EXPECT_EQ(s.state.SignatureCount, 1000);
  EXPECT_EQ(s.state.SignaturesLeftOut, 2);
  ASSERT_EQ(s.LoggedWith("signatures 2 records").size(), 1u);
}

TEST_F(LoadSignaturesTest, ProgressBarFollowsTheLinesAgainstTheStatedCount) {
  s.state.config.RepackCommand = "zip";
  // The count word says 40: the bar is drawn as the record lines 7, 8, ... come in.
  const std::string header = "QU  ::40 signatures";
  // The stated count of 40 only scales the progress bar; the two records load although the count
  // does not match them.
  WriteFileBytes(SigPath(), SignatureFileWithHeader(TwoRecords(), header));
  EXPECT_FALSE(LoadSignatures(s.state));
  std::vector<std::string> cells;
  for (const std::string& e : s.console.events()) {
    if (e.rfind("cells:", 0) == 0) cells.push_back(e);
  }
  // Line 7 of 40: 17% of 80 columns; line 8: 20%.
  ASSERT_EQ(cells.size(), 2u);
  // Fractions are dropped at both steps: 7 of 40 is 17.5%, taken as 17, and 17% of 80 columns is
  // 13.6, drawn as 13. A single division would give 14.
  EXPECT_EQ(cells[0], "cells:1:13:H");
  EXPECT_EQ(cells[1], "cells:1:16:H");
}

TEST_F(LoadSignaturesTest, OnlyTheFirst255CharactersOfALineCount) {
  s.state.config.RepackCommand = "zip";
  // A record line of 127 encoded characters (254 digits), then 146 more digits that the
  // reader skips: the record and the checksum come from the first 255 characters.
  const std::string record = RecordTextOf({"4D", "5A"}, 'V', std::string(127 - 8, 'n'));
  ASSERT_EQ(record.size(), 127u);
  const std::string stored = EncodeSignatureLine(record, 7);
  // 254 digits, one "7" and 145 more make 400 characters. The "7" is the 255th: it has no partner
  // to form a pair, yet it counts in the checksum.
  const std::string longLine = stored + "7" + std::string(145, 'F');
  const std::vector<std::string> texts = {"a", "b", "c", "d", "e"};
  uint32_t sum = 0;
  // Line numbers start at 1 and go into the checksum, so the same text on another line adds a
  // different amount.
  for (int i = 0; i < 5; ++i) sum += LineChecksum(texts[i], i + 1);
  sum += LineChecksum(longLine.substr(0, 255), 7);
  std::string bytes;
  for (const std::string& t : texts) bytes += t + "\r\n";
  bytes += EncodeSignatureLine("QU  ::1 sigs." + std::to_string(static_cast<int32_t>(sum)), 6) + "\r\n";
  bytes += longLine + "\r\n";
  WriteFileBytes(SigPath(), bytes);
  EXPECT_FALSE(LoadSignatures(s.state));
  ASSERT_EQ(s.state.SignatureCount, 1);
  EXPECT_EQ(s.state.SignatureTable[0].PatternText, "4D5A");
  // The name is cut to 30 characters, with the kind letter counted among them.
  EXPECT_EQ(s.state.SignatureTable[0].NameField, "V" + std::string(29, 'n'));
}

TEST_F(LoadSignaturesTest, GarbageRecordLinesLoadWithoutHarm) {
  s.state.config.RepackCommand = "zip";
  // A header without "." states no checksum, so whatever the lines hold is loaded.
  std::string bytes = "a\r\nb\r\nc\r\nd\r\ne\r\n" + EncodeSignatureLine("QU  ::5 sigs", 6) + "\r\n";
  bytes += "not hex at all\r\n";
  bytes += "ABC\r\n";                      // odd length
  bytes += std::string(600, 'Z') + "\r\n";  // huge, no valid pair
  // The blank after \xFE also ends the escape; digits directly behind it would be read as part of
  // it.
  bytes += "\x01\x02\xFF\xFE 00 11\r\n";
  bytes += std::string(300, '7') + "\r\n";  // huge, all valid pairs
  WriteFileBytes(SigPath(), bytes);
  EXPECT_FALSE(LoadSignatures(s.state));
  // Each of the five lines becomes a record, even one without a single valid pair, so the count
  // follows the lines and not their content.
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
  // The header file's name runs from the "<" to the next blank, so the temporary path must not
  // contain one. The trailing words are lost from the command too, which is cut after the "<"
  // before the new path is added.
  s.state.config.RepackCommand = "zip -q %n %f -z <" + headerFile + " trailing words";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords(), "QUARVEL test"));
  EXPECT_FALSE(LoadSignatures(s.state));

  const std::string comment = s.ProgramDir() + "Ad";
  EXPECT_EQ(s.state.config.RepackCommand, "zip -q %n %f -z <" + comment);
  EXPECT_EQ(s.state.CommentFile, comment);
  const std::vector<std::string> lines = PackerLines(ReadFileBytes(comment));
  // Two header lines, a blank one, four of the box, a blank one and the extra line end make nine.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Welcome to the board");
  EXPECT_EQ(lines[1], "second line");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "\xD5" + std::string(75, '\xCD') + "\xB8");
  // 75 characters of text between two frame characters.
  EXPECT_EQ(lines[4].size(), 77u);
  EXPECT_EQ(lines[4].front(), '\xB3');
  EXPECT_NE(lines[4].find("This file checked by QUARVEL 1.21 IdentA IdentB"), std::string::npos);
  EXPECT_EQ(lines[5].size(), 77u);
  // The check stops before the date, which changes with the day of the test.
  EXPECT_NE(lines[5].find("passed scan for 2 nasties on "), std::string::npos);
  EXPECT_EQ(lines[6], "\xD4" + std::string(75, '\xCD') + "\xBE");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "") << "one more line end for the packer's last";
}

TEST_F(LoadSignaturesTest, CentresTheBoxTexts) {
  const std::string headerFile = s.temp / "H";
  WriteFileBytes(headerFile, "");
  s.state.config.RepackCommand = "zip <" + headerFile;
  s.state.IdentTextA = "";
  s.state.IdentTextB = "";
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords()));
  EXPECT_FALSE(LoadSignatures(s.state));
  const std::vector<std::string> lines = PackerLines(ReadFileBytes(s.ProgramDir() + "Ad"));
  // The header file is read in a loop that tests for the end only after the first line, hence 1 +
  // 1 + 4 + 1 + 1 lines.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");  // an empty header file still gives one line
  // "This file checked by QUARVEL 1.21  " is 35 characters: 20 blanks before, 20 after.
  EXPECT_EQ(lines[3], "\xB3" + std::string(20, ' ') + "This file checked by QUARVEL 1.21  " + std::string(20, ' ') + "\xB3");
}

TEST_F(LoadSignaturesTest, DefaultCommandOnADosDrive) {
  // The default command names c:\g\ZIPHEAD.TXT; with the program in C:\BBS the command
  // becomes its text up to the "<" followed by C:\BBS\Ad.
  common::test_support::ScopedEnvironment drive("DOSDRIVE_C", s.temp.path());
  WriteFileBytes(s.temp / "g/ZIPHEAD.TXT", "head\r\n");
  std::filesystem::create_directories(s.temp / "BBS");
  // From here the program directory is a DOS path, so the files are placed by their host path
  // under the folder that stands for drive C. The command keeps the DOS form, while the comment
  // file is found at the host path.
  s.state.ProgramDirectory = "C:\\BBS\\";
  WriteFileBytes(s.temp / "BBS/QUARVEL.SIG", SignatureFileBytes(TwoRecords()));
  EXPECT_FALSE(LoadSignatures(s.state));
  EXPECT_EQ(s.state.config.RepackCommand, "Pkzip.exe -ex %n %f -z <C:\\BBS\\Ad");
  EXPECT_EQ(PackerLines(ReadFileBytes(s.temp / "BBS/Ad")).front(), "head");
}

// ---------------------------------------------------------------- fatal stops

class LoadSignaturesStopTest : public LoadSignaturesTest {
 protected:
  void SetUp() override {
    // Output now goes to plain, and s.console sees nothing more. The command without "<" keeps the
    // comment file from causing a stop of its own.
    s.state.console = &plain;
    s.state.config.RepackCommand = "zip";
  }
  // The stop, and the texts the console showed before it, in this order.
  void ExpectStop(int exitCode, const std::vector<std::string>& shown) {
    const Stop stop = LoadSignatures(s.state);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop.ExitCode(), exitCode);
    const std::string output = plain.Output();
    std::size_t at = 0;
    for (const std::string& text : shown) {
      // The search resumes at the start of the last match, not behind it, so the texts must come
      // in order but may overlap, and one occurrence can satisfy the same text listed twice.
      at = output.find(text, at);
      ASSERT_NE(at, std::string::npos) << "no \"" << text << "\" in order in:\n" << output;
    }
  }
  common::test_support::FakeConsole plain{false, 80};
};

TEST_F(LoadSignaturesStopTest, MissingFileShowsTheBannerAndStops255) {
  // No file is written here, so opening it fails. The name inside the brackets is trimmed, while
  // the version keeps its trailing blank.
  ExpectStop(255, {"QUARVEL [QUARVEL]1.21 ", SigPath() + " virus signature file missing"});
}

TEST_F(LoadSignaturesStopTest, ChangedByteStops255WithTheCorruptedText) {
  std::string bytes = SignatureFileBytes(TwoRecords());
  // Starting 3 from the end skips the file's final CR LF, so the match is the line end before the
  // last record. In "ab\r\ncd\r\n" the search starts at 5, finds 2 and gives 4, the "c".
  const std::size_t lastLine = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  // The replacement differs from the old character whatever that was, and is a hex digit, so the
  // line keeps its length and form.
  bytes[lastLine + 3] = bytes[lastLine + 3] == 'A' ? 'B' : 'A';
  WriteFileBytes(SigPath(), bytes);
  ExpectStop(255, {SigPath() + " Data File Corrupted, program stopped.\n"
                   "Copy a clean \"ZUP.UPD\" Data File back into " + s.ProgramDir() + "\n"});
}

TEST_F(LoadSignaturesStopTest, FileWithoutHeaderIsCorrupted) {
  WriteFileBytes(SigPath(), "one\r\ntwo\r\nthree\r\n");
  ExpectStop(255, {"Data File Corrupted"});
}

TEST_F(LoadSignaturesStopTest, MissingHeaderFileOfTheRepackCommandStops0) {
  // The blank after "<" is trimmed before the name is taken, so it does not give an empty name.
  s.state.config.RepackCommand = "zip -z < " + (s.temp / "NOHEAD.TXT") + " more";
  // A valid file is needed to get this far: the comment file comes last, and a bad signature file
  // would stop with 255 first.
  WriteFileBytes(SigPath(), SignatureFileBytes(TwoRecords()));
  // The doubled blanks come from the highlighted parts, which bring a blank on either side next to
  // those of the surrounding text.
  ExpectStop(0, {"ERROR: Compression Header File  " + (s.temp / "NOHEAD.TXT") + "  does NOT exist !\n"
                 "       to reinstall QUARVEL  re-run  QUARVEL /install  \n"});
}

}  // namespace
}  // namespace quarvel
