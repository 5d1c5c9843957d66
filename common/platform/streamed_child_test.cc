/*
 * Starts real programs, mostly small shell scripts, and checks their exact output, exit code and
 * ending signal. RunToEnd drives a started child the way a caller should, reading while it runs
 * and reaping once it has ended.
 */
#include "common/platform/streamed_child.h"

#include <gtest/gtest.h>

#include <csignal>

#include "common/platform/event_wait.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

// Runs `words` (a shell's arguments: this test's own helper program, never the product's
// way) and collects its output as it comes until it ends.
struct Ran {
  int code = -1;
  int signal = 0;
  std::string output;
};

Ran RunToEnd(StreamedChild& child) {
  Ran ran;
  // Reap sets the end descriptor to -1, which ends the loop. Reading meanwhile keeps a child from
  // blocking on a full pipe.
  while (child.EndDescriptor() >= 0) {
    std::vector<bool> ready;
    EXPECT_TRUE(WaitForReadable({child.OutputDescriptor(), child.EndDescriptor()}, 10000, ready));
    if (ready[0]) child.ReadOutput(ran.output);
    if (ready[1]) ran.code = child.Reap(ran.output, ran.signal);
  }
  return ran;
}

// The word "sh" becomes $0, so "$@" holds the four words after it; the empty last one gives the
// second bar in "a b||". The null device makes read fail, hence "empty".
TEST(StreamedChild, TheArgumentsArriveAsGivenAndTheOutputAsItComes) {
  test_support::ScopedTempDir dir;
  StreamedChild child;
  // Words that a shell would read as syntax stay words.
  ASSERT_EQ(child.Start("/bin/sh", {"-c", "printf '%s|' \"$@\"; pwd; read x || echo empty; echo err >&2; exit 7",
                                   "sh", "; rm -rf /", "$(touch X)", "a b", ""},
                        dir.path(), {{"BRIDGE_TEST", "yes"}}),
            0);
  const Ran ran = RunToEnd(child);
  EXPECT_EQ(ran.code, 7);
  EXPECT_EQ(ran.signal, 0);
  EXPECT_EQ(ran.output, "; rm -rf /|$(touch X)|a b||" + dir.path() + "\nempty\nerr\n");
}

TEST(StreamedChild, EnvironmentChangesSetAndUnset) {
  StreamedChild child;
  setenv("BRIDGE_TEST_GONE", "there", 1);
  // The form ${NAME-unset} falls back only when the variable is absent, so a merely empty value
  // would fail the test.
  ASSERT_EQ(child.Start("/bin/sh", {"-c", "echo ${BRIDGE_TEST_SET}-${BRIDGE_TEST_GONE-unset}"}, "/",
                        {{"BRIDGE_TEST_SET", "set"}, {"BRIDGE_TEST_GONE", std::nullopt}}),
            0);
  EXPECT_EQ(RunToEnd(child).output, "set-unset\n");
  unsetenv("BRIDGE_TEST_GONE");
}

TEST(StreamedChild, ASignalToTheGroupEndsTheProgramAndItsHelpers) {
  StreamedChild child;
  ASSERT_EQ(child.Start("/bin/sh", {"-c", "sleep 30 & wait"}, "/"), 0);
  // A shell without job control starts background commands with SIGINT ignored, so the sleep may
  // outlive this signal until Reap kills the group.
  child.Signal(SIGINT);
  const Ran ran = RunToEnd(child);
  EXPECT_EQ(ran.signal, SIGINT);
  EXPECT_EQ(ran.code, 128 + SIGINT);
  EXPECT_EQ(SignalName(SIGKILL), "SIGKILL");
}

TEST(StreamedChild, AProgramThatCannotStartRunsNothing) {
  test_support::ScopedTempDir dir;
  StreamedChild child;
  EXPECT_EQ(child.Start(dir / "none", {}, "/"), ENOENT);
  EXPECT_FALSE(child.Started());
  // Here chdir fails before exec. One object serves all three attempts because a failed Start
  // leaves it unstarted.
  EXPECT_EQ(child.Start("/bin/sh", {"-c", "true"}, dir / "no-folder"), ENOENT);
  EXPECT_EQ(child.Start(dir.path(), {}, "/"), EACCES);
}

}  // namespace
}  // namespace common
