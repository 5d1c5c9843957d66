// quarvel-bridge: serves the DOS programs QUARVEL.COM and GTUSERNU.COM of an installation
// folder (see bridge.h).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Flushed at once: each log line reaches the journal as it happens.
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
  return bridge::RunBridge(args, streams);
}
