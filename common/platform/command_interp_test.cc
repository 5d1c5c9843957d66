/*
 * Checks the command interpreter from splitting up to the prepared command, mostly with tables of
 * rows that pair a line of own and outside pieces with the expected result. Tests that touch files
 * work in a temporary directory, which serves as the base directory and, where drive paths occur,
 * also as drive C through DOSDRIVE_C. Expected host paths are therefore built from that
 * directory's path. The recurring theme is that the same characters act as syntax in own text and
 * as plain characters in outside text.
 */
#include "common/platform/command_interp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ScopedEnvironment;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;

CommandPiece Own(std::string text) { return {std::move(text), false}; }
CommandPiece Out(std::string text) { return {std::move(text), true}; }

// Drops the kinds, so rows compare the words' texts alone.
std::vector<std::string> Texts(const std::vector<CommandWord>& words) {
  std::vector<std::string> texts;
  for (const CommandWord& word : words) texts.push_back(word.text);
  return texts;
}

// The only word of a command line.
CommandWord Word(const CommandLine& pieces) {
  std::vector<CommandWord> words = SplitCommandWords(pieces);
  EXPECT_EQ(words.size(), 1u);
  // EXPECT_EQ does not stop the test, so an empty result must not be indexed.
  return words.empty() ? CommandWord() : words[0];
}

// Covers where words begin and end. The rows with `""` and with an empty outside piece expect an
// empty word, while a line of blanks expects no word at all.
TEST(SplitCommandWords, SplitsOwnTextAndKeepsOutsideTextWhole) {
  struct Row {
    const char* note;
    CommandLine command;
    std::vector<std::string> words;
  } rows[] = {
      {"unpack command", {Own("ARJ.exe e C:\\GT\\UPLOAD\\GAME.ARJ")}, {"ARJ.exe", "e", "C:\\GT\\UPLOAD\\GAME.ARJ"}},
      {"prefix ending in a blank, then the separating blank",
       {Own("PkUnzip.exe  C:\\GT\\UPLOAD\\"), Out("GAME.ZIP")}, {"PkUnzip.exe", "C:\\GT\\UPLOAD\\GAME.ZIP"}},
      {"quotes group and are dropped, also inside a word", {Own("a \"b c\"d \"\" e")}, {"a", "b cd", "", "e"}},
      {"outside text with blanks sticks to the own text it touches",
       {Own("x "), Out("my file"), Own(".zip y")}, {"x", "my file.zip", "y"}},
      {"an empty outside piece is still a word", {Own("x "), Out("")}, {"x", ""}},
      {"a quote in outside text is a character", {Own("x "), Out("a\"b c"), Own(" y")}, {"x", "a\"b c", "y"}},
      {"an unclosed quote runs to the end", {Own("p \"to the end")}, {"p", "to the end"}},
      {"tabs and leading and trailing blanks", {Own("  a\tb  ")}, {"a", "b"}},
      {"nothing at all", {Own("   ")}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(Texts(SplitCommandWords(row.command)), row.words);
  }
}

// The quote marks leave no entry in `kinds`: `a"b"` plus outside `c` gives three characters and
// three kinds.
TEST(SplitCommandWords, MarksHowEachCharacterWasWritten) {
  CommandWord word = Word({Own("a\"b\""), Out("c")});
  EXPECT_EQ(word.text, "abc");
  EXPECT_EQ(word.kinds, (std::vector<CharKind>{CharKind::Own, CharKind::Quoted, CharKind::Outside}));
}

class HostWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(tmp_ / "sub/file.txt", "x");
    WriteFileBytes(tmp_ / "sub/game.zip", "x");
    WriteFileBytes(tmp_ / "my dir/f", "x");
  }
  ScopedTempDir tmp_;
  // Uses `tmp_` in its initializer, so it must be declared after it. Destruction runs in reverse,
  // so the variable is dealt with before the directory object goes.
  ScopedEnvironment drive_{"DOSDRIVE_C", tmp_.path()};
};

