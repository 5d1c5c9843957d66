/*
 * Checks how a run takes its own lock file and the locks on destination folders' lists, against a
 * second holder in the same process. Each busy case first takes the lock through a separate lock
 * object, so the code under test meets a real conflict in a temporary folder. The wait limit then
 * decides the result: 0 gives up at once, while a positive limit lets the waiter take over after
 * the holder's Release.
 */
#include "quarvel/state/run_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  // Both parts are needed: the status tells of an error, `taken` of a lock held elsewhere.
  ASSERT_TRUE(other.TryLock(path, taken).ok() && taken);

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
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.Release();
  });
  RunLockWait wait = TakeRunLock(lock, path, 60, [&](const std::string& n) { notices.push_back(n); });
  // Joined before the checks, because a failing ASSERT returns from the test and destroying a
  // joinable thread ends the process.
  ender.join();
  EXPECT_EQ(wait.status, RunLockWait::Status::Taken);
  EXPECT_TRUE(lock.IsHeld());
  // One notice covers the whole wait. ASSERT guards the read of notices[0] below.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("waiting for it up to 60 s"), std::string::npos) << notices[0];
}

TEST(RunLockTest, LockFileThatCannotBeMadeFails) {
  ScopedTempDir dir;
  common::FileLock lock;
  // Nothing creates "gone", so the lock file cannot be made, and that must fail, not count as
  // busy.
  RunLockWait wait = TakeRunLock(lock, dir / "gone/quarvel.LCK", 600, nullptr);
  EXPECT_EQ(wait.status, RunLockWait::Status::Failed);
  EXPECT_NE(wait.message.find("gone/quarvel.LCK"), std::string::npos) << wait.message;
}

// A destination folder's lists: locked once for the run however many paths and holders ask
// (the virus folder as a link to a problem folder), and left alone, with a reason, while
// another run holds them past the wait.
TEST(ListsLockTest, OneLockAFolderForTheRunAndNoneWhileAnotherRunHoldsIt) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir / "FILES/BADFI");
  std::filesystem::create_directory_symlink(dir / "FILES/BADFI", dir / "VIRUS");
  RunState state;
  // With no wait allowed, `busy` below gives up at once.
  state.config.RunWaitLimit = 0;
  common::FolderLock other;
  bool taken = false;
  {
    ListsLock direct(state, dir / "FILES/BADFI/");
    ASSERT_TRUE(direct.held()) << direct.why();
    {
      // The link leads to the same device and inode, so this joins the lock `direct` holds instead
      // of competing with it.
      ListsLock linked(state, dir / "VIRUS");
      EXPECT_TRUE(linked.held()) << linked.why();
    }
    // `linked` is gone but `direct` still counts as a user, so the folder stays locked.
    ASSERT_TRUE(other.TryLock(dir / "FILES/BADFI", taken).ok());
    EXPECT_FALSE(taken) << "the run still holds it";
  }
  // Asking through the link shows that the lock follows the folder, not its path text. `other`
  // keeps it for the busy case below.
  ASSERT_TRUE(other.TryLock(dir / "VIRUS", taken).ok());
  EXPECT_TRUE(taken) << "the lock went with its last holder";
  ListsLock busy(state, dir / "FILES/BADFI");
  EXPECT_FALSE(busy.held());
  EXPECT_NE(busy.why().find("another run still holds the lists of " + (dir / "FILES/BADFI")), std::string::npos)
      << busy.why();
  ListsLock missing(state, dir / "FILES/NODOC");
  EXPECT_TRUE(missing.held()) << "a folder not made yet holds no lists";
}

}  // namespace
}  // namespace quarvel
