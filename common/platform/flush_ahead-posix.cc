/*
 * Flushes files on a background thread in groups. Add queues paths and starts the thread when none
 * runs; Loop takes the queue, flushes it and records the outcomes; Wait stops the thread and hands
 * the record over. The mutex guards the queue, the flags and the record.
 */
#include "common/platform/flush_ahead.h"

#include <iterator>
#include <utility>
#include <vector>

#include "common/platform/disk.h"
#include "common/platform/internal/quiet_thread.h"

namespace common {

FlushAhead::FlushAhead() : thread_(std::make_unique<QuietThread>()) {}

FlushAhead::~FlushAhead() { Wait(); }

void FlushAhead::Add(std::string hostPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) {
    stopping_ = false;
    running_ = thread_->Start(ThreadMain, this);
    if (!running_) return;
  }
  const bool first = queue_.empty();  // of a group: its wait begins now
  if (first) groupStart_ = std::chrono::steady_clock::now();
  queue_.push_back(std::move(hostPath));
  // Only these two files can end a wait in Loop: the first ends the wait for work, the one that
  // fills the group ends the wait for more.
  if (first || queue_.size() >= kGroup) work_.notify_one();
}

std::unordered_set<std::string> FlushAhead::Wait() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return std::exchange(flushed_, {});
    stopping_ = true;
  }
  work_.notify_one();
  // Joined without the mutex, which Loop needs to record its last group.
  thread_->Join();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  return std::exchange(flushed_, {});
}

void FlushAhead::ThreadMain(void* self) { static_cast<FlushAhead*>(self)->Loop(); }

void FlushAhead::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end the loop: files still queued are flushed first.
    if (queue_.empty()) return;  // to end, and nothing left
    work_.wait_until(lock, groupStart_ + kGroupWait, [this] { return stopping_ || queue_.size() >= kGroup; });
    std::vector<std::string> group(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    // Unlocked during the flush, so Add never waits for the disk.
    lock.unlock();
    std::vector<bool> flushed;
    FlushFilesToDisk(group, flushed);
    lock.lock();
    for (std::size_t i = 0; i < group.size(); ++i) {
      // The last outcome counts: a file handed over again may have failed this time.
      if (flushed[i]) {
        flushed_.insert(std::move(group[i]));
      } else {
        flushed_.erase(group[i]);
      }
    }
  }
}

}  // namespace common
