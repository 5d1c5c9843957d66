/*
 * Runs CheckUserFiles on files in temporary folders and compares the full text of its lines, so
 * that wording, order and number are all held. One test goes through a table of caller lines and
 * USER.CTL sizes, the other leaves the folder empty.
 */
#include "quarvel/tools/check_user_files.h"

#include <gtest/gtest.h>

#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using namespace quarvel::test_support;

// USER.CTL is records of 176 bytes: a file cut off in the middle of a record, or empty, is
// no user file of the host's; a caller file whose first line names nobody yet is fine.
TEST(CheckUserFiles, UserRecordsAreWholeAndTheCallerIsNamed) {
  struct Case {
    const char* note;
    std::string callerLine;
    std::size_t userBytes;
    std::vector<std::string> lines;  // with "HOST/" for the host directory
  };
  const Case cases[] = {
      {"two records", "1 JOHN SMITH\r\n", 352,
       {"ok       caller file: HOST/GTUSER.BBS, the last caller JOHN SMITH",
        "ok       user file (USER.CTL): HOST/USER.CTL, 2 records"}},
      {"cut off in a record", "1 JOHN SMITH\r\n", 300,
       {"ok       caller file: HOST/GTUSER.BBS, the last caller JOHN SMITH",
        "PROBLEM  user file (USER.CTL): HOST/USER.CTL is 300 bytes, not a whole number of 176-byte records; it is no "
        "user file of the host, or was cut off: put the host's own back"}},
      {"empty, and no caller yet", "\r\n", 0,
       {"ok       caller file: HOST/GTUSER.BBS (its first line names no caller yet)",
        "PROBLEM  user file (USER.CTL): HOST/USER.CTL is 0 bytes, not a whole number of 176-byte records; it is no "
        "user file of the host, or was cut off: put the host's own back"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // A new folder for each case, so no file of the case before can affect the result.
    ScopedTempDir temp;
    WriteFileBytes(temp / "GTUSER.BBS", c.callerLine);
    // Zero bytes will do as content, because the check looks at the size and not into the records.
    WriteFileBytes(temp / "USER.CTL", std::string(c.userBytes, '\0'));
    RunState state;
    // The slash is needed: the check appends the file names directly to this text.
    state.HostDirectory = temp.path() + "/";
    CheckLines check = QuietLines();
    CheckUserFiles(state, check);
    std::vector<std::string> expected;
    // The loop takes each line by value because replace changes it. Every expected line must hold
    // "HOST/": without it find returns npos and replace throws std::out_of_range.
    for (std::string line : c.lines) expected.push_back(line.replace(line.find("HOST/"), 5, temp.path() + "/"));
    EXPECT_EQ(TextsOf(check), expected);
  }
}

// With neither file there, both problems must appear, which shows that the first does not end the
// check. UserFileName is left at its default, which gives the GTUSER.BBS expected here.
TEST(CheckUserFiles, MissingFilesSayWhatACallThenDoes) {
  ScopedTempDir temp;
  RunState state;
  state.HostDirectory = temp.path() + "/";
  CheckLines check = QuietLines();
  CheckUserFiles(state, check);
  // The parentheses around the vector keep the macro from taking the comma between its two strings
  // as the start of another argument.
  EXPECT_EQ(TextsOf(check),
            (std::vector<std::string>{
                "PROBLEM  caller file: " + temp / "GTUSER.BBS" +
                    " cannot be read: every call ends at once with 0 and checks nothing; GTPATH must name the folder "
                    "the host writes it in (or set UserFileName)",
                "PROBLEM  user file (USER.CTL): " + temp / "USER.CTL" +
                    " cannot be read: gtusernum finds no caller and no upload figure is ever corrected; GTPATH must "
                    "name the folder the host keeps USER.CTL in"}));
}

}  // namespace
}  // namespace quarvel
