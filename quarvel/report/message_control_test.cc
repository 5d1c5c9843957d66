/*
 * Checks how the control file QUARVEL.T2M is rebuilt from its previous copy. The first two tests
 * call RewriteControlLines on line lists in memory. The next four put files in a temporary program
 * directory, run RewriteControlFile, and compare both the resulting bytes and the names left
 * beside the file. The last one calls TwoLetterControlLines directly to pin down which of three
 * files serves as the source. The run's outcome, names and disk come from the state of the
 * fixture, so a test sets RunOutcome before it calls the code.
 */
#include "quarvel/report/message_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/test_support/fake_disk.h"
#include "common/text/dos_lines.h"
#include "quarvel/report/report_test_support.h"

namespace quarvel {
namespace {

using ::quarvel::test_support::Dos;

// Each line's text is its own number counted from 1, so a copied line that moved to another
// position shows up in a comparison.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

class MessageControlTest : public test_support::ReportTest {};

TEST_F(MessageControlTest, FiveFieldsAreRewrittenAndEveryOtherLineCopied) {
  const std::vector<std::string> problemFields = {"JOHN SMITH|", "Upload Problem|", "JOHN SMITH|", "MARY JONES|",
                                                  "QUARVEL 1.21 's complaint|"};
  const struct {
    const char* note;
    std::vector<std::string> previous;
    std::vector<std::string> expected;
  } rows[] = {
      {"long previous copy",
       Numbered(16),
       {"line 1", "line 2", "line 3", "JOHN SMITH|", "Upload Problem|", "line 6", "line 7", "line 8", "line 9",
        "line 10", "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 's complaint|", "line 14", "line 15", "line 16"}},
      {"exactly 14 lines",
       Numbered(14),
       {"line 1", "line 2", "line 3", "JOHN SMITH|", "Upload Problem|", "line 6", "line 7", "line 8", "line 9",
        "line 10", "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 's complaint|", "line 14"}},
      {"exactly 13 lines: one empty line after them",
       Numbered(13),
       {"line 1", "line 2", "line 3", "JOHN SMITH|", "Upload Problem|", "line 6", "line 7", "line 8", "line 9",
        "line 10", "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 's complaint|", ""}},
      {"short previous copy: missing lines read as empty",
       Numbered(7),
       {"line 1", "line 2", "line 3", "JOHN SMITH|", "Upload Problem|", "line 6", "line 7", "", "", "", "JOHN SMITH|",
        "MARY JONES|", "QUARVEL 1.21 's complaint|", ""}},
      {"no previous copy",
       {},
       {"", "", "", "JOHN SMITH|", "Upload Problem|", "", "", "", "", "", "JOHN SMITH|", "MARY JONES|",
        "QUARVEL 1.21 's complaint|", ""}},
  };
  // 9 is 1 + 8 and lacks the 32 of the passing runs, so both subjects are the problem ones.
  state.RunOutcome = 9;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(RewriteControlLines(state, row.previous), row.expected);
  }
}

TEST_F(MessageControlTest, SubjectsFollowTheOutcomeAndTheTrimmedVersion) {
  // The name is joined to the trimmed version with no blank added: "CHECKER " and " 2.0" give
  // "CHECKER 2.0", while "CHK" and "3" give "CHK3". The blank therefore has to come from the name.
  const struct {
    uint8_t outcome;
    const char* name;
    const char* version;
    const char* line5;
    const char* line13;
  } rows[] = {
      {32, "QUARVEL ", "1.21 ", "Thanks|", "QUARVEL 1.21 report|"},
      {1, "QUARVEL ", "1.21 ", "Upload Problem|", "QUARVEL 1.21 's complaint|"},
      {16, "CHECKER ", " 2.0", "Upload Problem|", "CHECKER 2.0 's complaint|"},
      {32, "CHK", "3", "Thanks|", "CHK3 report|"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + row.version + " outcome " + std::to_string(row.outcome));
    state.RunOutcome = row.outcome;
    state.config.ProgramName = row.name;
    state.config.ProgramVersion = row.version;
    const std::vector<std::string> lines = RewriteControlLines(state, Numbered(20));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[4], row.line5);
    EXPECT_EQ(lines[12], row.line13);
  }
}

TEST_F(MessageControlTest, FileIsReplacedWholeAndThePreviousCopyIsGone) {
  // A previous copy left beside it by an earlier rewrite is stale and goes.
  Write(Prog("QUARVEL.T2M"), "a\r\nb\nc\r\n" + Dos(Numbered(12)));
  Write(Prog("QUARVEL.T2O"), "stale");
  state.RunOutcome = 32;

  RewriteControlFile(state);

  EXPECT_EQ(Read(Prog("QUARVEL.T2M")),
            Dos({"a", "b", "c", "JOHN SMITH|", "Thanks|", "line 3", "line 4", "line 5", "line 6", "line 7",
                 "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 report|", "line 11", "line 12"}));
  // The single name shows that neither QUARVEL.T2O nor a temporary file stays behind.
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"QUARVEL.T2M"});
}

