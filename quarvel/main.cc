// quarvel: checks the uploads of a BBS's last caller. The run itself is quarvel/flow.
#include <clocale>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "quarvel/flow.h"
#include "quarvel/state/run_state.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::unique_ptr<common::Console> console = common::MakeProcessConsole();
  quarvel::RunState state;
  state.console = console.get();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quarvel::RunQuarvel(state, argc > 0 ? argv[0] : "quarvel", args);
}
