/*
 * Pins down which first parameters name a task, that the informational text agrees with that
 * choice, and the layout of the help text.
 */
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
      // The run's own parameters, and anything else, are a run as they always were.
      {{"/INSTALL"}, Task::Run},
      {{"/U", "--help"}, Task::Run},
      {{"/O", "--version"}, Task::Run},
      {{"--HELP"}, Task::Run},
      {{"-help"}, Task::Run},
      {{"--Check"}, Task::Run},
      {{"/U", "--check"}, Task::Run},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    EXPECT_EQ(TaskOf(row.args), row.task);
    // Ties the two functions together: the answer has text exactly when the task is Info.
    EXPECT_EQ(InfoAnswer(row.args).empty(), row.task != Task::Info);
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
