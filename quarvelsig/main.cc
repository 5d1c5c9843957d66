// quarvelsig: the signature tool of the system (see signature_tool.h).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quarvelsig/import_ndb.h"
#include "quarvelsig/signature_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The length is passed along because a string_view need not end in a null character.
  const common::OutputStreams streams{
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); },
  };
  // The emptiness test must come first, since args[0] needs an element. A call without arguments,
  // like any other command word, goes to RunSignatureTool.
  const int code = !args.empty() && args[0] == "import-ndb" ? quarvelsig::RunImportNdb(args, streams)
                                                            : quarvelsig::RunSignatureTool(args, streams);
  std::fflush(stdout);
  return code;
}
