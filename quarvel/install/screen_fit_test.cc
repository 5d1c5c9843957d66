/*
 * Checks the line breaks of ScreenFit and its tracking of the column on fake consoles 40 and 30
 * columns wide.
 */
#include "quarvel/install/screen_fit.h"

#include <gtest/gtest.h>

#include "common/test_support/fake_console.h"

namespace quarvel::install {
namespace {

using common::test_support::FakeConsole;

TEST(ScreenFit, NoLineOfTheEditorRunsIntoTheLastColumn) {
  FakeConsole console(true, 40);
  ScreenFit screen(console);
  screen.WriteLine("Erase rejected uploads: infected uploads are erased instead of moved (default: yes)");
  screen.WriteLine("  Made /a/path/that/is/far/longer/than/the/screen/is/wide/FILES/");
  // Up to "now?" the prompt has 38 characters, so "(Y/n) " moves to the next row and ends at
  // column 8, where the "y" of the next call joins it.
  screen.Write("Make the directory /srv/gt/files/ now? (Y/n) ");
  screen.WriteLine("y");
  for (const std::string& line : console.lines()) EXPECT_LE(line.size(), 39u) << line;
  const std::vector<std::string> expected = {
      "Erase rejected uploads: infected",
      "  uploads are erased instead of moved",
      "  (default: yes)",
      "  Made",
      "    /a/path/that/is/far/longer/than/the",
      "    /screen/is/wide/FILES/",
      "Make the directory /srv/gt/files/ now?",
      "  (Y/n) y",
  };
  EXPECT_EQ(console.lines(), expected);
}

TEST(ScreenFit, ARowEndedAtTheTerminalGivesTheNextTextAWholeRow) {
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "a line typed at the terminal" : "the prompt's row still open");
    FakeConsole console(true, 30);
    ScreenFit screen(console);
    screen.Write("New value: ");
    if (typed) screen.RowEnded();  // the terminal echoed the typed line and its line end
    // The first prompt fills 11 of 29 columns. The question needs 27, so in the open row it is
    // broken and a line is finished; after RowEnded it fits whole and none is.
    screen.Write("Make the directory /x now? ");
    EXPECT_EQ(console.lines().empty(), typed) << console.Output();
  }
}

}  // namespace
}  // namespace quarvel::install
