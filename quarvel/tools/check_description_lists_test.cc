#include "quarvel/tools/check_description_lists.h"

#include <gtest/gtest.h>

#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using namespace quarvel::test_support;

// A call carries the line after an entry along with it; an entry with no line of its own
// after it takes its neighbour's entry away.
TEST(FindOneLineEntries, AnEntryWithoutItsContinuationLineIsOne) {
  struct Case {
    const char* note;
    std::vector<std::string> text;
    std::size_t count, first;
  };
  const Case cases[] = {
      {"every entry with its line", {"GAME.ZIP  a game", "  by John", "TOOL.ZIP  a tool", " by Ann"}, 0, 0},
      {"two one-line entries", {"GAME.ZIP  a game", "TOOL.ZIP  a tool", "  by Ann", "LAST.ZIP  x", "NEXT.ZIP y"}, 2,
       0},
      {"the first one further down", {"GAME.ZIP  a game", " by John", "TOOL.ZIP  a tool", "LAST.ZIP  x"}, 1, 2},
      {"the last line has no line after it to carry", {"GAME.ZIP  a game", " by John", "LAST.ZIP  x"}, 0, 0},
      {"one line", {"GAME.ZIP  a game"}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const OneLineEntries found = FindOneLineEntries(c.text);
    EXPECT_EQ(found.count, c.count);
    EXPECT_EQ(found.first, c.first);
  }
}

// The lists are found as a run finds them (ignoring case); a list that is not there is
// none of the check's business.
TEST(CheckDescriptionLists, AListInAnotherCaseIsReadAndAMissingOneGetsNoLine) {
  ScopedTempDir temp;
  WriteFileBytes(temp / "UPLOAD/FILES.BBS", "GAME.ZIP  a game\r\n  by John\r\n");
  RunState state;
  state.UploadDirectory = temp / "UPLOAD/";
  CheckLines check = QuietLines();
  CheckDescriptionLists(state, check);  // Files.bbs and Files.cbs
  EXPECT_EQ(TextsOf(check),
            std::vector<std::string>{"ok       description list Files.bbs: " + temp / "UPLOAD/FILES.BBS" +
                                     ", 2 lines"});
}

}  // namespace
}  // namespace quarvel
