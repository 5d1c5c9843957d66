/*
 * Checks WriteLetters by its results: a test puts logs, templates and old letters in place, sets
 * the outcome fields of `state`, calls WriteLetters and compares what is left behind. The fixture
 * supplies the caller log and the sysop log, and ProblemLetter builds the expected caller's letter
 * around that same caller log, so a test spells out only what differs. Tests with a table of rows
 * run all rows on one fixture, so files and fields that would carry over from the row before are
 * set or removed anew inside the loop.
 */
#include "quarvel/report/letters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/text/dos_lines.h"
#include "quarvel/report/report_test_support.h"

namespace quarvel {
namespace {

using ::quarvel::test_support::Dos;

// The caller log and sysop log as the run left them (their lines as LogActivity writes them).
const std::vector<std::string> kCallerLog = {"03/05/26 LOG of     JOHN SMITH", "03/05/26  9:05 NO DOCS    GAME.ZIP"};
const std::vector<std::string> kSysopLog = {"03/05/26  9:05 NO DOCS    GAME.ZIP", "   9:06 stats Up        3 u/l  100 Kb"};

const std::string kClosing = "produced by QUARVEL 1.21 IDENT A IDENT B";
const std::string kCheers = "Cheers, QUARVEL 1.21 IDENT A IDENT B";

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class LettersTest : public test_support::ReportTest {
 protected:
  // Both logs exist before a test body starts, so a test about a missing or empty log has to
  // remove or overwrite them first.
  LettersTest() {
    Write(state.CallerLogFile, Dos(kCallerLog));
    Write(state.SysopLogFile, Dos(kSysopLog));
  }

  /// Writes the template `name`.zup holding one line "text of " + name.
  void Template(const std::string& name) { Write(Prog(name + ".zup"), Dos({"text of " + name})); }

  /// The uploader letter expected for a problem run with these templates.
  std::vector<std::string> ProblemLetter(const std::vector<std::string>& templates) {
    // Without templates five lines come before the log: greeting, empty, empty, heading, empty.
    // Each template adds two more, its text and an empty line, so INTRO and NODOC together put the
    // log at index 9.
    std::vector<std::string> letter = {"Hello JOHN,", ""};
    for (const std::string& name : templates) {
      letter.push_back("text of " + name);
      letter.push_back("");
    }
    return Concat({letter, {"", "Here is your file log JOHN:", ""}, kCallerLog, {"", kClosing, ""}});
  }

  // Gives the activity messages that start with `prefix`; rfind with position 0 tries the match at
  // the start only. Returning all of them lets a test demand exactly one "letter to" entry, or
  // none.
  std::vector<std::string> LoggedMessages(std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& message : ActivityMessages()) {
      if (message.rfind(prefix, 0) == 0) found.push_back(message);
    }
    return found;
  }
};

TEST_F(LettersTest, AllPassedRunWritesThanksLetterSysopLetterAndControlFile) {
  state.RunOutcome = kPassedValue;
  Write(Prog("THANKS.zup"), Dos({"Thank you for the upload!", "See you."}));
  Write(Prog("INTRO.zup"), Dos({"intro"}));  // not used when everything passed
  Write(Prog("ADDON.zup"), Dos({"addon"}));
  Write(Prog("QUARVEL.T2M"), Dos({"L1", "L2", "L3", "OLD CALLER|", "Upload Problem|", "L6", "L7", "L8", "L9", "L10",
                                  "OLD CALLER|", "OLD SYSOP|", "QUARVEL 1.20 's complaint|", "L14", "L15"}));
  Write(Prog("LETTER.zup"), std::string(5000, 'x'));  // an old, longer letter is replaced whole
  Write(Prog("Ad"), "comment");

  WriteLetters(state);

  // A passed run quotes no file log: after the two THANKS lines and their empty line come just the
  // two empty lines that lead to the closing.
  EXPECT_EQ(Read(Prog("LETTER.zup")),
            Dos({"Hello JOHN,", "", "Thank you for the upload!", "See you.", "", "", "", kClosing, ""}));
  EXPECT_EQ(Read(Prog("LETTER.sys")),
            Dos(Concat({{"Hi MARY,", "", "(This is really QUARVEL 1.21 using JOHN's name)", "", "",
                         "JOHN SMITH's upload passed checks.", ""},
                        kCallerLog,
                        {"", "here's the information MARY,", ""},
                        kSysopLog,
                        {"", "Sent letter to JOHN.", "", kCheers, ""}})));
  EXPECT_EQ(Read(Prog("QUARVEL.T2M")),
            Dos({"L1", "L2", "L3", "JOHN SMITH|", "Thanks|", "L6", "L7", "L8", "L9", "L10", "JOHN SMITH|",
                 "MARY JONES|", "QUARVEL 1.21 report|", "L14", "L15"}));
  EXPECT_EQ(LoggedMessages("letter to"), std::vector<std::string>{"letter to  JOHN SMITH (THANKS)"});
  EXPECT_EQ(console.lines(), std::vector<std::string>{"QUARVEL 1.21 writing letter to JOHN SMITH"});
  EXPECT_TRUE(state.LetterParts.empty());
  // The sysop log is gone, the caller log stays for the next run's start, nothing else is left.
  EXPECT_EQ(ProgramDirectoryNames(), (std::vector<std::string>{"ADDON.zup", "INTRO.zup", "LETTER.sys",
                                                               "LETTER.zup", "QUARVEL.LOG", "QUARVEL.T2M",
                                                               "QUARVEL.TMP", "THANKS.zup"}));
  EXPECT_EQ(Read(state.CallerLogFile), Dos(kCallerLog));
}

TEST_F(LettersTest, ProblemTemplatesFollowTheOutcomeBitsBetweenIntroAndAddon) {
  // The outcome is a sum of bits, each with its template: 1 NODOC, 2 NOTPD, 4 BADFI, 8 ALERT, 16
  // IDIOT. So 9 = 1 + 8 gives NODOC and then ALERT, in rising bit order, with INTRO before and
  // ADDON after them when those files exist.
  const struct {
    uint8_t outcome;
    bool intro, addon;
    std::vector<std::string> templates;
  } rows[] = {
      {9, true, true, {"INTRO", "NODOC", "ALERT", "ADDON"}},
      {31, false, false, {"NODOC", "NOTPD", "BADFI", "ALERT", "IDIOT"}},
      {2, true, false, {"INTRO", "NOTPD"}},
      {16, false, true, {"IDIOT", "ADDON"}},
      {4, false, false, {"BADFI"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("RunOutcome " + std::to_string(row.outcome));
    for (const char* name : {"THANKS", "NODOC", "NOTPD", "BADFI", "ALERT", "IDIOT"}) Template(name);
    // Rows share one directory: without these removals the INTRO and ADDON of the first row would
    // still be there for outcome 31, which expects neither.
    std::filesystem::remove(Prog("INTRO.zup"));
    std::filesystem::remove(Prog("ADDON.zup"));
    if (row.intro) Template("INTRO");
    if (row.addon) Template("ADDON");
    // Removed per row, since the check below wants exactly one "letter to" message, this row's.
    std::filesystem::remove(state.ActivityLogFile);
    Write(state.CallerLogFile, Dos(kCallerLog));
    state.RunOutcome = row.outcome;

    WriteLetters(state);

    EXPECT_EQ(common::SplitDosLines(Read(Prog("LETTER.zup"))), ProblemLetter(row.templates));
    std::string list;
    for (const std::string& name : row.templates) list += (list.empty() ? "" : ",") + name;
    EXPECT_EQ(LoggedMessages("letter to"), std::vector<std::string>{"letter to  JOHN SMITH (" + list + ")"});
  }
}

TEST_F(LettersTest, MissingProblemTemplatesAddNothingButAreStillListed) {
  // 31 sets all five problem bits while no template file exists. The five names are listed all the
  // same, whereas INTRO and ADDON, which count only when their files exist, are not. A missing
  // template does not even leave its empty line, hence ProblemLetter with no names.
  state.RunOutcome = 31;

  WriteLetters(state);

  EXPECT_EQ(Read(Prog("LETTER.zup")), Dos(ProblemLetter({})));
  EXPECT_EQ(LoggedMessages("letter to"),
            std::vector<std::string>{"letter to  JOHN SMITH (NODOC,NOTPD,BADFI,ALERT,IDIOT)"});
}

TEST_F(LettersTest, TemplateLinesAreCopiedByTheTextFileRules) {
  const struct {
    const char* note;
    // The file's raw content. The literal with character 26 is split because a hex escape takes
    // every hex digit that follows and would swallow the "af" of "after"; the binary row gives its
    // length of 4 because its zero byte would otherwise end the string early.
    std::string bytes;
    std::vector<std::string> lines;  // what the template adds before its empty line
  } rows[] = {
      {"empty template", "", {}},
      {"lone line feeds and a last line without an end", "one\ntwo\r\nthree", {"one", "two", "three"}},
      {"a long line is cut to 255", std::string(300, 'a') + "\r\nnext\r\n", {std::string(255, 'a'), "next"}},
      {"character 26 ends the file", "text\r\n\x1A" "after\r\n", {"text"}},
      {"binary bytes are copied as they are", std::string("\x01\x00\xFF\xE4", 4) + "\r\n", {std::string("\x01\x00\xFF\xE4", 4)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Write(Prog("NODOC.zup"), row.bytes);
    state.RunOutcome = 1;
    WriteLetters(state);
    // An existing but empty template still adds its empty line, unlike a missing one, which adds
    // nothing. In the long-line row characters 256 to 300 are lost; they do not become a line of
    // their own.
    std::vector<std::string> expected = {"Hello JOHN,", ""};
    expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    expected.push_back("");
    // The caller log is not written again between rows, so each row also relies on the calls
    // before it having left that log unchanged.
    expected = Concat({expected, {"", "Here is your file log JOHN:", ""}, kCallerLog, {"", kClosing, ""}});
    EXPECT_EQ(Read(Prog("LETTER.zup")), Dos(expected));
  }
}

TEST_F(LettersTest, NothingButTheCommentFileGoesWhenNoUploadWasCheckedOrUploadsAreNotMoved) {
  const struct {
    const char* note;
    uint8_t outcome;
    bool moveUploads;
  } rows[] = {{"no uploads", 0, true}, {"uploads not moved", 1, false}, {"passed, not moved", 32, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Template("THANKS");
    Template("NODOC");
    Write(Prog("Ad"), "comment");
    Write(Prog("QUARVEL.T2M"), "old control");
    Write(Prog("LETTER.zup"), "old letter");
    state.RunOutcome = row.outcome;
    state.config.MoveUploads = row.moveUploads;

    WriteLetters(state);

    EXPECT_FALSE(Exists(Prog("Ad")));
    EXPECT_EQ(Read(Prog("QUARVEL.T2M")), "old control");
    EXPECT_EQ(Read(Prog("LETTER.zup")), "old letter");
    EXPECT_FALSE(Exists(Prog("LETTER.sys")));
    EXPECT_FALSE(Exists(state.ActivityLogFile));
    EXPECT_EQ(Read(state.SysopLogFile), Dos(kSysopLog));
    EXPECT_TRUE(console.lines().empty());
  }
}

// A call whose caller had nothing checked, while earlier calls' uploads were checked again
// or held, or whose uploads passed their checks and were held (nothing of them went into the
// file area): no caller's letter (the previous one goes, so that nothing sends it again), no
// change of the caller's figures, and the sysop's letter sent alone, saying what was found.
TEST_F(LettersTest, ACallWithNothingOfItsCallerCheckedWritesTheSysopLetterAlone) {
  const std::vector<std::string> twoLetters = {"C:\\Q\\LETTER.zup|", "1|", "QUARVEL|", "OLD CALLER|", "Thanks|",
                                               "Y|", "|", "|", "C:\\Q\\LETTER.sys|", "2|", "OLD CALLER|",
                                               "OLD SYSOP|", "QUARVEL 1.21 report|", "Y|", "|", "|"};
  const struct {
    const char* note;
    uint8_t earlier;
    bool held;
    std::string says;  // the sysop letter's line on the earlier calls' uploads ("" none)
    // Follows from both outcomes together: an earlier 32 gives a report, whereas held uploads with
    // both outcomes 0 give a complaint, since no pass is recorded.
    std::string subject;
    uint16_t heldAfterChecks = 0;  // of the held uploads, those that had passed their checks
  } rows[] = {
      {"an earlier upload infected", 8, false, "Uploads of earlier calls checked again: a problem was found (below).",
       "QUARVEL 1.21 's complaint|"},
      {"an earlier upload without documentation", 1, false,
       "Uploads of earlier calls checked again: a problem was found (below).", "QUARVEL 1.21 's complaint|"},
      {"an earlier upload passed", 32, false, "Uploads of earlier calls checked again: they passed checks.",
       "QUARVEL 1.21 report|"},
      {"only held uploads", 0, true, "", "QUARVEL 1.21 's complaint|"},
      {"an upload held after it passed its checks", 0, true, "", "QUARVEL 1.21 's complaint|", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    for (const char* name : {"THANKS", "NODOC", "ALERT"}) Template(name);
    Write(Prog("QUARVEL.T2M"), Dos(twoLetters));
    // Removed so that the kept copy found after the call is known to be this row's work.
    std::filesystem::remove(Prog("QUARVEL.T2K"));
    Write(Prog("LETTER.zup"), "the letter of the call before");
    std::filesystem::remove(state.CallerLogFile);  // nothing of this caller's was logged for her
    Write(state.SysopLogFile, Dos(kSysopLog));
    Write(Host("GT_USER.REC"), std::string("\x01\x00", 2));
    const std::string userCtl = test_support::UserRecordBytes("SYSOP", 0, 0, 0, 0) +
                                test_support::UserRecordBytes("JOHN SMITH", 100, 3, 0, 0);
    Write(Host("USER.CTL"), userCtl);
    state.RunOutcome = 0;
    state.EarlierOutcome = row.earlier;
    state.HeldAfterChecks = row.heldAfterChecks;
    state.LeftBehind.held.clear();
    if (row.held) {
      LeftBehindUpload held;
      held.name = "GAME.ZIP";
      held.caller = "JOHN SMITH";
      held.reason = "clamd could not check README.TXT: no clamd";
      state.LeftBehind.held.push_back(held);
    }

    WriteLetters(state);

    EXPECT_FALSE(Exists(Prog("LETTER.zup")));
    EXPECT_EQ(Read(Host("USER.CTL")), userCtl);
    // An upload held after its checks changes two sentences of the letter: the one on the caller's
    // upload and the last one, on why no letter was sent.
    const bool passed = row.heldAfterChecks > 0;
    std::vector<std::string> expected = {
        "Hi MARY,", "", "(This is really QUARVEL 1.21 using JOHN's name)", "", "",
        passed ? "JOHN SMITH's upload passed checks, but was left in the upload directory (below)."
               : "JOHN SMITH uploaded nothing that was checked.",
        ""};
    if (!row.says.empty()) expected.insert(expected.end(), {row.says, ""});
    expected.insert(expected.end(), {"", "here's the information MARY,", ""});
    expected.insert(expected.end(), kSysopLog.begin(), kSysopLog.end());
    if (row.held)
      expected.insert(expected.end(), {"", "left in the upload directory, checked again at the next call:", "",
                                       "  GAME.ZIP: clamd could not check README.TXT: no clamd"});
    expected.insert(expected.end(), {"",
                                     passed ? "Sent no letter to JOHN: nothing of this call was put away or rejected."
                                            : "Sent no letter to JOHN: nothing of this call was checked.",
                                     "", kCheers, ""});
    EXPECT_EQ(common::SplitDosLines(Read(Prog("LETTER.sys"))), expected);
    // The control file sends the sysop's letter only; its two-letter form is kept.
    EXPECT_EQ(common::SplitDosLines(Read(Prog("QUARVEL.T2M"))),
              (std::vector<std::string>{"C:\\Q\\LETTER.sys|", "2|", "JOHN SMITH|", "MARY JONES|", row.subject, "Y|",
                                        "|", "|"}));
    // The kept copy holds the old file with its old names still in it, because it is saved before
    // any line is filled in.
    EXPECT_EQ(Read(Prog("QUARVEL.T2K")), Dos(twoLetters));
    EXPECT_TRUE(LoggedMessages("letter to").empty());
    ASSERT_FALSE(console.lines().empty());
    EXPECT_EQ(console.lines().back(), "QUARVEL 1.21 writing letter to the sysop");
  }
}

// The two-letter form comes back with the next caller's letter, the host's lines as they
// were; a sysop-only call after another keeps the first kept copy.
TEST_F(LettersTest, TheTwoLetterControlFileComesBackWithTheNextCallersLetter) {
  const std::vector<std::string> twoLetters = {"L1", "L2", "L3", "OLD CALLER|", "Thanks|", "L6", "L7", "L8",
                                               "L9", "L10", "OLD CALLER|", "OLD SYSOP|", "QUARVEL 1.21 report|",
                                               "L14", "L15", "L16"};
  Write(Prog("QUARVEL.T2M"), Dos(twoLetters));
  state.EarlierOutcome = 8;
  WriteLetters(state);
  // This second call finds a control file that begins with L9, the ninth line of the kept copy,
  // and so starts again from that copy. Taking the 8-line file for a whole one would cut eight
  // more lines and overwrite the kept copy with the short form.
  WriteLetters(state);
  EXPECT_EQ(common::SplitDosLines(Read(Prog("QUARVEL.T2M"))),
            (std::vector<std::string>{"L9", "L10", "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 's complaint|", "L14",
                                      "L15", "L16"}));
  EXPECT_EQ(Read(Prog("QUARVEL.T2K")), Dos(twoLetters));

  // This caller's upload has passed and no earlier one counts any more, so both letters are due:
  // the control file is rebuilt from the kept copy, which is then deleted.
  state.EarlierOutcome = 0;
  state.RunOutcome = kPassedValue;
  WriteLetters(state);
  EXPECT_EQ(common::SplitDosLines(Read(Prog("QUARVEL.T2M"))),
            (std::vector<std::string>{"L1", "L2", "L3", "JOHN SMITH|", "Thanks|", "L6", "L7", "L8", "L9", "L10",
                                      "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 report|", "L14", "L15", "L16"}));
  EXPECT_FALSE(Exists(Prog("QUARVEL.T2K")));
  EXPECT_TRUE(Exists(Prog("LETTER.zup")));
}

// A caller's upload that passed beside an earlier call's infected one: the caller is
// thanked, the sysop told of both, and the sysop's subject is a complaint.
TEST_F(LettersTest, AnEarlierCallsProblemBesideThisCallersPassIsTheSysopsComplaint) {
  Template("THANKS");
  Write(Prog("QUARVEL.T2M"), Dos({"L1", "L2", "L3", "", "", "L6", "L7", "L8", "L9", "L10", "", "", "", "L14"}));
  state.RunOutcome = kPassedValue;
  state.EarlierOutcome = 8;

  WriteLetters(state);

  EXPECT_EQ(Read(Prog("LETTER.zup")), Dos({"Hello JOHN,", "", "text of THANKS", "", "", "", kClosing, ""}));
  const std::vector<std::string> sysop = common::SplitDosLines(Read(Prog("LETTER.sys")));
  const std::vector<std::string> lines = {"JOHN SMITH's upload passed checks.", "",
                                          "Uploads of earlier calls checked again: a problem was found (below)."};
  EXPECT_NE(std::search(sysop.begin(), sysop.end(), lines.begin(), lines.end()), sysop.end()) << Read(Prog("LETTER.sys"));
  const std::vector<std::string> control = common::SplitDosLines(Read(Prog("QUARVEL.T2M")));
  ASSERT_GE(control.size(), 13u);
  EXPECT_EQ(control[4], "Thanks|");
  EXPECT_EQ(control[12], "QUARVEL 1.21 's complaint|");
}

TEST_F(LettersTest, SysopNameWithoutBlankGivesAnEmptyFirstName) {
  // The first name is the part before the blank; a name without one yields an empty first name,
  // not the whole word, so the comma directly follows "Hi ".
  state.config.SysopName = "SYSOP";
  state.RunOutcome = 1;

  WriteLetters(state);

  const std::vector<std::string> letter = common::SplitDosLines(Read(Prog("LETTER.sys")));
  ASSERT_FALSE(letter.empty());
  EXPECT_EQ(letter[0], "Hi ,");
  EXPECT_NE(std::find(letter.begin(), letter.end(), "here's the information ,"), letter.end());
  EXPECT_NE(std::find(letter.begin(), letter.end(), "JOHN SMITH's upload had a problem:"), letter.end());
}

TEST_F(LettersTest, SysopLetterLeavesOutTheInformationWithoutSysopLogLines) {
  // Three ways to have no log lines. The last file is not empty, but character 26 ends the text at
  // its very first byte.
  const struct {
    const char* note;
    bool present;
    std::string bytes;
  } rows[] = {{"no sysop log", false, ""}, {"empty sysop log", true, ""}, {"only an end-of-file mark", true, "\x1A"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    std::filesystem::remove(state.SysopLogFile);
    if (row.present) Write(state.SysopLogFile, row.bytes);
    std::filesystem::remove(state.CallerLogFile);  // and no caller log either
    state.RunOutcome = 1;

    WriteLetters(state);

    EXPECT_EQ(Read(Prog("LETTER.sys")),
              Dos({"Hi MARY,", "", "(This is really QUARVEL 1.21 using JOHN's name)", "", "",
                   "JOHN SMITH's upload had a problem:", "", "", "Sent letter to JOHN.", "", kCheers, ""}));
    // Unlike the sysop's letter, which drops its information heading, the caller's letter keeps
    // the log heading even with no log to quote.
    EXPECT_EQ(Read(Prog("LETTER.zup")),
              Dos({"Hello JOHN,", "", "", "Here is your file log JOHN:", "", "", kClosing, ""}));
    // The log is deleted although it had nothing to quote, because the letter itself was written.
    EXPECT_FALSE(Exists(state.SysopLogFile));
  }
}

// The uploads the run had to leave in the upload directory, each with the reason, and whose
// it is when an earlier caller uploaded it.
TEST_F(LettersTest, TheSysopLetterListsTheUploadsLeftBehindWithTheirReasons) {
  state.RunOutcome = 1;
  // `mine` belongs to the running caller and has no `since`, so its line shows name and reason
  // alone; `earlier` has another caller and a date, which are put in brackets between the two.
  LeftBehindUpload mine, earlier;
  mine.name = "GAME.ZIP";
  mine.caller = "JOHN SMITH";
  mine.reason = "not moved to /srv/files/NODOC (Permission denied)";
  earlier.name = "SUNSET.GIF";
  earlier.caller = "MARY JONES";
  earlier.since = "03/04/26";
  earlier.reason = "re-packing error (0001)";
  state.LeftBehind.held = {mine, earlier};

  WriteLetters(state);

  const std::vector<std::string> letter = common::SplitDosLines(Read(Prog("LETTER.sys")));
  const std::vector<std::string> section = {
      "left in the upload directory, checked again at the next call:", "",
      "  GAME.ZIP: not moved to /srv/files/NODOC (Permission denied)",
      "  SUNSET.GIF (MARY JONES's, since 03/04/26): re-packing error (0001)", "", "Sent letter to JOHN."};
  EXPECT_NE(std::search(letter.begin(), letter.end(), section.begin(), section.end()), letter.end())
      << Read(Prog("LETTER.sys"));
  const std::string toCaller = Read(Prog("LETTER.zup"));
  EXPECT_EQ(toCaller.find("SUNSET.GIF"), std::string::npos);  // never named to this caller
}

TEST_F(LettersTest, SysopLogStaysWhenTheSysopLetterCannotBeWritten) {
  std::filesystem::create_directories(Prog("LETTER.sys"));  // a directory where the letter belongs
  state.RunOutcome = 1;

  WriteLetters(state);

  EXPECT_EQ(Read(state.SysopLogFile), Dos(kSysopLog));
  // A sysop letter that fails holds up neither the caller's letter nor the control file.
  EXPECT_TRUE(Exists(Prog("LETTER.zup")));
  EXPECT_TRUE(Exists(Prog("QUARVEL.T2M")));
}

TEST_F(LettersTest, StatisticsLinesAreInTheLogsBeforeTheLettersQuoteThem) {
  // The figures after the name are uploaded Kb, uploads, downloaded Kb and downloads. Taking 150
  // Kb from 100 must stop at 0 instead of wrapping round, and 3 - 2 leaves 1 upload; the "stats
  // Up" line and the record compared at the end both show this.
  Write(Host("USER.CTL"), test_support::UserRecordBytes("JOHN SMITH", 100, 3, 250, 12));
  Write(Host("GT_USER.REC"), std::string("\x00\x00", 2));
  state.RunOutcome = 1;
  state.RejectedKb = 150;
  state.RejectedCount = 2;

  WriteLetters(state);

  // After the caller log of the walk, the uploader letter quotes the deductions only.
  std::vector<std::string> letter = common::SplitDosLines(Read(Prog("LETTER.zup")));
  ASSERT_EQ(letter.size(), ProblemLetter({}).size() + 2);
  // With no template present five lines stand before the log and the log has two, so the first
  // deduction is at index 7. The size checked above allows for two new lines only: the "stats"
  // lines go to the sysop alone.
  const std::size_t firstNew = 5 + kCallerLog.size();
  EXPECT_EQ(std::vector<std::string>(letter.begin() + 5, letter.begin() + firstNew), kCallerLog);
  EXPECT_TRUE(letter[firstNew].ends_with(" Deducted   150 Kb uploads")) << letter[firstNew];
  EXPECT_TRUE(letter[firstNew + 1].ends_with(" Deducted   2 File upload ")) << letter[firstNew + 1];

  // The sysop letter's information section ends with the four lines of the statistics.
  std::vector<std::string> sysop = common::SplitDosLines(Read(Prog("LETTER.sys")));
  ASSERT_GE(sysop.size(), 10u);
  // The letter ends with five lines: empty, "Sent letter to JOHN.", empty, the cheers, empty. The
  // four lines before those close the information section, and the size check above keeps both
  // iterators inside the vector.
  const std::vector<std::string> tail(sysop.end() - 9, sysop.end() - 5);
  const char* const ends[] = {" Deducted   150 Kb uploads", " Deducted   2 File upload ",
                              " stats Up        1 u/l  0 Kb", " stats Dn       12 d/l  250 Kb"};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(tail[i].ends_with(ends[i])) << tail[i];
  EXPECT_EQ(Read(Host("USER.CTL")), test_support::UserRecordBytes("JOHN SMITH", 0, 1, 250, 12));
}

TEST_F(LettersTest, ReadOnlyCommentFileIsRemovedToo) {
  Write(Prog("Ad"), "comment");
  // A plain delete can fail on a read-only file, as on Windows. Outcome 0 writes no letters, so
  // the removal is tested by itself.
  std::filesystem::permissions(Prog("Ad"), std::filesystem::perms::owner_read);
  state.RunOutcome = 0;

  WriteLetters(state);

  EXPECT_FALSE(Exists(Prog("Ad")));
}

}  // namespace
}  // namespace quarvel
