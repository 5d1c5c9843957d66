// A head start for FlushFilesToDisk: files handed over are flushed on a thread of their own
// while the caller goes on, so that the flush that must know the outcome later finds them on
// the disk already. It reports nothing itself; Wait tells which files it put on the disk.
//
// Files go to the disk in groups (FlushFilesToDisk over up to kGroup files, or what came
// within a second of the group's first): a file flushed alone right after it was written
// makes the file system write its folder and its inode table again for every file, which
// cost a call of many small uploads about a sixth of its time; a group writes them once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace common {

class QuietThread;

class FlushAhead {
 public:
  /// The files of a group at most.
  static constexpr std::size_t kGroup = 32;
  /// How long the first file of a group waits for the others.
  static constexpr std::chrono::milliseconds kGroupWait{1000};

  FlushAhead();
  /// Wait.
  ~FlushAhead();
  FlushAhead(const FlushAhead&) = delete;
  FlushAhead& operator=(const FlushAhead&) = delete;

  /// Hands over the file at the host path `hostPath`: its data, its inode and its folder are
  /// flushed soon, with or after those handed over before. The thread starts with the first
  /// file (every signal blocked in it); without a thread the file is left for the later flush.
  void Add(std::string hostPath);
  /// Flushes what is still handed over, ends the thread and returns the host paths of the
  /// files put on the disk since the last Wait (a file that was missing or failed is not
  /// among them).
  std::unordered_set<std::string> Wait();

 private:
  static void ThreadMain(void* self);
  void Loop();

  std::mutex mutex_;
  std::condition_variable work_;  // a file handed over, or the thread is to end
  std::deque<std::string> queue_;
  std::chrono::steady_clock::time_point groupStart_;  // when the first file queued came
  std::unordered_set<std::string> flushed_;            // since the last Wait
  bool stopping_ = false;
  bool running_ = false;  // the thread exists
  std::unique_ptr<QuietThread> thread_;
};

}  // namespace common
