#include "common/platform/flush_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "common/platform/worker_pool.h"

namespace common {

FlushAhead::~FlushAhead() { Wait(); }

void FlushAhead::Add(std::string hostPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) {
    stopping_ = false;
    running_ = StartQuietThread(thread_, ThreadMain, this);
    if (!running_) return;
  }
  queue_.push_back(std::move(hostPath));
  work_.notify_one();
}

void FlushAhead::Wait() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return;
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    stopping_ = true;
  }
  work_.notify_one();
  pthread_join(thread_, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
}

void* FlushAhead::ThreadMain(void* self) {
  static_cast<FlushAhead*>(self)->Loop();
  return nullptr;
}

void FlushAhead::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::string path = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
    lock.lock();
    busy_ = false;
    if (queue_.empty()) done_.notify_all();
  }
}

}  // namespace common
