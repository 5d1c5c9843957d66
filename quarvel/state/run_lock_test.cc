/*
 * Checks the lock path and the outcomes of TakeRunLock: taken, still busy and failed. A second
 * FileLock in the same process plays the other run, so the tests rely on two lock objects shutting
 * each other out even there.
 */
#include "quarvel/state/run_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

using common::test_support::ScopedTempDir;

TEST(RunLockTest, PathLiesBesideTheProgramUnderItsBaseName) {
  RunState state;
  state.ProgramDirectory = "/srv/bbs/";
  state.ProgramBaseName = "QV";
  EXPECT_EQ(RunLockPath(state), "/srv/bbs/QV.LCK");
}

TEST(RunLockTest, FreeLockIsTakenWithoutANotice) {
  ScopedTempDir dir;
  common::FileLock lock;
  std::vector<std::string> notices;
  // The long limit of 600 s costs nothing, since a free lock returns at the first try.
  RunLockWait wait = TakeRunLock(lock, dir / "quarvel.LCK", 600, [&](const std::string& n) { notices.push_back(n); });
  EXPECT_EQ(wait.status, RunLockWait::Status::Taken);
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_TRUE(notices.empty());
}

TEST(RunLockTest, BusyLockWithoutWaitingEndsAtOnceAndHoldsNothing) {
  ScopedTempDir dir;
  const std::string path = dir / "quarvel.LCK";
  common::FileLock other, lock;
  bool taken = false;
  ASSERT_TRUE(other.TryLock(path, taken).ok() && taken);

  // With 0 seconds the deadline has passed by the first check, so neither a pause nor the null
  // notice is reached.
  RunLockWait wait = TakeRunLock(lock, path, 0, nullptr);
  EXPECT_EQ(wait.status, RunLockWait::Status::StillBusy);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_NE(wait.message.find(path), std::string::npos) << wait.message;
  EXPECT_NE(wait.message.find("did nothing"), std::string::npos) << wait.message;
}

TEST(RunLockTest, WaitingRunGetsTheLockOnceTheOtherEnds) {
  ScopedTempDir dir;
  const std::string path = dir / "quarvel.LCK";
  common::FileLock other, lock;
  bool taken = false;
  ASSERT_TRUE(other.TryLock(path, taken).ok() && taken);

  std::vector<std::string> notices;
  // Lets go after 200 ms. With tries at about 0, 50, 150 and 350 ms, the waiting run is refused
  // several times before it succeeds.
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.Release();
  });
  RunLockWait wait = TakeRunLock(lock, path, 60, [&](const std::string& n) { notices.push_back(n); });
  // Joined before the checks, because an ASSERT that returned early with the thread still joinable
  // would end the whole test program.
  ender.join();
  EXPECT_EQ(wait.status, RunLockWait::Status::Taken);
  EXPECT_TRUE(lock.IsHeld());
  // One notice despite several refused tries.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("waiting for it up to 60 s"), std::string::npos) << notices[0];
}

// The folder "gone" is never made, so the lock file cannot be created. The failure returns at once
// instead of using up the 600 s.
TEST(RunLockTest, LockFileThatCannotBeMadeFails) {
  ScopedTempDir dir;
  common::FileLock lock;
  RunLockWait wait = TakeRunLock(lock, dir / "gone/quarvel.LCK", 600, nullptr);
  EXPECT_EQ(wait.status, RunLockWait::Status::Failed);
  EXPECT_NE(wait.message.find("gone/quarvel.LCK"), std::string::npos) << wait.message;
}

}  // namespace
}  // namespace quarvel
