// A head start for FlushFilesToDisk: files handed over are flushed on a thread of their own
// while the caller goes on, so that the flush that must know the outcome later finds them on
// the disk already and costs next to nothing. It reports nothing itself.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace common {

class FlushAhead {
 public:
  FlushAhead() = default;
  /// Wait.
  ~FlushAhead();
  FlushAhead(const FlushAhead&) = delete;
  FlushAhead& operator=(const FlushAhead&) = delete;

  /// Hands over the file at the host path `hostPath`: its data and its inode are flushed
  /// soon, after those handed over before. The thread starts with the first file (every
  /// signal blocked in it); without a thread the file is left for the later flush.
  void Add(std::string hostPath);
  /// Returns once every file handed over is flushed (or failed), and ends the thread.
  void Wait();

 private:
  static void* ThreadMain(void* self);
  void Loop();

  std::mutex mutex_;
  std::condition_variable work_;  // a file handed over, or the thread is to end
  std::condition_variable done_;  // the queue ran empty
  std::deque<std::string> queue_;
  bool busy_ = false;      // the thread is flushing a file it took
  bool stopping_ = false;
  bool running_ = false;   // the thread exists
  pthread_t thread_{};
};

}  // namespace common
