#include "common/text/wildcards.h"

#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(DosPattern, MatchesLikeADirectorySearch) {
  struct Row {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Row rows[] = {
      {"GAME.ZIP", "*.*", true},     {"README", "*.*", true},       {".profile", "*.*", true},
      {"README", "*", true},         {"game.zip", "*.ZIP", true},   {"GAME.ZIP", "g?me.*", true},
      {"GAME.ZIP", "G?ME", false},   {"GAME.ZIP", "*.ARJ", false},  {"A.B.C", "*.C", true},
      {"ABXBC", "A*B*C", true},      {"AXBXC", "A*B", false},       {"AB", "A?B", false},
      {"x", "?", true},              {"xy", "?", false},            {"FILES.BBS", "files.bbs", true},
      {"\x81" "BER", "\x9a" "BER", false},  // only ASCII letters ignore case
      {"AAAB", "*AB", true},         {"ZIP", "*.ZIP", false},       {"", "*", true},
      {"", "?", false},              {"A", "", false},              {"", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " ~ " + row.pattern);
    EXPECT_EQ(MatchesDosPattern(row.name, row.pattern), row.matches);
  }
}

// A pattern whose marked characters ("L" in `literal`) stand for themselves: a quoted "*"
// in a command matches only a "*".
TEST(DosPattern, CharactersMarkedLiteralAreNeverWild) {
  struct Row {
    const char* name;
    const char* pattern;
    const char* literal;
    bool matches;
  };
  const Row rows[] = {
      {"*.zip", "*.zip", "L....", true},
      {"a.zip", "*.zip", "L....", false},
      {"a?c", "a?c", ".L.", true},
      {"abc", "a?c", ".L.", false},
      {"ABC", "a?c", "...", true},
      {"a.b", "*.*", "L..", false},  // "*.*" is the match-all only when all of it is wild
      {"*.b", "*.*", "L..", true},
      {"x", "*.*", ".L.", false},
      {"x.y", "*.*", ".L.", true},  // a literal dot still stands for a dot
      {"AB", "a*b*", "...L", false},
      {"AXB*", "a*b*", "...L", true},
      {"AB*", "a*b*", "...L", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " ~ " + row.pattern + " " + row.literal);
    const std::string_view literal = row.literal;
    EXPECT_EQ(MatchesDosPattern(row.name, row.pattern, [&](std::size_t i) { return literal[i] == 'L'; }),
              row.matches);
  }
}

}  // namespace
}  // namespace common
