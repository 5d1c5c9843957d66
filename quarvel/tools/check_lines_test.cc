#include "quarvel/tools/check_lines.h"

#include <gtest/gtest.h>

#include "quarvel/tools/check.h"

namespace quarvel {
namespace {

using Kind = CheckLine::Kind;

// The texts the sysop reads and the end-to-end tests look for: the kind in a column of
// nine, the fix after "; " only where there is one to give.
TEST(CheckLineText, EachKindInItsColumnWithItsFixOnlyWhereOneBelongs) {
  struct Case {
    const char* note;
    CheckLine line;
    const char* text;
  };
  const Case cases[] = {
      {"ok", {Kind::Ok, "signature file", "QUARVEL.SIG, 4 signatures", ""},
       "ok       signature file: QUARVEL.SIG, 4 signatures"},
      {"an ok line shows no fix even when one is set", {Kind::Ok, "clamd", "not used", "start it"},
       "ok       clamd: not used"},
      {"a problem with its fix", {Kind::Problem, "GTPATH", "GTPATH is not set", "set it"},
       "PROBLEM  GTPATH: GTPATH is not set; set it"},
      {"a problem that says its fix itself", {Kind::Problem, "clamd", "it does not answer", ""},
       "PROBLEM  clamd: it does not answer"},
      {"a warning", {Kind::Warning, "description list Files.bbs", "one-line entries", "give each a second line"},
       "WARNING  description list Files.bbs: one-line entries; give each a second line"},
      {"skipped", {Kind::Skipped, "GT.CNF", "not checked: no host", "x"}, "skipped  GT.CNF: not checked: no host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(CheckLineText(c.line), c.text);
  }
}

// Each line is shown as soon as it is known (a slow check, such as an unpacker started or
// clamd asked, follows lines already on the screen), and kept in the same order.
TEST(CheckLines, EveryLineIsShownWhenAddedAndKeptInOrder) {
  std::vector<std::string> shown;
  CheckLines check([&](const CheckLine& line) { shown.push_back(CheckLineText(line)); });
  check.Ok("a", "found");
  EXPECT_EQ(shown.size(), 1u) << "shown before the next check begins";
  EXPECT_FALSE(check.Problem("b", "wrong", "fix it"));
  check.Warning("c", "odd", "look");
  check.Skipped("d", "b is wrong");
  const std::vector<std::string> expected = {"ok       a: found", "PROBLEM  b: wrong; fix it", "WARNING  c: odd; look",
                                             "skipped  d: not checked: b is wrong"};
  EXPECT_EQ(shown, expected);
  ASSERT_EQ(check.Lines().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(CheckLineText(check.Lines()[i]), expected[i]);
}

// The closing line counts problems and warnings; skipped lines are neither.
TEST(EndOfCheck, ProblemsDecideTheExitCodeAndWarningsAreNamed) {
  const CheckLine ok{Kind::Ok, "a", "b", ""}, problem{Kind::Problem, "a", "b", "c"},
      warning{Kind::Warning, "a", "b", "c"}, skipped{Kind::Skipped, "a", "b", ""};
  struct Case {
    const char* note;
    std::vector<CheckLine> lines;
    const char* line;
    int exitCode;
  };
  const Case cases[] = {
      {"all ok", {ok, ok}, "Everything checked is in order.", 0},
      {"no lines", {}, "Everything checked is in order.", 0},
      {"skipped lines are no problem", {ok, skipped}, "Everything checked is in order.", 0},
      {"one warning", {ok, warning}, "Everything checked is in order, but see the line marked WARNING.", 0},
      {"two warnings", {warning, ok, warning}, "Everything checked is in order, but see the lines marked WARNING.", 0},
      {"one problem among warnings", {warning, problem, warning}, "1 problem: see the lines marked PROBLEM.", 1},
      {"three problems", {problem, skipped, problem, problem}, "3 problems: see the lines marked PROBLEM.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const CheckEnd end = EndOfCheck(c.lines);
    EXPECT_EQ(end.line, c.line);
    EXPECT_EQ(end.exitCode, c.exitCode);
  }
}

}  // namespace
}  // namespace quarvel
