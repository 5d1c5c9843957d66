/*
 * Shares numbered items between the pool's threads and the caller, with one mutex over all task
 * state. Start publishes a task and wakes the threads; they and Finish take items through the same
 * loop, which drops the lock only around the task call.
 */
#include "common/platform/worker_pool.h"

#include "common/platform/internal/quiet_thread.h"

namespace common {

WorkerPool::WorkerPool(unsigned workers) : starts_(workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    starts_[i] = {this, i};
    auto thread = std::make_unique<QuietThread>();
    // Threads keep pointers into starts_, so it has its full size beforehand. After a failed
    // start, Workers() equals the first unused runner number, which the caller takes.
    if (!thread->Start(ThreadMain, &starts_[i])) break;
    threads_.push_back(std::move(thread));
  }
}

WorkerPool::~WorkerPool() {
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (const std::unique_ptr<QuietThread>& thread : threads_) thread->Join();
}

void WorkerPool::ThreadMain(void* start) {
  const ThreadStart& own = *static_cast<const ThreadStart*>(start);
  own.pool->WorkerLoop(own.runner);
}

void WorkerPool::Start(std::size_t count, std::function<void(std::size_t, unsigned)> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    count_ = count;
    next_ = 0;
    running_ = 0;
  }
  work_.notify_all();
}

void WorkerPool::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  RunItems(lock, Workers());
  done_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
}

void WorkerPool::RunItems(std::unique_lock<std::mutex>& lock, unsigned runner) {
  while (next_ < count_) {
    const std::size_t item = next_++;
    ++running_;
    lock.unlock();
    task_(item, runner);
    lock.lock();
    // With five items, whoever brings running_ to 0 once next_ is 5 wakes Finish.
    if (--running_ == 0 && next_ >= count_) done_.notify_all();
  }
}

void WorkerPool::WorkerLoop(unsigned runner) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || next_ < count_; });
    if (stopping_) return;
    RunItems(lock, runner);
  }
}

}  // namespace common
