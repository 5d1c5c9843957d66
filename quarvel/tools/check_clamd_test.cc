#include "quarvel/tools/check_clamd.h"

#include <gtest/gtest.h>

#include "common/test_support/test_clamd.h"
#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using namespace quarvel::test_support;

// A socket nobody listens on, and a peer that takes the connection and never answers
// (a clamd hung on its database): both would hold every upload, and the check says so
// within its own time.
TEST(CheckClamd, AClamdThatDoesNotAnswerIsAProblemAndNoneIsNot) {
  ScopedTempDir temp;
  common::test_support::SocketPeer silent(common::test_support::SocketPeer::Mode::Silent);
  struct Case {
    const char* note;
    std::string socket;
    std::string begins;
  };
  const Case cases[] = {
      {"not used", "", "ok       clamd: not used (ClamdSocket is empty)"},
      {"nobody listens", temp / "none.sock", "PROBLEM  clamd: " + temp / "none.sock" + ": connect "},
      {"never answers", silent.Socket(), "PROBLEM  clamd: " + silent.Socket()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    state.config.ClamdSocket = c.socket;
    state.config.ProgramTimeLimit = 1;
    CheckLines check = QuietLines();
    CheckClamd(state, check);
    const std::vector<std::string> texts = TextsOf(check);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with(c.begins)) << texts[0];
    if (!c.socket.empty()) {
      EXPECT_TRUE(texts[0].ends_with(": every upload would be held unchecked; start clamd (Debian: systemctl start "
                                     "clamav-daemon), or empty ClamdSocket"))
          << texts[0];
    }
  }
}

}  // namespace
}  // namespace quarvel