// Compares the argument made from a single word, with the temporary directory as base. In the row
// with empty quotes before `-rf`, the quotes add no character, so the first one is still outside
// text and gets "./". In the last row `*.*` follows an outside component and is therefore joined
// as it stands; ArgumentOfWord does not expand wildcards.
TEST_F(HostWordTest, ArgumentsMapPathWordsAndGuardOutsideOptions) {
  const std::string t = tmp_.path();
  struct Row {
    const char* note;
    CommandLine word;
    std::string argument;
  } rows[] = {
      {"an own option stays", {Own("-x")}, "-x"},
      {"an own option holding a path is not mapped", {Own("-d\\tmp")}, "-d\\tmp"},
      {"a plain word stays", {Own("e")}, "e"},
      {"outside text may not make an option", {Out("-rf")}, "./-rf"},
      {"also behind empty quotes", {Own("\"\""), Out("-rf")}, "./-rf"},
      {"outside text is not a path of its own", {Out("a\\b")}, "a\\b"},
      {"drive and case mapped", {Own("C:\\SUB\\FILE.TXT")}, t + "/sub/file.txt"},
      {"relative to the base directory", {Own("sub\\File.Txt")}, t + "/sub/file.txt"},
      {"quoted path with a blank", {Own("\"C:\\MY DIR\\F\"")}, t + "/my dir/f"},
      {"trailing separator kept", {Own("C:\\SUB\\")}, t + "/sub/"},
      {"an outside name is one component, taken as it is", {Own("C:\\SUB\\"), Out("GAME.ZIP")}, t + "/sub/GAME.ZIP"},
      {"an outside name holding a backslash is not split", {Own("C:\\SUB\\"), Out("IN\\NER.EXE")},
       t + "/sub/IN\\NER.EXE"},
      {"own text after an outside component", {Own("C:\\SUB\\"), Out("GAME.ARJ"), Own("\\*.*")},
       t + "/sub/GAME.ARJ/*.*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(ArgumentOfWord(Word(row.word), t), row.argument);
  }
}

// Each "?" needs exactly one character, so `?.c` refuses both "ab.c" and ".c". The `sub\*.c` and
// `C:*.c` rows show that the directory or drive plays no part in the comparison. Once quoted,
// `*.*` is a literal text and no longer matches "a.b".
TEST(MatchesWordPattern, OnlyOwnUnquotedWildcardsAreWild) {
  struct Row {
    CommandLine pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {{Own("*.*")}, "README", true},
      {{Own("*.*")}, ".hidden", true},
      {{Own("*.TXT")}, "notes.txt", true},
      {{Own("*.TXT")}, "notes.txt.bak", false},
      {{Own("?.c")}, "a.c", true},
      {{Own("?.c")}, "ab.c", false},
      {{Own("?.c")}, ".c", false},
      {{Own("a*b*c")}, "AxxBxxC", true},
      {{Own("a*b*c")}, "AxxBxx", false},
      {{Own("a*")}, "a", true},
      {{Own("sub\\*.c")}, "x.c", true},
      {{Own("C:*.c")}, "x.c", true},
      {{Out("*"), Own(".zip")}, "*.zip", true},
      {{Out("*"), Own(".zip")}, "a.zip", false},
      {{Own("\"*\".zip")}, "a.zip", false},
      {{Own("\"*.*\"")}, "a.b", false},
  };
  for (const Row& row : rows) {
    CommandWord pattern = Word(row.pattern);
    SCOPED_TRACE(pattern.text + " / " + row.name);
    EXPECT_EQ(MatchesWordPattern(row.name, pattern), row.matches);
  }
}

// Sets up names that differ in case, one that begins with "-", and two entries that match `*.txt`
// but must not be returned: the directory d.txt and the symbolic link link.txt.
class WildcardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.txt", "a.TXT", "C.txt", "-n.txt", "x.zip", "sub/in.txt"}) WriteFileBytes(tmp_ / name, "x");
    mkdir((tmp_ / "d.txt").c_str(), 0755);
    symlink("b.txt", (tmp_ / "link.txt").c_str());
  }
  // The base is the temporary directory, so a word without a directory lists the files made in
  // SetUp.
  std::vector<std::string> Expand(const CommandLine& word) { return ExpandWordWildcards(Word(word), tmp_.path()); }
  ScopedTempDir tmp_;
};

// Byte order puts "-" before capitals and capitals before small letters, hence -n, C, a, b. A word
// without a directory gives bare names, while `SUB\*.*` and the absolute word give full host
// paths.
TEST_F(WildcardTest, ExpandsIntoSortedRegularFiles) {
  EXPECT_EQ(Expand({Own("*.txt")}), (std::vector<std::string>{"./-n.txt", "C.txt", "a.TXT", "b.txt"}));
  EXPECT_EQ(Expand({Own("SUB\\*.*")}), (std::vector<std::string>{tmp_ / "sub/in.txt"}));
  EXPECT_EQ(Expand({Own(tmp_.path() + "/?.zip")}), (std::vector<std::string>{tmp_ / "x.zip"}));
}

// Needs a file system that tells case apart, since the two directories differ only in that. The
// own `s.zup` is mapped to S.ZUP, but the outside GAME.ARJ must be taken exactly; finding
// other.txt would mean it had been matched ignoring case.
TEST_F(WildcardTest, ExpandsInADirectoryNamedByOutsideText) {
  WriteFileBytes(tmp_ / "S.ZUP/GAME.ARJ/readme.txt", "x");
  WriteFileBytes(tmp_ / "S.ZUP/game.arj/other.txt", "x");  // the name's other-case twin
  EXPECT_EQ(Expand({Own("s.zup\\"), Out("GAME.ARJ"), Own("\\*.*")}),
            (std::vector<std::string>{tmp_ / "S.ZUP/GAME.ARJ/readme.txt"}));
}