TEST_F(MessageControlTest, FreshInstallationGetsTheFiveFieldsAndNothingElseIsTouched) {
  state.RunOutcome = 1;

  RewriteControlFile(state);

  EXPECT_EQ(Read(Prog("QUARVEL.T2M")), Dos({"", "", "", "JOHN SMITH|", "Upload Problem|", "", "", "", "", "",
                                            "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 's complaint|", ""}));
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"QUARVEL.T2M"});
}

TEST_F(MessageControlTest, CopyLeftByAnInterruptedRewriteServesAsThePreviousCopy) {
  // Only QUARVEL.T2O exists here, so the numbered lines found in the new file can have come from
  // nowhere else.
  Write(Prog("QUARVEL.T2O"), Dos(Numbered(14)));
  state.RunOutcome = 32;

  RewriteControlFile(state);

  const std::vector<std::string> lines = common::SplitDosLines(Read(Prog("QUARVEL.T2M")));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "line 1");
  EXPECT_EQ(lines[9], "line 10");
  EXPECT_EQ(lines[13], "line 14");
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"QUARVEL.T2M"});
}

TEST_F(MessageControlTest, OldFileStaysWhenTheNewOneCannotBeWritten) {
  Write(Prog("QUARVEL.T2M"), Dos(Numbered(14)));
  // The disk refuses the new file as a full disk or a folder without write rights would.
  auto disk = std::make_unique<common::test_support::FakeDisk>();
  // The reference is taken before the pointer moves into the state. The move hands over ownership
  // without moving the object, so `fake` stays valid as long as state.disk holds that disk.
  common::test_support::FakeDisk& fake = *disk;
  fake.FailWriting(Prog("QUARVEL.T2M"), EACCES);
  state.disk = std::move(disk);
  state.RunOutcome = 32;

  RewriteControlFile(state);

  const std::vector<std::string>& calls = fake.calls();
  // An unchanged file alone would also result if no write had been tried; the recorded call proves
  // that the attempt was made and refused.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "write " + Prog("QUARVEL.T2M")), calls.end());
  EXPECT_EQ(Read(Prog("QUARVEL.T2M")), Dos(Numbered(14)));
  EXPECT_EQ(ProgramDirectoryNames(), std::vector<std::string>{"QUARVEL.T2M"});
}

// Which file holds the two-letter form: QUARVEL.T2K only while QUARVEL.T2M is still the
// sysop-only file made from it; one the sysop wrote since (or a run made whole) wins.
TEST_F(MessageControlTest, TheKeptTwoLetterFormServesOnlyWhileTheControlFileIsMadeFromIt) {
  const std::vector<std::string> kept = Numbered(16);
  const std::vector<std::string> sysopOnly = {"line 9", "line 10", "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 report|",
                                              "line 14", "line 15", "line 16"};
  const std::vector<std::string> edited = {"C:\\Q\\LETTER.zup|", "3|", "QUARVEL|"};
  const struct {
    const char* note;
    // An empty optional means that the file does not exist, which is different from a file without
    // lines.
    std::optional<std::vector<std::string>> control, previousCopy, keptCopy;
    std::string source;  // the name read
    std::vector<std::string> lines;
  } rows[] = {
      {"the sysop-only file made from the kept copy", sysopOnly, std::nullopt, kept, "QUARVEL.T2K", kept},
      {"a control file the sysop wrote since", edited, std::nullopt, kept, "QUARVEL.T2M", edited},
      {"no kept copy", kept, std::nullopt, std::nullopt, "QUARVEL.T2M", kept},
      {"no control file: the copy of an interrupted rewrite first", std::nullopt, edited, kept, "QUARVEL.T2O", edited},
      {"no control file, only the kept copy", std::nullopt, std::nullopt, kept, "QUARVEL.T2K", kept},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // Files of the row before would change which source wins. Removing a name that does not exist
    // is no error.
    for (const char* name : {"QUARVEL.T2M", "QUARVEL.T2O", "QUARVEL.T2K"}) std::filesystem::remove(Prog(name));
    if (row.control) Write(Prog("QUARVEL.T2M"), Dos(*row.control));
    if (row.previousCopy) Write(Prog("QUARVEL.T2O"), Dos(*row.previousCopy));
    if (row.keptCopy) Write(Prog("QUARVEL.T2K"), Dos(*row.keptCopy));
    std::string source;
    bool fromKept = false;
    EXPECT_EQ(TwoLetterControlLines(*state.disk, state.ProgramDirectory.str(), source, fromKept), row.lines);
    // The empty name is compared as it is, since Prog("") would give the program directory's path
    // instead of "".
    EXPECT_EQ(source, row.source.empty() ? "" : Prog(row.source));
    EXPECT_EQ(fromKept, row.source == "QUARVEL.T2K");
  }
}

}  // namespace
}  // namespace quarvel
