/*
 * Shares the numbered items of one task between pthreads and the calling thread. Start publishes
 * the task under the mutex and wakes the workers; they and Finish run the same loop, taking a
 * number under the lock and running the item outside it. The task and its counters are shared, so
 * Finish must come before the next Start.
 */
#include "common/platform/worker_pool.h"

#include <pthread.h>
#include <signal.h>

namespace common {

bool StartQuietThread(pthread_t& thread, void* (*main)(void*), void* argument) {
  // A new thread takes the mask of the thread that makes it: all blocked while it starts.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&thread, nullptr, main, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

WorkerPool::WorkerPool(unsigned workers) : starts_(workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    starts_[i] = {this, i};
    pthread_t thread;
    // Stopping at the first failure keeps the runner numbers without gaps.
    if (!StartQuietThread(thread, ThreadMain, &starts_[i])) break;
    threads_.push_back(thread);
  }
}

WorkerPool::~WorkerPool() {
  // Must precede stopping_, since a waiting worker that sees it leaves without taking items.
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

void* WorkerPool::ThreadMain(void* start) {
  const ThreadStart& own = *static_cast<const ThreadStart*>(start);
  own.pool->WorkerLoop(own.runner);
  return nullptr;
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
    // Raised under the same lock as next_; otherwise Finish could see no items left and none
    // running too early.
    ++running_;
    lock.unlock();
    task_(item, runner);
    lock.lock();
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
