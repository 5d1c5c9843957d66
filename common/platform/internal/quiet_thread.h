// The platform's own (see descriptor.h).
//
// A thread of the platform's own (a worker, a flush, a background run), started with every
// signal blocked, so that signals always reach the program's own threads.
#pragma once

#include <pthread.h>

namespace common {

class QuietThread {
 public:
  QuietThread() = default;
  /// Joins a thread still running.
  ~QuietThread() { Join(); }
  QuietThread(const QuietThread&) = delete;
  QuietThread& operator=(const QuietThread&) = delete;

  /// Starts main(argument) on a new thread. False when the system gives no thread, or one
  /// still runs.
  bool Start(void (*main)(void*), void* argument);
  /// True from a successful Start until Join.
  bool Running() const { return running_; }
  /// Waits for the thread's end (nothing when none runs).
  void Join();

 private:
  static void* Trampoline(void* self);

  pthread_t thread_{};
  bool running_ = false;
  void (*main_)(void*) = nullptr;
  void* argument_ = nullptr;
};

}  // namespace common
