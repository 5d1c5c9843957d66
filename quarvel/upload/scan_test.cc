/*
 * Pins down what the upload scan reports, by running it on real files in a temporary directory and
 * reading back its traces: the outcome bits, the activity log and the console. The helper
 * functions are checked first with tables of rows, then single files against a table of two
 * signatures, then a whole work directory. The two fixtures share one run state, in which outcome
 * bits and log lines pile up during a test, so a test that scans more than once clears the bits or
 * compares counts. Signatures and settings must be in place before the scan that is to use them.
 */
#include "quarvel/upload/scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support/fake_disk.h"
#include "common/test_support/scoped_environment.h"
#include "quarvel/signatures/signature_test_support.h"
#include "quarvel/upload/signature_test_support.h"

namespace quarvel {
namespace {

using common::test_support::WriteFileBytes;
using test_support::Bytes;
using test_support::ScanState;
using test_support::ScriptedSource;

// ---------------------------------------------------------------- names

TEST(IsDocument, NamesAndExtensionsOfTheDefaultLists) {
  // A default-constructed configuration supplies the lists. Matching is by occurrence in the list
  // text, not by whole entry, which is why READ and the one-letter extension A count as documents.
  // A README name does not outweigh a foreign extension: README.EXE is still scanned.
  const Configuration config;
  const struct {
    std::string name;
    bool document;
    const char* note;
  } rows[] = {
      {"README", true, "a README name"},
      {"READ", true, "part of the README names"},
      {"ME", true, "part of the README names (and no extension)"},
      {"!READ.ME", true, "a README name with extension ME"},
      {"PROG.C", true, "extension C"},
      {"FILE.ME", true, "extension ME"},
      {"FILE.A", true, "extension A occurs in the list text (BASC)"},
      {"NOTES", true, "no extension: the empty extension always occurs"},
      {"GAME.DOC", true, "listed extension"},
      {"GAME.EXE", false, "control"},
      {"GAME.ZIP", false, "control"},
      {"readme.txt", true, "lower-case names are compared upper-cased"},
      {"prog.exe", false, "control in lower case"},
      {"README.EXE", false, "a README name with another extension is scanned"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.note) + ": " + row.name);
    EXPECT_EQ(IsDocument(config, row.name, ShortExtension(row.name)), row.document);
  }
}

// The last dot decides, so A.B.TEXT gives TEXT, cut to TEX. A leading dot counts like any other,
// and a dot at the very end gives the same empty result as no dot.
TEST(ShortExtension, AtMostThreeCharactersAfterTheLastDot) {
  EXPECT_EQ(ShortExtension("A.B.TEXT"), "TEX");
  EXPECT_EQ(ShortExtension("NAME"), "");
  EXPECT_EQ(ShortExtension("NAME."), "");
  EXPECT_EQ(ShortExtension(".profile"), "pro");
}

TEST(PdPhraseInLine, Table) {
  // The empty third entry is reached only by the rows with count 3. With count 2 it lies past the
  // end of the tested part, so "Shareware" fails there and succeeds with 3.
  const std::vector<BoundedText<80>> list = {"PUBLIC DOMAIN", "FREEWARE", ""};
  const struct {
    std::string line;
    int count;
    bool found;
    const char* note;
  } rows[] = {
      {"This program is public domain.", 2, true, "upper-cased before the search"},
      {"   FREEWARE   ", 2, true, "trimmed line"},
      {"Shareware, register now", 2, false, "no phrase"},
      {"public  domain", 2, false, "control: two blanks"},
      {"Shareware", 3, true, "an empty entry occurs in every non-empty line"},
      {"   \t ", 3, false, "an empty line holds nothing, not even the empty entry"},
      {"freeware", 1, false, "only entries 1 to PdCount are tested"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(PdPhraseInLine(row.line, list, row.count), row.found);
  }
}

// ---------------------------------------------------------------- checks of a run

class ScanTest : public ::testing::Test {
 protected:
  // CurrentUpload is a full DOS path, while the log lines expected below carry only GAME.ZIP.
  // UploadSizeText brings its own leading blank, as the expected "THANKS for GAME.ZIP (12k)"
  // shows.
  ScanTest() {
    s.state.CurrentUpload = "C:\\GT\\UPLOAD\\GAME.ZIP";
    s.state.UploadSizeText = " (12k)";
    s.state.SignaturesLoaded = true;  // the table below stands for a loaded file
    // The first letter of the name field selects the kind and is not part of the name: VTwoStep is
    // reported as "TwoStep Virus", TBeef as "Beef Trojan".
    AddSignature("4D5A????5045", "VTwoStep");
    AddSignature("DEADBEEF", "TBeef");
  }
  // Call this before the first scan of a test: the scan engine is built from the table on first
  // use and then kept in the run state.
  void AddSignature(const std::string& pattern, const std::string& nameField) {
    SignatureRecord r;
    r.PatternText = pattern;
    r.NameField = nameField;
    s.state.SignatureTable.push_back(r);
    // The scan tests only the records below SignatureCount, so the count has to follow the table's
    // size or the new record would be ignored.
    s.state.SignatureCount = static_cast<uint16_t>(s.state.SignatureTable.size());
  }
  std::string Work(std::string_view name) const { return s.temp / ("work/" + std::string(name)); }
  // An OutcomeBit is a bit position, not a mask, and must be shifted before it is compared with
  // FileOutcome or RunOutcome.
  uint8_t Bit(OutcomeBit bit) const { return static_cast<uint8_t>(1u << bit); }

  ScanState s;
  const std::string beef = Bytes({0xDE, 0xAD, 0xBE, 0xEF});
};

TEST_F(ScanTest, CheckUnwantedByTheDefaultList) {
  const struct {
    std::string name;
    bool unwanted;
    const char* note;
  } rows[] = {
      {"PIC.GIF", true, "listed"},
      {"pic.gif", true, "lower case"},
      {"X.CIO", true, "end of VOC and start of IOO"},
      {"X.GI", false, "two characters carry a blank"},
      {"NOEXT", false, "no extension gives three blanks"},
      {"A.GIFS", true, "first three characters"},
      {"X.EXE", false, "control"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // The rows share one state, so a bit left by an earlier row would make a later control row
    // look unwanted.
    s.state.FileOutcome = 0;
    CheckUnwanted(s.state, "C:\\WORK\\" + row.name);
    EXPECT_EQ((s.state.FileOutcome & Bit(UnwantedFile)) != 0, row.unwanted);
    // The log is not cleared between rows. The check still holds for each row because the names
    // differ, and the name is logged in its own case without the directory.
    EXPECT_EQ(s.Logged("NOT WANTED GAME.ZIP (offending file = " + row.name + ")"), row.unwanted);
  }
}

TEST_F(ScanTest, CheckUnwantedUsesTheSysopsListTrimmedAndUpperCased) {
  s.state.config.GraphicsExtensions = "  bmpjpg ";
  CheckUnwanted(s.state, "photo.JPG");
  EXPECT_TRUE(s.state.FileOutcome & Bit(UnwantedFile));
}

TEST_F(ScanTest, ScanFileFindsASignatureAndSetsTheBit) {
  // The four question marks of the pattern stand for two arbitrary bytes, filled here by 7 and 7
  // between 4D 5A and 50 45. The match starts at offset 6, after "header".
  WriteFileBytes(Work("A.EXE"), "header" + Bytes({0x4D, 0x5A, 7, 7, 0x50, 0x45}) + "tail");
  // False comes back although a signature was found: the finding is carried by the outcome bits
  // and the log, not by the return value.
  EXPECT_FALSE(ScanFile(s.state, Work("A.EXE")));
  EXPECT_EQ(s.state.FilesChecked, 1);
  EXPECT_EQ(s.state.FileOutcome, Bit(VirusFound));
  EXPECT_EQ(s.state.RunOutcome, Bit(VirusFound));
  EXPECT_FALSE(s.state.VirusInFile);
  EXPECT_TRUE(s.Logged("VIRUS     (GAME.ZIP) A.EXE has TwoStep Virus"));
  EXPECT_EQ(s.console.bellCount(), 1);
  ASSERT_FALSE(s.console.rowWrites().empty());
  const auto& hit = s.console.rowWrites().back();
  // The text has 25 characters and is padded with 55 blanks to the console's width of 80, so
  // nothing of the previous row stays visible.
  EXPECT_EQ(hit.text, "infected by TwoStep Virus" + std::string(80 - 25, ' '));
  EXPECT_EQ(hit.colour, common::ConsoleColour::Highlight);
  EXPECT_EQ(s.console.rowWrites().front().text.substr(0, 25), "Checking File No:     1 /");
}

TEST_F(ScanTest, ScanFileOfACleanFileSetsNothing) {
  WriteFileBytes(Work("CLEAN.EXE"), "nothing to see here");
  EXPECT_FALSE(ScanFile(s.state, Work("CLEAN.EXE")));
  EXPECT_EQ(s.state.FilesChecked, 1);
  EXPECT_EQ(s.state.FileOutcome, 0);
  EXPECT_TRUE(s.LoggedWith("VIRUS").empty());
}

TEST_F(ScanTest, SeveralSignaturesInOneFileGiveOneLineEachAndOneBit) {
  WriteFileBytes(Work("B.EXE"), beef + Bytes({0x4D, 0x5A, 7, 7, 0x50, 0x45}) + beef);
  EXPECT_FALSE(ScanFile(s.state, Work("B.EXE")));
  EXPECT_EQ(s.LoggedWith("VIRUS").size(), 2u);  // twice in one block: reported once
  EXPECT_EQ(s.state.FileOutcome, Bit(VirusFound));
}

TEST_F(ScanTest, BlockEdges) {
  // Blocks are tested separately, with no overlap. With S - 3 filler bytes the first block ends in
  // DE AD BE and the second holds only EF, so neither contains the pattern.
  const std::size_t S = kReadBufferSize;
  const struct {
    std::string bytes;
    std::size_t hits;
    const char* note;
  } rows[] = {
      {std::string(S - 4, 'x') + beef, 1, "exactly S bytes: one block, pattern at its end"},
      {std::string(S - 3, 'x') + beef, 0, "S + 1 bytes: the pattern straddles the blocks"},
      {beef + std::string(S - 4, 'x') + beef, 2, "once in each of two blocks: two lines"},
      {std::string(S, 'x') + beef, 1, "pattern is the whole second block"},
  };
  int file = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string path = Work("EDGE" + std::to_string(file++) + ".BIN");
    WriteFileBytes(path, row.bytes);
    // Log lines of earlier rows remain, so only the growth of the count belongs to this row.
    std::size_t before = s.LoggedWith("VIRUS").size();
    EXPECT_FALSE(ScanFile(s.state, path));
    EXPECT_EQ(s.LoggedWith("VIRUS").size() - before, row.hits);
  }
}

TEST_F(ScanTest, EmptyFileIsLoggedAndNeitherCountedNorFlagged) {
  WriteFileBytes(Work("EMPTY.DAT"), "");
  EXPECT_FALSE(ScanFile(s.state, Work("EMPTY.DAT")));
  EXPECT_EQ(s.state.FilesChecked, 0);
  EXPECT_EQ(s.state.FileOutcome, 0);
  // Unlike the virus line, this message shows the path exactly as it was passed in, directory
  // included.
  EXPECT_TRUE(s.Logged("EMPTY File GAME.ZIP:" + Work("EMPTY.DAT")));
}

TEST_F(ScanTest, AFileThatCannotBeOpenedFailsTheUpload) {
  EXPECT_FALSE(ScanFile(s.state, Work("GONE.EXE")));
  EXPECT_EQ(s.state.FileOutcome, Bit(UnpackFailed));
  EXPECT_TRUE(s.Logged("error reading GAME.ZIP:" + Work("GONE.EXE") + " (code   2)"));
  EXPECT_EQ(s.state.FilesChecked, 0);
}

TEST_F(ScanTest, AReadErrorHalfWayKeepsTheHitBeforeIt) {
  // The source hands out its two pieces and then fails with error 5. The hit lies in the data
  // delivered before the failure, so both bits are expected.
  ScriptedSource source({beef + "more bytes", "second"}, 5);
  EXPECT_FALSE(ScanSource(s.state, source, 100000, "PART.EXE", "PART.EXE"));
  EXPECT_EQ(s.state.FileOutcome, Bit(VirusFound) | Bit(UnpackFailed));
  EXPECT_TRUE(s.Logged("VIRUS     (GAME.ZIP) PART.EXE has Beef Trojan"));
  EXPECT_TRUE(s.Logged("error reading GAME.ZIP:PART.EXE (code   5)"));
  EXPECT_FALSE(s.state.VirusInFile);
}

TEST_F(ScanTest, AReadErrorOfADirectoryOpenedAsAFile) {
  // Reading a directory fails on its first read (EISDIR): a real read error.
  std::filesystem::create_directories(Work("DIR.EXE"));
  EXPECT_FALSE(ScanFile(s.state, Work("DIR.EXE")));
  EXPECT_TRUE(s.state.FileOutcome & Bit(UnpackFailed));
  EXPECT_EQ(s.LoggedWith("error reading GAME.ZIP:").size(), 1u);
}

TEST_F(ScanTest, ProgressBarCountsTestsOverBlocksTimesRecords) {
  // 2 records, a file of one block: the first test gives 50% of the 80 cells, the second
  // reaches the total and draws nothing.
  WriteFileBytes(Work("P.EXE"), "abc");
  EXPECT_FALSE(ScanFile(s.state, Work("P.EXE")));
  std::vector<std::string> cells;
  for (const std::string& e : s.console.events()) {
    if (e.rfind("cells:", 0) == 0) cells.push_back(e);
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"cells:1:40:H"}));
  // TestsDone counts records times blocks, here 2 times 1, even though the engine does not test
  // the records one by one.
  EXPECT_EQ(s.state.TestsDone, 2);
}

