#include "common/platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace common
