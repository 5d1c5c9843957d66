// quarvel: checks the uploads of a BBS's last caller. The run itself is quarvel/flow; "--check"
// and "--test" are quarvel/tools.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "quarvel/command_line.h"
#include "quarvel/flow.h"
#include "quarvel/state/run_state.h"
#include "quarvel/tools/check.h"
#include "quarvel/tools/hand_check.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // --help and --version, and a parameter that is no option of ours, are answered before
  // the console, the configuration or any file is touched.
  if (quarvel::TaskOf(args) == quarvel::Task::Info) {
    const std::string answer = quarvel::InfoAnswer(args);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (quarvel::TaskOf(args) == quarvel::Task::Usage) {
    const std::string answer = quarvel::UsageAnswer(args);
    std::fwrite(answer.data(), 1, answer.size(), stderr);
    return quarvel::kUsageExitCode;
  }
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::unique_ptr<common::Console> console = common::MakeProcessConsole();
  quarvel::RunState state;
  state.console = console.get();
  const std::string_view argv0 = argc > 0 ? argv[0] : "quarvel";
  switch (quarvel::TaskOf(args)) {
    case quarvel::Task::Check: return quarvel::RunCheck(state, argv0);
    case quarvel::Task::Test: return quarvel::RunHandCheck(state, argv0, {args.begin() + 1, args.end()});
    default: break;
  }
  return quarvel::RunQuarvel(state, argv0, args);
}