// ---------------------------------------------------------------- the whole upload

class ScanUploadTest : public ScanTest {
 protected:
  ScanUploadTest() {
    std::filesystem::create_directories(s.temp / "work");
    s.state.PdList = {"PUBLIC DOMAIN"};
    s.state.PdCount = 1;
  }
  void Scan() {
    // The upload scan lists the current directory, so the names it logs are relative, as in
    // "GAME.ZIP:EMPTY.DAT". The guard puts the former directory back when the call ends.
    common::test_support::ScopedCurrentDirectory here(s.temp / "work");
    EXPECT_FALSE(ScanUploadContents(s.state));
  }
};

TEST_F(ScanUploadTest, DocumentedPublicDomainUploadPasses) {
  WriteFileBytes(Work("README"), "Some words\r\nThis is Public Domain software\r\n");
  WriteFileBytes(Work("GAME.EXE"), "clean");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
  EXPECT_EQ(s.state.RunOutcome, kPassedValue);
  EXPECT_TRUE(s.Logged("THANKS for GAME.ZIP (12k)"));
  EXPECT_EQ(s.state.FilesChecked, 1);  // the README is not scanned
  EXPECT_TRUE(s.console.HasLine("Starting   Virus Scan "));
  EXPECT_TRUE(s.console.HasLine("Finished   Virus Scan "));
}

