#include "common/platform/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace common {
namespace {

// Items lost, run twice, or still running after Finish would each break a scan's results.
TEST(WorkerPool, EveryItemRunsOnceAndIsDoneWhenFinishReturns) {
  for (unsigned workers : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    WorkerPool pool(workers);
    EXPECT_EQ(pool.Workers(), workers);
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{2000}}) {
      SCOPED_TRACE("items " + std::to_string(count));
      std::vector<std::atomic<int>> runs(count);
      std::vector<int> written(count, 0);  // plain writes, read only after Finish
      std::atomic<bool> runnerInRange{true};
      pool.Start(count, [&](std::size_t item, unsigned runner) {
        if (runner > workers) runnerInRange = false;
        runs[item].fetch_add(1);
        written[item] = static_cast<int>(item) + 1;
      });
      pool.Finish();
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "item " << i;
        ASSERT_EQ(written[i], static_cast<int>(i) + 1) << "item " << i;
      }
      EXPECT_TRUE(runnerInRange);
    }
  }
}

// Each runner number belongs to one thread at a time: a scan keeps one buffer per runner.
TEST(WorkerPool, ARunnerNumberIsNeverUsedByTwoItemsAtOnce) {
  WorkerPool pool(5);
  std::vector<std::atomic<int>> busy(pool.Workers() + 1);
  std::atomic<bool> shared{false};
  pool.Start(5000, [&](std::size_t, unsigned runner) {
    if (busy[runner].fetch_add(1) != 0) shared = true;
    volatile int spin = 0;
    for (int i = 0; i < 200; ++i) spin = spin + i;
    busy[runner].fetch_sub(1);
  });
  pool.Finish();
  EXPECT_FALSE(shared);
}

TEST(WorkerPool, APoolEndedWithATaskStillGoingFinishesItFirst) {
  std::vector<std::atomic<int>> runs(300);
  {
    WorkerPool pool(3);
    pool.Start(runs.size(), [&](std::size_t item, unsigned) { runs[item].fetch_add(1); });
  }
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
}

// A machine short of memory gives fewer threads than asked for: the pool works with what it
// got, the caller's thread at the least, and still runs every item. The test binary starts
// itself again for it: a process that ended threads before keeps their stacks for new ones.
TEST(WorkerPool, FewerThreadsThanAskedForStillRunEveryItem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs room that the limit takes away";
#else
  if (std::getenv("QUARVEL_POOL_UNDER_LIMIT") != nullptr) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit tight{now + 4 * 1024 * 1024, now + 4 * 1024 * 1024};  // less than one thread's stack
    if (setrlimit(RLIMIT_AS, &tight) != 0) _exit(3);
    WorkerPool pool(4);
    std::vector<int> runs(100, 0);
    pool.Start(runs.size(), [&](std::size_t item, unsigned) { ++runs[item]; });
    pool.Finish();
    const bool everyItemOnce = std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; });
    _exit(pool.Workers() < 4 ? (everyItemOnce ? 0 : 1) : 2);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QUARVEL_POOL_UNDER_LIMIT", "1", 1);
    char filter[] = "--gtest_filter=WorkerPool.FewerThreadsThanAskedForStillRunEveryItem";
    char* argv[] = {filter, filter, nullptr};
    execv("/proc/self/exe", argv);
    _exit(4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the pool crashed when threads could not be made";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an item was lost or run twice; 2: the limit gave every thread";
#endif
}

}  // namespace
}  // namespace common
