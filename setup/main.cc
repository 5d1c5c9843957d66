// quarvel-setup: makes a new installation folder of quarvel for a BBS (see
// installation_folder.h).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "setup/installation_folder.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Flushed at once: the signature tool that the set-up runs writes to the same output.
  const common::OutputStreams streams{
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
      },
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      },
  };
  return setup::RunSetup(args, argc > 0 ? argv[0] : "quarvel-setup", streams);
}