TEST_F(ScanUploadTest, OnlyAReadmeIsDocumentationAndNothingIsScanned) {
  // The file holds both a signature and the phrase: a document is searched for the phrase but not
  // for signatures, so the upload passes.
  WriteFileBytes(Work("README"), beef + " public domain");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
  EXPECT_EQ(s.state.FilesChecked, 0);
  EXPECT_TRUE(s.LoggedWith("VIRUS").empty());
}

TEST_F(ScanUploadTest, NoDocumentationGivesNoDocsAndNotPd) {
  WriteFileBytes(Work("GAME.EXE"), "clean");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(NoDocs) | Bit(NotPd));
  EXPECT_TRUE(s.Logged("NO DOCS    GAME.ZIP"));
  EXPECT_TRUE(s.Logged("NOT P/D ?  GAME.ZIP"));
  EXPECT_TRUE(s.LoggedWith("THANKS").empty());
}

TEST_F(ScanUploadTest, DocumentWithoutThePhraseIsNotPd) {
  WriteFileBytes(Work("GAME.DOC"), "Shareware. Please register.\r\n");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(NotPd));
}

TEST_F(ScanUploadTest, PhraseInALaterDocumentIsFound) {
  WriteFileBytes(Work("A.DOC"), "nothing\r\n");
  WriteFileBytes(Work("B.TXT"), "\r\n  public domain  \r\n");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
}

