#include "quarvel/command_line.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(CommandLine, OnlyTheFirstParameterAsWrittenNamesATask) {
  struct Row {
    std::vector<std::string> args;
    Task task;
  };
  const Row rows[] = {
      {{}, Task::Run},
      {{"--help"}, Task::Info},
      {{"-h"}, Task::Info},
      {{"--version"}, Task::Info},
      {{"--check"}, Task::Check},
      {{"--test", "A.ZIP"}, Task::Test},
      {{"--test"}, Task::Test},
      {{"--version", "/INSTALL"}, Task::Info},
      // The run's own parameters, and anything else not like an option, are a run as ever.
      {{"/INSTALL"}, Task::Run},
      {{"/install"}, Task::Run},
      {{"/INSTALLX"}, Task::Run},
      {{"/O"}, Task::Run},
      {{"/U", "C:\\GT\\GTUSER.BBS"}, Task::Run},
      {{"/UC:\\GT\\GTUSER.BBS"}, Task::Run},
      {{"/U", "/srv/gt/callers/help"}, Task::Run},
      {{"HELP"}, Task::Run},
      {{"/H"}, Task::Run},
      {{"/??"}, Task::Run},
      {{"--test", "./-GAME.ZIP"}, Task::Test},
      // Typos and questions: never a call.
      {{"--chek"}, Task::Usage},
      {{"--versoin"}, Task::Usage},
      {{"-v"}, Task::Usage},
      {{"-"}, Task::Usage},
      {{"--HELP"}, Task::Usage},
      {{"-help"}, Task::Usage},
      {{"--Check"}, Task::Usage},
      {{"--Version"}, Task::Usage},
      {{"/?"}, Task::Usage},
      {{"/help"}, Task::Usage},
      {{"/Help"}, Task::Usage},
      // Ours, but out of place: the second parameter is a run's (the caller file of /U).
      {{"/U", "--help"}, Task::Usage},
      {{"/O", "--version"}, Task::Usage},
      {{"/U", "--check"}, Task::Usage},
      {{"/INSTALL", "-x"}, Task::Usage},
      {{"/O", "/?"}, Task::Usage},
      {{"/U", "GTUSER.BBS", "--verbose"}, Task::Usage},
      {{"--check", "--verbose"}, Task::Usage},
      {{"--check", "GT.CNF"}, Task::Usage},
      {{"--test", "-GAME.ZIP"}, Task::Usage},
      {{"--test", "A.ZIP", "--check"}, Task::Usage},
      {{"--test", "/HELP"}, Task::Usage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    EXPECT_EQ(TaskOf(row.args), row.task);
    EXPECT_EQ(InfoAnswer(row.args).empty(), row.task != Task::Info);
  }
}

// The usage names the parameter that is no option (in a safe form: a control character
// of it cannot drive the terminal), and says nothing of the kind for a question.
TEST(CommandLine, TheUsageNamesWhatIsNoOption) {
  struct Row {
    std::vector<std::string> args;
    std::string first;  // the first line of the answer
  };
  const Row rows[] = {
      {{"--chek"}, "quarvel: \"--chek\" is not an option of quarvel; nothing was done"},
      {{"/U", "-x\x1b[2J"}, "quarvel: \"-x?[2J\" is not an option of quarvel; nothing was done"},
      {{"--check", "x"}, "quarvel: --check takes no parameters (\"x\"); nothing was done"},
      {{"/?"}, "usage: quarvel [/INSTALL | /O | /U FILE]"},
      {{"/HELP"}, "usage: quarvel [/INSTALL | /O | /U FILE]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const std::string answer = UsageAnswer(row.args);
    EXPECT_EQ(answer.substr(0, answer.find('\n')), row.first);
    EXPECT_NE(answer.find("usage: quarvel [/INSTALL | /O | /U FILE]\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("       quarvel --help | --version\n\"quarvel --help\" tells more.\n"), std::string::npos)
        << answer;
  }
}

TEST(CommandLine, HelpFitsAnEightyColumnTerminal) {
  std::size_t start = 0;
  while (start < kHelp.size()) {
    std::size_t end = kHelp.find('\n', start);
    // Must end the test, not just record a failure: with npos, end + 1 wraps to 0 and the loop
    // would start over forever.
    ASSERT_NE(end, std::string_view::npos) << "the text ends with a line end";
    // The line end is not counted, so 79 characters pass and 80 fail.
    EXPECT_LE(end - start, 79u) << kHelp.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace quarvel
