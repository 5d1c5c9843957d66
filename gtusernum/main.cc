// gtusernum: run by the BBS's batch file after a call, before quarvel.
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/system_info.h"
#include "gtusernum/lookup.h"

int main(int argc, char** argv) {
  // --help and --version are answered before the console or any file is touched.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::string answer = gtusernum::InfoAnswer(arguments); !answer.empty()) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::unique_ptr<common::Console> console = common::MakeProcessConsole();
  return gtusernum::RunLookup(common::GetEnvironment("GTPATH"), *console, common::Delay);
}