// The phrase stands between two lone carriage returns, after 1000 control bytes and before 600
// bytes of FE. Neither such bytes nor the missing line feeds may hide it.
TEST_F(ScanUploadTest, BinaryDocumentIsSearchedLineByLine) {
  std::string binary(1000, '\x01');
  binary += "\rPUBLIC DOMAIN\r";
  binary += std::string(600, '\xFE');
  WriteFileBytes(Work("GAME.TXT"), binary);
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
}

TEST_F(ScanUploadTest, WithoutThePdTestAFileIsEnoughAndAnEmptyUploadIsNot) {
  s.state.config.PdTestEnabled = false;
  WriteFileBytes(Work("GAME.EXE"), "clean");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(NoDocs));
  EXPECT_TRUE(s.LoggedWith("NOT P/D").empty());

  std::filesystem::remove(Work("GAME.EXE"));
  // Cleared by hand so that the value checked next comes from the scan of the now empty directory
  // alone.
  s.state.FileOutcome = 0;
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(NoDocs) | Bit(NotPd));
}

TEST_F(ScanUploadTest, InfectedAndUnwantedFilesAreFound) {
  WriteFileBytes(Work("README.TXT"), "public domain");
  WriteFileBytes(Work("GAME.EXE"), beef);
  WriteFileBytes(Work("PIC.GIF"), "GIF89a");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(VirusFound) | Bit(UnwantedFile));
  EXPECT_TRUE(s.Logged("VIRUS     (GAME.ZIP) GAME.EXE has Beef Trojan"));
  EXPECT_TRUE(s.Logged("NOT WANTED GAME.ZIP (offending file = PIC.GIF)"));
  // An unwanted file is still scanned and counted; the README is a document and is not.
  EXPECT_EQ(s.state.FilesChecked, 2);  // GAME.EXE and PIC.GIF
}