// The file sub/in.txt exists, so the `*\in.txt` row would return something if wildcards in
// directory components were expanded.
TEST_F(WildcardTest, GivesNothingWithoutAWildcardOrAMatch) {
  EXPECT_TRUE(Expand({Own("*.none")}).empty());
  EXPECT_TRUE(Expand({Own("b.txt")}).empty());
  EXPECT_TRUE(Expand({Own("\"*.txt\"")}).empty());
  EXPECT_TRUE(Expand({Out("*.txt")}).empty());
  EXPECT_TRUE(Expand({Own("*\\in.txt")}).empty());  // a wildcard in a directory is not one
}

// Turns the kind into its operator so that a failed comparison prints readable text. The last
// return is reached only by a value that is none of the enumerators.
std::string KindName(Redirection::Kind kind) {
  switch (kind) {
    case Redirection::Kind::Input: return "<";
    case Redirection::Kind::Output: return ">";
    case Redirection::Kind::Append: return ">>";
  }
  return "?";
}

// The redirections of a prepared command as "<path" texts.
std::vector<std::string> RedirectionTexts(const PreparedCommand& prepared) {
  std::vector<std::string> texts;
  for (const Redirection& r : prepared.redirections) texts.push_back(KindName(r.kind) + r.path);
  return texts;
}

// The temporary directory is both drive C and the base, so `C:\Ad` and `log.txt` land side by
// side. In `>> log.txt < in p a` the two operators each take the following word, which leaves `p`
// as the program although it is the fifth word. The directory stays empty, so `*.none` has nothing
// to match.
TEST(PrepareInterpretedCommand, FindsRedirectionsInOwnTextOnly) {
  ScopedTempDir tmp;
  const std::string t = tmp.path();
  ScopedEnvironment drive("DOSDRIVE_C", t);
  struct Row {
    const char* note;
    CommandLine command;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> redirections;
  } rows[] = {
      {"repack command with comment and null device",
       {Own("zip -ex C:\\FILES\\GAME.ZIP    -z <C:\\Ad >nul")}, "zip",
       {"-ex", t + "/FILES/GAME.ZIP", "-z"}, {"<" + t + "/Ad", ">/dev/null"}},
      {"operators as words of their own, anywhere", {Own(">> log.txt < in p a")}, "p", {"a"},
       {">>" + t + "/log.txt", "<" + t + "/in"}},
      {"NUL in any case", {Own("p >NuL nul NUL")}, "p", {"/dev/null", "/dev/null"}, {">/dev/null"}},
      {"outside text is never an operator nor the device", {Own("p "), Out(">x"), Own(" "), Out("nul")}, "p",
       {">x", "nul"}, {}},
      {"quoted operators are text", {Own("p \"<x\" \">y\"")}, "p", {"<x", ">y"}, {}},
      {"an own operator may take an outside file", {Own("p <"), Out("in put")}, "p", {}, {"<" + t + "/in put"}},
      {"a wildcard that matches nothing stays", {Own("p *.none")}, "p", {"*.none"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    PreparedCommand prepared = PrepareInterpretedCommand(row.command, t);
    EXPECT_EQ(prepared.error, "");
    EXPECT_EQ(prepared.program.text, row.program);
    EXPECT_EQ(prepared.arguments, row.arguments);
    EXPECT_EQ(RedirectionTexts(prepared), row.redirections);
  }
}

// An empty base is enough here, because no word is mapped to a path before the missing file is
// noticed. The message repeats the operator as written.
TEST(PrepareInterpretedCommand, RefusesAnOperatorWithoutFile) {
  EXPECT_EQ(PrepareInterpretedCommand({Own("p a >")}, "").error, "no file name after >");
  EXPECT_EQ(PrepareInterpretedCommand({Own("p a >>")}, "").error, "no file name after >>");
}

// The file a.txt exists so that an expansion of `*.txt` would show up as a changed argument. None
// of the words holds a separator or drive, so they come through exactly as typed, `nul` included.
TEST(PrepareDirectCommand, TakesOperatorsAndWildcardsAsText) {
  ScopedTempDir tmp;
  WriteFileBytes(tmp / "a.txt", "x");
  PreparedCommand prepared = PrepareDirectCommand({Own("p <in >out *.txt nul")}, tmp.path());
  EXPECT_EQ(prepared.program.text, "p");
  EXPECT_EQ(prepared.arguments, (std::vector<std::string>{"<in", ">out", "*.txt", "nul"}));
  EXPECT_TRUE(prepared.redirections.empty());
}

}  // namespace
}  // namespace common
