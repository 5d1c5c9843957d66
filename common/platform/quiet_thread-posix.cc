#include "common/platform/internal/quiet_thread.h"

#include <signal.h>

namespace common {

bool QuietThread::Start(void (*main)(void*), void* argument) {
  if (running_) return false;
  main_ = main;
  argument_ = argument;
  // A new thread takes the mask of the thread that makes it: all blocked while it starts.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  running_ = pthread_create(&thread_, nullptr, Trampoline, this) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return running_;
}

void QuietThread::Join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

void* QuietThread::Trampoline(void* self) {
  const QuietThread& thread = *static_cast<const QuietThread*>(self);
  thread.main_(thread.argument_);
  return nullptr;
}

}  // namespace common