TEST_F(ScanUploadTest, FilesInSubdirectoriesAreNotExamined) {
  WriteFileBytes(Work("README"), "public domain");
  // The passed value also shows that the directory SUB itself is skipped, since opening it as a
  // file would set UnpackFailed.
  WriteFileBytes(Work("SUB/VIRUS.EXE"), beef);
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
  EXPECT_EQ(s.state.FilesChecked, 0);
}

TEST_F(ScanUploadTest, ANameWithABackslashIsScannedLikeAnyOther) {
  WriteFileBytes(Work("README"), "public domain");
  // On a POSIX system the backslash is an ordinary character, so this is one file in the work
  // directory and not an entry of a subdirectory.
  WriteFileBytes(Work("SUB\\INNER.EXE"), beef);
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(VirusFound));
  EXPECT_TRUE(s.Logged("VIRUS     (GAME.ZIP) SUB\\INNER.EXE has Beef Trojan"));
}

TEST_F(ScanUploadTest, ASymbolicLinkIsNeitherFollowedNorPassed) {
  WriteFileBytes(s.temp / "outside.exe", beef);
  WriteFileBytes(Work("README"), "public domain");
  std::filesystem::create_symlink(s.temp / "outside.exe", Work("LINK.EXE"));
  // This link bears a document's name, so the refusal is checked for documents as well as for
  // scanned files. The real README keeps NoDocs and NotPd out of the result.
  std::filesystem::create_symlink(s.temp / "outside.exe", Work("READ.ME"));
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(UnpackFailed));
  EXPECT_TRUE(s.LoggedWith("VIRUS").empty());
  EXPECT_TRUE(s.Logged("error reading GAME.ZIP:LINK.EXE (code   5)"));
  EXPECT_TRUE(s.Logged("error reading GAME.ZIP:READ.ME (code   5)"));
}

