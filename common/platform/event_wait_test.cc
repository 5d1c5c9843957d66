/*
 * Checks that a raised stop signal reaches the descriptor and is taken once, and that a wait with
 * no event lasts its full timeout.
 */
#include "common/platform/event_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace common {
namespace {

TEST(EventWait, AStopSignalWaitsToBeTakenInsteadOfEndingTheProgram) {
  StopSignals signals;
  ASSERT_GE(signals.Descriptor(), 0);
  EXPECT_EQ(signals.Take(), 0);
  // The signal is blocked in this thread, so it stays pending until the read in Take consumes it;
  // hence the 0 afterwards.
  std::raise(SIGTERM);
  std::vector<bool> ready;
  ASSERT_TRUE(WaitForReadable({-1, signals.Descriptor()}, 5000, ready));
  EXPECT_FALSE(ready[0]) << "a descriptor below 0 is left out";
  EXPECT_TRUE(ready[1]);
  EXPECT_EQ(signals.Take(), SIGTERM);
  EXPECT_EQ(signals.Take(), 0);
}

TEST(EventWait, AWaitWithoutNewsEndsAfterItsTime) {
  StopSignals signals;
  std::vector<bool> ready;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForReadable({signals.Descriptor()}, 50, ready));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_FALSE(ready[0]);
}

}  // namespace
}  // namespace common
