/*
 * Tries the run locks and the file-size limit on real files, each test in a temporary folder of
 * its own. Two lock objects in one process are enough to show a conflict, because flock belongs to
 * the open file and not to the process. Where a process must be killed or must change its own
 * limits, a forked child does it and reports through a pipe or its exit status.
 */
#include "common/platform/run_guard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ScopedTempDir;

TEST(FileLockTest, SecondHolderWaitsUntilTheFirstReleases) {
  ScopedTempDir dir;
  const std::string path = dir / "quarvel.LCK";
  FileLock first, second;
  bool taken = false;
  ASSERT_TRUE(first.TryLock(path, taken).ok());
  EXPECT_TRUE(taken);
  EXPECT_TRUE(first.IsHeld());

  // Busy is not an error: EWOULDBLOCK from flock comes back as Ok, so only `taken` tells the two
  // outcomes apart.
  FileResult busy = second.TryLock(path, taken);
  EXPECT_TRUE(busy.ok()) << busy.message;
  EXPECT_FALSE(taken);
  EXPECT_FALSE(second.IsHeld());

  first.Release();
  ASSERT_TRUE(second.TryLock(path, taken).ok());
  EXPECT_TRUE(taken);
}

TEST(FileLockTest, LockGoesWithTheObject) {
  ScopedTempDir dir;
  const std::string path = dir / "quarvel.LCK";
  bool taken = false;
  {
    // No Release is called here; the destructor at the end of the block closes the descriptor, and
    // the lock goes with it.
    FileLock scoped;
    ASSERT_TRUE(scoped.TryLock(path, taken).ok());
    ASSERT_TRUE(taken);
  }
  FileLock next;
  ASSERT_TRUE(next.TryLock(path, taken).ok());
  EXPECT_TRUE(taken);
}

// A folder's lock: on the folder itself (no file made in it), the same lock through every
// path that names the folder, and gone with the object.
TEST(FolderLockTest, OneLockForEveryPathOfTheFolder) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir / "FILES/BADFI");
  std::filesystem::create_directory_symlink(dir / "FILES/BADFI", dir / "VIRUS");
  FolderLock first, second, third;
  bool taken = false;
  ASSERT_TRUE(first.TryLock(dir / "FILES/BADFI", taken).ok());
  EXPECT_TRUE(taken);
  // flock works on the opened folder, not on the text of its path, so both spellings meet the lock
  // that `first` holds.
  for (const std::string& path : {dir / "VIRUS", dir / "FILES/../FILES/BADFI/"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(second.TryLock(path, taken).ok());
    EXPECT_FALSE(taken);
    EXPECT_FALSE(second.IsHeld());
  }
  ASSERT_TRUE(third.TryLock(dir / "FILES", taken).ok());
  EXPECT_TRUE(taken) << "another folder has a lock of its own";
  // This needs a file system that can lock a folder; the fallback would have left
  // kFolderLockFileName here.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "FILES/BADFI"));
  first.Release();
  ASSERT_TRUE(second.TryLock(dir / "VIRUS", taken).ok());
  EXPECT_TRUE(taken);
  // TryLock releases before it opens, so the lock on VIRUS is gone even though this attempt fails.
  EXPECT_EQ(second.TryLock(dir / "MISSING", taken).status, FileResult::Status::Missing);
  EXPECT_FALSE(taken);
}

// A run killed while it holds the lock (no destructor, no Release) must not block the next.
TEST(FileLockTest, KilledHolderLeavesTheLockFree) {
  ScopedTempDir dir;
  const std::string path = dir / "quarvel.LCK";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    FileLock held;
    bool got = false;
    held.TryLock(path, got);
    char c = got ? 'y' : 'n';
    // The byte is sent only after the attempt, so the parent's read cannot return before the child
    // has its answer.
    if (write(ready[1], &c, 1) != 1) _exit(3);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  FileLock mine;
  // Starts as true, so that the check below shows TryLock itself cleared it.
  bool taken = true;
  ASSERT_TRUE(mine.TryLock(path, taken).ok());
  EXPECT_FALSE(taken) << "the child holds it";

  kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal; once the child has been waited for, its descriptors are closed and
  // the lock is free.
  waitpid(child, &status, 0);
  ASSERT_TRUE(mine.TryLock(path, taken).ok());
  EXPECT_TRUE(taken);
  close(ready[0]);
  close(ready[1]);
}

TEST(FileLockTest, LockFileInAMissingDirectoryIsAnErrorAndHoldsNothing) {
  ScopedTempDir dir;
  FileLock lock;
  bool taken = true;
  FileResult result = lock.TryLock(dir / "no such folder/quarvel.LCK", taken);
  EXPECT_EQ(result.status, FileResult::Status::Missing);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_NE(result.message.find("no such folder"), std::string::npos) << result.message;
}

// Under "ulimit -f" a write past the limit must come back as an error the caller handles,
// not end the program.
TEST(FileSizeLimitTest, WritePastTheLimitFailsWithEfbig) {
  ScopedTempDir dir;
  const std::string path = dir / "big";
  pid_t child = fork();
  if (child == 0) {
    FailWritesPastFileSizeLimit();
    // The soft limit is 4096 bytes, so of the 8192 written below at most the first half fits and a
    // write beyond it gets EFBIG.
    struct rlimit limit = {4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    File file;
    if (!file.Open(path, File::Mode::CreateTruncate).ok()) _exit(3);
    std::string bytes(8192, 'x');
    FileResult written = file.Write(bytes.data(), bytes.size());
    // Exit status 0 means EFBIG came back and 1 any other outcome of the write; 2 and 3 are
    // failures of the preparation.
    _exit(!written.ok() && written.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace common