TEST_F(ScanUploadTest, EmptyFileDoesNotFailTheUpload) {
  WriteFileBytes(Work("README"), "public domain");
  WriteFileBytes(Work("EMPTY.DAT"), "");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
  EXPECT_TRUE(s.Logged("EMPTY File GAME.ZIP:EMPTY.DAT"));
}

TEST_F(ScanUploadTest, AnUnreadableFileFailsTheUpload) {
  WriteFileBytes(Work("README"), "public domain");
  WriteFileBytes(Work("LOCKED.EXE"), beef);
  // The disk refuses it as it refuses a file without read rights (root reads every file).
  auto disk = std::make_unique<common::test_support::FakeDisk>();
  disk->FailReading(Work("LOCKED.EXE"), EACCES);
  s.state.disk = std::move(disk);
  Scan();
  EXPECT_EQ(s.state.FileOutcome, Bit(UnpackFailed));
  // EACCES is 13 on Linux, yet 5 is logged: the message carries the DOS number for access denied,
  // not the system's own.
  EXPECT_TRUE(s.Logged("error reading GAME.ZIP:LOCKED.EXE (code   5)"));
}

TEST_F(ScanUploadTest, AWorkDirectoryThatVanishedFailsTheUploadAndNeverListsAnotherFolder) {
  // Another run's clean-up removed the work directory while this one was in it: the current
  // directory then has no name, and its listing must not fall back to "/".
  std::filesystem::create_directories(s.temp / "gone");
  {
    // The inner scope returns to the former directory before the checks run. ScanUploadContents is
    // called directly because Scan would enter the work directory instead.
    common::test_support::ScopedCurrentDirectory here(s.temp / "gone");
    std::filesystem::remove(s.temp / "gone");
    EXPECT_FALSE(ScanUploadContents(s.state));
  }
  // With no listing there is neither a document nor the phrase, so those two bits join the read
  // failure.
  EXPECT_EQ(s.state.FileOutcome, Bit(UnpackFailed) | Bit(NoDocs) | Bit(NotPd));
  EXPECT_TRUE(s.Logged("error reading GAME.ZIP:. (code   2)"));
  EXPECT_EQ(s.state.FilesChecked, 0);
  EXPECT_TRUE(s.LoggedWith("THANKS").empty());
}

TEST_F(ScanUploadTest, FilesCheckedRestartsForEveryUpload) {
  WriteFileBytes(Work("README"), "public domain");
  WriteFileBytes(Work("A.EXE"), "a");
  s.state.FilesChecked = 7;
  Scan();
  EXPECT_EQ(s.state.FilesChecked, 1);
}

TEST_F(ScanUploadTest, RunOutcomeKeepsTheProblemsOfEarlierUploads) {
  s.state.RunOutcome = Bit(NoDocs);
  WriteFileBytes(Work("README"), "public domain");
  Scan();
  EXPECT_EQ(s.state.FileOutcome, kPassedValue);
  // A pass leaves the run's value untouched once an earlier upload had a problem; only a run
  // without one ends with the passed value, as in DocumentedPublicDomainUploadPasses.
  EXPECT_EQ(s.state.RunOutcome, Bit(NoDocs));
}

}  // namespace
}  // namespace quarvel
