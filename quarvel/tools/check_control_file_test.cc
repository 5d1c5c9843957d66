#include "quarvel/tools/check_control_file.h"

#include <gtest/gtest.h>

#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using namespace quarvel::test_support;

// The host's own lines are those a run never writes; a control file of the run's lines
// alone (as a run leaves it where none was) cannot send anything.
TEST(HoldsHostLines, OnlyTheLinesARunNeverWritesCount) {
  struct Case {
    const char* note;
    std::vector<std::string> text;
    bool holds;
  };
  std::vector<std::string> runsOnly(14, "|");
  for (std::size_t i : {3u, 4u, 10u, 11u, 12u}) runsOnly[i] = "JOHN SMITH|";
  std::vector<std::string> line10 = runsOnly;
  line10[9] = "1|";
  // In the third case the sixth entry alone gives true, because its bar has blanks around it. That
  // vector and the empty one are also shorter than the highest index looked at, which exercises
  // the bounds test.
  const Case cases[] = {
      {"the run's lines only", runsOnly, false},
      {"line 10 of the host", line10, true},
      {"blanks and bars", {"  ", "|", "", "", "", " | "}, true},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(HoldsHostLines(c.text), c.holds);
  }
}

std::string ControlFile(const std::string& line1, const std::string& line9) {
  std::string bytes;
  for (const std::string& line : {line1, std::string("1|"), std::string("QUARVEL|"), std::string("|"), std::string("|"),
                                  std::string("Y|"), std::string("|"), std::string("|"), line9, std::string("1|"),
                                  std::string("|"), std::string("|"), std::string("|"), std::string("Y|")})
    bytes += line + "\r\n";
  return bytes;
}

// Lines 1 and 9 must name the letters the run writes, as the host finds them: its name in
// any case, the "|" that ends a field, blanks around it.
TEST(CheckControlFile, TheLetterLinesNameTheLettersTheRunWrites) {
  ScopedTempDir temp;
  // Ends with a separator because file names are appended to it directly, here and in the expected
  // texts.
  const std::string program = temp / "QUARVEL/";
  const std::string path = program + "QUARVEL.T2M";
  struct Case {
    const char* note;
    std::string line1, line9;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"both named", program + "LETTER.zup|", "  " + program + "letter.SYS|  ",
       {"ok       message control file: " + path + ", 14 lines"}},
      {"line 1 empty", "|", program + "LETTER.sys|",
       {"PROBLEM  message control file: " + path + " line 1 names no file: the caller's letter is " + program +
        "LETTER.zup and is never sent; make it read " + program + "LETTER.zup|"}},
      {"both wrong", program + "OTHER.zup|", temp / "LETTER.sys|",
       {"PROBLEM  message control file: " + path + " line 1 names " + program +
            "OTHER.zup, not the caller's letter, which the run writes as " + program + "LETTER.zup; make it read " +
            program + "LETTER.zup|",
        "PROBLEM  message control file: " + path + " line 9 names " + temp / "LETTER.sys" +
            ", not the sysop's letter, which the run writes as " + program + "LETTER.sys; make it read " + program +
            "LETTER.sys|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case overwrites the same file and starts with a new RunState and CheckLines, so no line
    // carries over from the case before.
    WriteFileBytes(path, ControlFile(c.line1, c.line9));
    RunState state;
    state.ProgramDirectory = program;
    CheckLines check = QuietLines();
    CheckControlFile(state, check);
    EXPECT_EQ(TextsOf(check), c.lines);
  }
}

// Covers the two early returns of CheckControlFile, where exactly one problem line is expected and
// the letter lines are not compared. The missing file has to come first, because the second half
// writes it into the same folder.
TEST(CheckControlFile, AShortFileAndNoFileCannotSendTheLetters) {
  ScopedTempDir temp;
  RunState state;
  state.ProgramDirectory = temp.path() + "/";
  CheckLines none = QuietLines();
  CheckControlFile(state, none);
  EXPECT_EQ(TextsOf(none), std::vector<std::string>{"PROBLEM  message control file: " + temp / "QUARVEL.T2M" +
                                                    " does not exist: the host has nothing to send the letters by; "
                                                    "write it once (quarvel-setup writes one; the README tells its "
                                                    "lines)"});

  WriteFileBytes(temp / "QUARVEL.T2M", "C:\\LETTER.zup|\r\n1|\r\n");
  CheckLines shortFile = QuietLines();
  CheckControlFile(state, shortFile);
  EXPECT_EQ(TextsOf(shortFile),
            std::vector<std::string>{"PROBLEM  message control file: " + temp / "QUARVEL.T2M" +
                                     " holds 2 lines and none of the host's own (1 to 3, 6 to 10): the host cannot "
                                     "send the letters; fill in the host's lines (the README tells what each holds)"});
}

}  // namespace
}  // namespace quarvel
