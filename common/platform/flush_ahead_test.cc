#include "common/platform/flush_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// ThreadCount once it holds still for 10 ms (2 s at most): a joined thread leaves
// /proc/self/task a moment after the join has returned.
int SettledThreadCount() {
  int count = ThreadCount();
  for (int i = 0; i < 200; ++i) {
    usleep(10000);
    const int now = ThreadCount();
    if (now == count) break;
    count = now;
  }
  return count;
}

// Wait returns once every file is done, missing ones too, and takes the thread with it; a
// flusher that waited can be handed files again.
TEST(FlushAhead, WaitEndsTheThreadOnceEveryFileIsDone) {
  test_support::ScopedTempDir tmp;
  FlushAhead flusher;
  int idle = -1;  // after the first round: a sanitizer's own threads start with the first thread
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      const std::string path = tmp / ("file" + std::to_string(i));
      test_support::WriteFileBytes(path, std::string(1000, 'x'));
      flusher.Add(path);
    }
    flusher.Add(tmp / "missing");
    if (idle >= 0) {
      EXPECT_EQ(ThreadCount(), idle + 1);
    }
    flusher.Wait();
    if (idle >= 0) {
      EXPECT_EQ(SettledThreadCount(), idle);
    }
    idle = SettledThreadCount();
  }
  flusher.Wait();  // nothing handed over: returns at once
}

// Wait names the files put on the disk since the last Wait: every one handed over, in
// groups and in the group still open, but not one that was missing or gone before its turn.
TEST(FlushAhead, WaitNamesTheFilesPutOnTheDisk) {
  test_support::ScopedTempDir tmp;
  FlushAhead flusher;
  std::unordered_set<std::string> written;
  for (std::size_t i = 0; i < 2 * FlushAhead::kGroup + 3; ++i) {
    const std::string path = tmp / ("file" + std::to_string(i));
    test_support::WriteFileBytes(path, std::string(100 + i, 'x'));
    flusher.Add(path);
    written.insert(path);
  }
  flusher.Add(tmp / "missing");
  EXPECT_EQ(flusher.Wait(), written);
  EXPECT_TRUE(flusher.Wait().empty());

  // Handed over again, a file counts again; one whose last turn failed does not.
  const std::string again = tmp / "file0";
  flusher.Add(again);
  EXPECT_EQ(flusher.Wait(), std::unordered_set<std::string>{again});
  flusher.Add(again);
  ASSERT_EQ(unlink(again.c_str()), 0);
  flusher.Add(again);
  EXPECT_TRUE(flusher.Wait().empty());
}

// True once the flusher opens the named pipe at `path` to flush it (within 5 s): a writer
// can open a pipe without waiting only while a reader has it open or is opening it.
bool FlusherOpens(const std::string& path) {
  const auto last = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < last) {
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      close(writer);
      return true;
    }
    usleep(10000);
  }
  return false;
}

// A group smaller than kGroup goes to the disk once its first file has waited kGroupWait,
// without a Wait: the first group, and every one after it. Each file here is a named pipe,
// whose opening for the flush shows when the flusher takes it (and which fails to flush).
TEST(FlushAhead, AGroupNotFilledIsFlushedAfterItsWait) {
  test_support::ScopedTempDir tmp;
  FlushAhead flusher;
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    const std::string pipe = tmp / name;
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    flusher.Add(pipe);
    const bool opened = FlusherOpens(pipe);
    EXPECT_TRUE(opened);
    if (!opened) unlink(pipe.c_str());  // else Wait would open it with no writer to come
    usleep(200000);  // the flusher done with it and waiting for the next file
  }
  EXPECT_TRUE(flusher.Wait().empty());
}

TEST(FlushAhead, DestructionWaitsForTheFilesHandedOver) {
  test_support::ScopedTempDir tmp;
  FlushAhead().Add(tmp / "missing");  // a sanitizer's own threads start with the first thread
  const int before = SettledThreadCount();
  {
    FlushAhead flusher;
    test_support::WriteFileBytes(tmp / "file", "x");
    flusher.Add(tmp / "file");
  }
  EXPECT_EQ(SettledThreadCount(), before);
}

}  // namespace
}  // namespace common
