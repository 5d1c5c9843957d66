/*
 * Checks the bridge's command line and log text without serving a folder. The first test calls
 * RunBridge with arguments that end it at once and compares exit code and captured text; the
 * second feeds raw bytes to ShownText.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include "common/test_support/scoped_temp_dir.h"

namespace bridge {
namespace {

struct Captured {
  std::string out, err;
  // Both lambdas hold this object's address, so a copy of a Captured would still append to the
  // original's strings.
  common::OutputStreams streams{[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
};

TEST(Bridge, UsageErrorsServeNothing) {
  common::test_support::ScopedTempDir dir;
  struct Row {
    std::vector<std::string> args;
    int code;
    const char* said;
  };
  const Row rows[] = {
      {{}, 2, "no folder given"},
      {{"--forever", dir.path()}, 2, "unknown option --forever"},
      {{dir.path(), dir.path()}, 2, "give one folder"},
      {{dir / "none"}, 1, "is not a folder"},
      {{"--help"}, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.said);
    Captured c;
    EXPECT_EQ(RunBridge(row.args, c.streams), row.code);
    EXPECT_NE(c.err.find(row.said), std::string::npos) << c.err;
  }
  Captured help;
  RunBridge({"--version"}, help.streams);
  // rfind from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(help.out.rfind("quarvel-bridge 1.21\n", 0), 0u) << help.out;
}

TEST(Bridge, RequestTextsAreLoggedHarmlessly) {
  EXPECT_EQ(ShownText("/U C:\\GT\\X.BBS"), "/U C:\\GT\\X.BBS");
  EXPECT_EQ(ShownText("M\x9A" "NCHEN"), "M\xC3\x9CNCHEN");
  EXPECT_EQ(ShownText("\x1b[2J\x7f"), "\\x1B[2J\\x7F");
}

}  // namespace
}  // namespace bridge
