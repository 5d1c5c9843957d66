#include "quarvel/state/activity_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

TEST(RouteMessage, FirstCharacterChoosesTheReaders) {
  struct Case {
    const char* message;
    bool sysop, caller;
    const char* text;
  };
  // The limits are "Z" (90), which still reaches the caller, and "[" (91), which does not. The
  // "\x80" case guards the unsigned comparison in RouteMessage: as a signed char it would be -128
  // and pass as below 91.
  const Case cases[] = {
      {" NO DOCS    GAME.ZIP", true, true, "NO DOCS    GAME.ZIP"},
      {"unpacked   GAME.ZIP", false, false, "unpacked   GAME.ZIP"},
      {"KILLED  UL GAME.ZIP", false, true, "KILLED  UL GAME.ZIP"},
      {" stats Up        1 u/l  0 Kb", true, false, "stats Up        1 u/l  0 Kb"},
      {"  two blanks", true, true, " two blanks"},  // the second blank (32) is below "["
      {"Z last capital", false, true, "Z last capital"},
      {"[ from here on", false, false, "[ from here on"},
      {"@ below [", false, true, "@ below ["},
      {"9 digit", false, true, "9 digit"},
      {"\x80 code page 437 letter", false, false, "\x80 code page 437 letter"},
      {"", false, false, ""},
      {" ", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("message '") + c.message + "'");
    LogRoute route = RouteMessage(c.message);
    EXPECT_EQ(route.sysop, c.sysop);
    EXPECT_EQ(route.caller, c.caller);
    EXPECT_EQ(route.text, c.text);
  }
}

