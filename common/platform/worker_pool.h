// Threads that share out the numbered items of one task at a time, with the caller taking
// items too. The pool lives only as long as the work that needs it (one file's scan). A
// child program may be started while threads exist: it is started as posix_spawn starts
// one, on a stack of its own, and runs only async-signal-safe code until its exec.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace common {

class QuietThread;

class WorkerPool {
 public:
  /// Starts up to `workers` threads (none when 0), with every signal blocked in them, so
  /// that a signal always reaches the thread that made the pool. When the system gives
  /// fewer threads (a limit on processes or memory), the pool works with those it got, the
  /// caller alone at the least.
  explicit WorkerPool(unsigned workers);
  /// Waits for a task still running, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Number of threads besides the caller's.
  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

  /// Hands out items 0..count-1 of `task` to the threads and returns at once; each item is
  /// run exactly once, as task(item, runner), where runner tells the threads apart:
  /// 0..Workers()-1 for the pool's own, Workers() for the caller. A task started before
  /// must have been finished by Finish.
  void Start(std::size_t count, std::function<void(std::size_t, unsigned)> task);
  /// Runs items of the current task on the calling thread until none is left, then waits
  /// until the items the threads took are done. Every effect of the task is then visible.
  void Finish();

 private:
  struct ThreadStart {
    WorkerPool* pool;
    unsigned runner;
  };
  static void ThreadMain(void* start);
  // Takes and runs items of the current task; `lock` is held on entry and on return.
  void RunItems(std::unique_lock<std::mutex>& lock, unsigned runner);
  void WorkerLoop(unsigned runner);

  std::mutex mutex_;
  std::condition_variable work_;  // a task started, or the pool ends
  std::condition_variable done_;  // the last item of a task ended
  std::function<void(std::size_t, unsigned)> task_;
  std::size_t count_ = 0;
  std::size_t next_ = 0;      // the next item to hand out
  std::size_t running_ = 0;   // items handed out and not yet done
  bool stopping_ = false;
  std::vector<ThreadStart> starts_;  // one per thread asked for, never moved once threads run
  std::vector<std::unique_ptr<QuietThread>> threads_;
};

}  // namespace common