// A line that names an upload of any length keeps the reason after the name whole: the name
// loses characters from its middle. (An upload name of 241 bytes once cut the "held" line
// before its reason.)
TEST(LineWithName, TheNameGivesWayNeverTheReason) {
  const std::string path = "C:\\GT\\UPLOAD\\" + std::string(245, 'A') + ".ZIP";
  struct Row {
    const char* note;
    std::string before, name, after;
    std::string line;  // "" where only properties are checked
  } rows[] = {
      {"short: as it stands", "held       ", "C:\\UP\\GAME.ZIP", " (a reason)", "held       C:\\UP\\GAME.ZIP (a reason)"},
      {"a long name", "held       ", path, " (its name is taken in the file area by C:\\FILES\\X.ZIP)", ""},
      {"a long reason: cut at its end, the name's ends kept", "not moved  ", path, " (" + std::string(300, 'r') + ")", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string line = LineWithName(row.before, row.name, row.after);
    EXPECT_LE(line.size(), 255u);
    if (!row.line.empty()) {
      EXPECT_EQ(line, row.line);
      continue;
    }
    EXPECT_TRUE(line.starts_with(row.before + "C:\\GT\\")) << line;
    EXPECT_NE(line.find("...AAA"), std::string::npos) << line;
    if (row.after.size() < 200) {
      EXPECT_TRUE(line.starts_with(row.before + "C:\\GT\\UPLOAD\\AAA")) << line;
      EXPECT_TRUE(line.ends_with("A.ZIP" + row.after)) << line;
    } else {
      EXPECT_NE(line.find("A.ZIP (rrr"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(ShortenedName("ABCDEFGHIJ", 10), "ABCDEFGHIJ");
  EXPECT_EQ(ShortenedName("ABCDEFGHIJK", 10), "ABC...HIJK");
}

TEST(RouteMessage, AMessageIsCutTo255Characters) {
  EXPECT_EQ(RouteMessage(std::string(300, 'x')).text.size(), 255u);
}

class ActivityLog : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(state_, dir_ / "quarvel"); }
  // A run state whose program is `program`, logging for the same caller on the same day.
  static void Prepare(RunState& state, const std::string& program) {
    std::string message;
    ASSERT_TRUE(SetProgramLocation(state, program, message)) << message;
    // The trailing blank is needed because ActivityLogHeader joins the name and the version with
    // nothing between them.
    state.config.ProgramName = "QUARVEL ";
    state.IdentTextA = "ident A";
    state.IdentTextB = "ident B";
    state.country = common::CountrySetting{};  // month-day-year, "/", ":", 24 hours
    // A fixed date makes the run's first lines predictable; its eight characters and a blank put
    // the time at offset 9.
    state.RunDateText = "03/05/26";
    state.LogTitle = "LOG of     JOHN SMITH";
  }
  // Splits a log at CR LF. Text after the last CR LF is not returned but fails the check below:
  // "a\r\nb" gives one line, with start 3 against a size of 4.
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string bytes = ReadFileBytes(path);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
    return lines;
  }
  ScopedTempDir dir_;
  RunState state_;
};

// `line` with the time text of the "HH:mm" picture (the hour padded with a blank) at
// `offset` replaced by "hh:mm"; unchanged when no such time stands there.
std::string MaskTime(const std::string& line, std::size_t offset) {
  // Short lines leave here, since substr throws when the offset lies beyond the end.
  if (line.size() < offset + 5) return line;
  const std::string t = line.substr(offset, 5);
  // Accepts " 0" to " 9", "10" to "19" and "20" to "23"; "24:00" or "09:15" stays unmasked, so a
  // wrong picture shows up as a mismatch.
  const bool hour = (t[0] == ' ' && t[1] >= '0' && t[1] <= '9') || (t[0] == '1' && t[1] >= '0' && t[1] <= '9') ||
                    (t[0] == '2' && t[1] >= '0' && t[1] <= '3');
  const bool minute = t[2] == ':' && t[3] >= '0' && t[3] <= '5' && t[4] >= '0' && t[4] <= '9';
  return hour && minute ? line.substr(0, offset) + "hh:mm" + line.substr(offset + 5) : line;
}

TEST_F(ActivityLog, ANewLogStartsWithTheHeaderBoxThenTwoEmptyLinesAndTheRunHeader) {
  LogActivity(state_, "unpacked   GAME.ZIP");
  LogActivity(state_, "unpacked   OTHER.ZIP");
  const std::vector<std::string> lines = Lines(state_.ActivityLogFile);
  // Six header lines, the run's empty line and title, then two messages make ten.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\xD5" + std::string(77, '\xCD') + "\xB8");
  const std::string ident = "QUARVEL 1.21 ident A ident B";  // 28 characters in 77: 24 blanks before, 25 after
  EXPECT_EQ(lines[2], "\xB3" + std::string(24, ' ') + ident + std::string(25, ' ') + "\xB3");
  EXPECT_EQ(lines[3].substr(0, 1), "\xB3");
  EXPECT_NE(lines[3].find(" File activity log started on " + common::LongDateText().substr(0, 10)), std::string::npos)
      << lines[3];
  // The box is 77 characters wide inside, plus one bar on each side.
  EXPECT_EQ(lines[3].size(), 79u);
  EXPECT_EQ(lines[4], "\xD4" + std::string(77, '\xCD') + "\xBE");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "03/05/26 LOG of     JOHN SMITH");
  EXPECT_EQ(MaskTime(lines[8], 2), "  hh:mm unpacked   GAME.ZIP");
  // The time stands at offset 2 here as well: RunDateText is now a single blank, and LogActivity
  // adds another before the time.
  EXPECT_EQ(MaskTime(lines[9], 2), "  hh:mm unpacked   OTHER.ZIP");
  EXPECT_FALSE(state_.FirstLogLine);
  EXPECT_EQ(state_.RunDateText, " ");
}

TEST_F(ActivityLog, AnEmptyLogAsLogRotationLeavesItGetsTheHeader) {
  WriteFileBytes(state_.ActivityLogFile, "");
  LogActivity(state_, "unpacked   GAME.ZIP");
  const std::vector<std::string> lines = Lines(state_.ActivityLogFile);
  // Six header lines, an empty line, the title and one message.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "\xD5" + std::string(77, '\xCD') + "\xB8");
  EXPECT_EQ(lines[7], "03/05/26 LOG of     JOHN SMITH");
}

TEST_F(ActivityLog, ALaterRunAppendsWithoutAHeader) {
  WriteFileBytes(state_.ActivityLogFile, "earlier run\r\n");
  LogActivity(state_, "unpacked   GAME.ZIP");
  const std::vector<std::string> lines = Lines(state_.ActivityLogFile);
  // The old line, then an empty line, the title and the message; the file has content, so no box
  // is written.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "03/05/26 LOG of     JOHN SMITH");
}

TEST_F(ActivityLog, LinesReachTheCallerAndSysopLogsByTheirFirstCharacter) {
  LogActivity(state_, " NO DOCS    GAME.ZIP");   // all three; the first line carries the run date
  LogActivity(state_, "unpacked   GAME.ZIP");    // activity log only
  LogActivity(state_, "KILLED  UL GAME.ZIP");    // caller and activity
  LogActivity(state_, " stats Up   1 u/l");      // sysop and activity

  const std::vector<std::string> sysop = Lines(state_.SysopLogFile);
  ASSERT_EQ(sysop.size(), 2u);
  // LogActivity builds this line before it blanks RunDateText, so the first message carries the
  // date in the sysop and caller logs.
  EXPECT_EQ(MaskTime(sysop[0], 9), "03/05/26 hh:mm NO DOCS    GAME.ZIP");
  EXPECT_EQ(MaskTime(sysop[1], 2), "  hh:mm stats Up   1 u/l");

  const std::vector<std::string> caller = Lines(state_.CallerLogFile);
  ASSERT_EQ(caller.size(), 3u);
  EXPECT_EQ(caller[0], TodayText(state_) + " LOG of     JOHN SMITH") << "today's date, not the run date text";
  EXPECT_EQ(MaskTime(caller[1], 9), "03/05/26 hh:mm NO DOCS    GAME.ZIP");
  EXPECT_EQ(MaskTime(caller[2], 2), "  hh:mm KILLED  UL GAME.ZIP");

  const std::vector<std::string> activity = Lines(state_.ActivityLogFile);
  ASSERT_EQ(activity.size(), 12u);
  // In the activity log the date is in the title line above, so even the first message starts with
  // two blanks.
  EXPECT_EQ(MaskTime(activity[8], 2), "  hh:mm NO DOCS    GAME.ZIP");
  EXPECT_EQ(MaskTime(activity[9], 2), "  hh:mm unpacked   GAME.ZIP");
  EXPECT_EQ(MaskTime(activity[10], 2), "  hh:mm KILLED  UL GAME.ZIP");
  EXPECT_EQ(MaskTime(activity[11], 2), "  hh:mm stats Up   1 u/l");
}

TEST_F(ActivityLog, AnExistingCallerLogGetsNoSecondTitle) {
  WriteFileBytes(state_.CallerLogFile, "title\r\n");
  // "S" (83) is below "[", so this line goes to the caller log. The title depends only on whether
  // that file exists, not on its content as for the activity log.
  LogActivity(state_, "Some line");
  const std::vector<std::string> caller = Lines(state_.CallerLogFile);
  ASSERT_EQ(caller.size(), 2u);
  EXPECT_EQ(caller[0], "title");
}

// Logs held open during the walk get the same bytes as logs opened line by line, the titles
// of new logs included; once released, a log deleted (as the letters delete two) starts
// again with its title.
TEST_F(ActivityLog, HeldLogsGetWhatLinesOpenedOneByOneGet) {
  // Together these take each combination of logs, so all three files are opened and written more
  // than once or twice in both states.
  const char* messages[] = {" NO DOCS    GAME.ZIP", "unpacked   GAME.ZIP", "KILLED  UL GAME.ZIP", " stats Up   1 u/l"};
  RunState held;
  Prepare(held, dir_ / "held/quarvel");
  // The directory must exist before the first LogActivity call, which ignores a log it cannot
  // open.
  std::filesystem::create_directories(dir_ / "held");
  HoldLogsOpen(held);
  for (const char* text : messages) {
    LogActivity(state_, text);
    LogActivity(held, text);
  }
  // The release must come before the removal below: while a log is held, LogActivity takes it as
  // existing and would write no new title.
  ReleaseLogs(held);
  for (auto [one, other] : {std::pair{state_.ActivityLogFile, held.ActivityLogFile},
                            std::pair{state_.CallerLogFile, held.CallerLogFile},
                            std::pair{state_.SysopLogFile, held.SysopLogFile}}) {
    SCOPED_TRACE(other);
    std::vector<std::string> a = Lines(one), b = Lines(other);
    ASSERT_EQ(a.size(), b.size());
    // The minute may change between the two calls, so times are masked: at offset 2 for later
    // lines and at 9 for the first message in the sysop and caller logs.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(MaskTime(MaskTime(a[i], 2), 9), MaskTime(MaskTime(b[i], 2), 9));
  }

  std::filesystem::remove(held.CallerLogFile);
  LogActivity(held, "KILLED  UL NEXT.ZIP");
  const std::vector<std::string> caller = Lines(held.CallerLogFile);
  // The title comes back although this is not the run's first message, because it depends on the
  // missing file and not on FirstLogLine.
  ASSERT_EQ(caller.size(), 2u);
  EXPECT_EQ(caller[0], TodayText(held) + " LOG of     JOHN SMITH");
}

// The caller-log lines of an upload whose fate is not known wait: released for the caller,
// they reach the caller log as they would have (its title first when it is new); released
// away from the caller (an upload held, not the caller's to hear of), they go to the sysop
// log instead, and a line that reached it already is not written twice. Lines of the other
// logs go straight on, meanwhile.
TEST_F(ActivityLog, AnUploadsCallerLinesWaitUntilItsFateIsKnown) {
  LogActivity(state_, "THANKS for FIRST.ZIP 1 Kb");
  KeepCallerLines(state_);
  LogActivity(state_, "EMPTY File GAME.ZIP:EMPTY.DAT");
  LogActivity(state_, " tested     GAME.ZIP 2 Kb");
  LogActivity(state_, " NO DOCS    GAME.ZIP");
  LogActivity(state_, "THANKS for GAME.ZIP 2 Kb");
  EXPECT_EQ(Lines(state_.CallerLogFile).size(), 2u) << "the title and FIRST.ZIP's line only";
  EXPECT_EQ(Lines(state_.SysopLogFile).size(), 2u) << "the sysop's own lines at once";
  EXPECT_EQ(Lines(state_.ActivityLogFile).size(), 13u) << "every line at once";
  ReleaseCallerLines(state_, false);
  const std::vector<std::string> sysop = Lines(state_.SysopLogFile);
  ASSERT_EQ(sysop.size(), 4u);
  EXPECT_EQ(MaskTime(sysop[0], 2), "  hh:mm tested     GAME.ZIP 2 Kb");
  EXPECT_EQ(MaskTime(sysop[1], 2), "  hh:mm NO DOCS    GAME.ZIP");
  EXPECT_EQ(MaskTime(sysop[2], 2), "  hh:mm EMPTY File GAME.ZIP:EMPTY.DAT");
  EXPECT_EQ(MaskTime(sysop[3], 2), "  hh:mm THANKS for GAME.ZIP 2 Kb");
  EXPECT_EQ(Lines(state_.CallerLogFile).size(), 2u);

  // The next upload's lines are the caller's: they reach the caller log in their order.
  KeepCallerLines(state_);
  LogActivity(state_, "KILLED  UL NEXT.ZIP");
  ReleaseCallerLines(state_, true);
  LogActivity(state_, "THANKS for LAST.ZIP 1 Kb");
  const std::vector<std::string> caller = Lines(state_.CallerLogFile);
  ASSERT_EQ(caller.size(), 4u);
  EXPECT_EQ(MaskTime(caller[2], 2), "  hh:mm KILLED  UL NEXT.ZIP");
  EXPECT_EQ(MaskTime(caller[3], 2), "  hh:mm THANKS for LAST.ZIP 1 Kb");

  // A caller log that is new when the lines are released gets its title first.
  std::filesystem::remove(state_.CallerLogFile);
  KeepCallerLines(state_);
  LogActivity(state_, "THANKS for NEW.ZIP 1 Kb");
  EXPECT_FALSE(std::filesystem::exists(state_.CallerLogFile));
  ReleaseCallerLines(state_, true);
  const std::vector<std::string> fresh = Lines(state_.CallerLogFile);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0], TodayText(state_) + " LOG of     JOHN SMITH");
}

TEST_F(ActivityLog, LogFilesThatCannotBeWrittenAreSilentlySkipped) {
  std::string message;
  ASSERT_TRUE(SetProgramLocation(state_, dir_ / "missing/quarvel", message));
  // This message is routed to all three logs, so each of the three opens is tried in the missing
  // directory.
  LogActivity(state_, " NO DOCS    GAME.ZIP");
  EXPECT_FALSE(common::test_support::ReadFileBytes(state_.ActivityLogFile).size());
}

}  // namespace
}  // namespace quarvel
