/*
 * Waits for a child process while keeping its piped output flowing. WaitUntil sleeps in a single
 * ppoll over the child's pidfd and the open pipes and hands ready pipes to ReadOnce; it may return
 * before its wake time, so the state must be checked again. HasEnded looks without consuming the
 * exit status, which leaves it for Reap, and ExitByteOf folds that status into one byte.
 */
#include "common/platform/internal/child_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace common {

namespace {

void SleepFor(Clock::duration span) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
  if (ns <= 0) return;
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&ts, nullptr);  // an interruption only shortens one round
}

}  // namespace

// A signal death follows the shell's convention: signal 9 gives 128 + 9 = 137.
int ExitByteOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
  if (WIFSIGNALED(status)) return (128 + WTERMSIG(status)) & 0xFF;
  return 255;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool HasEnded(pid_t pid, bool block) {
  while (true) {
    // With WNOHANG, waitid also returns 0 while the child still runs; the zeroed si_pid then
    // differs from pid.
    siginfo_t info = {};
    int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // gone: nothing to wait for
  }
}

void OutputReader::ReadOnce() {
  char buffer[16384];
  ssize_t n;
  do {
    n = read(pipe.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n == 0 || errno != EAGAIN) open = false;
    return;
  }
  // The inner min keeps the unsigned subtraction from wrapping. With limit 100, 90 bytes kept and
  // 30 read, 10 are appended and 20 counted as dropped.
  const std::size_t room = limit - std::min(limit, kept.size());
  const std::size_t taken = std::min(room, static_cast<std::size_t>(n));
  kept.append(buffer, taken);
  dropped += static_cast<uint64_t>(n) - taken;
}

// Takes what is already in the pipe without waiting for more. The one-second bound matters when
// another process still holds the write end and keeps writing.
void OutputReader::Drain() {
  const Clock::time_point last = Clock::now() + std::chrono::seconds(1);
  while (open && Clock::now() < last) {
    pollfd in{pipe.get(), POLLIN, 0};
    const int ready = poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    ReadOnce();
  }
}

EndWaiter::EndWaiter(pid_t pid, OutputReader* reader, OutputReader* second)
    : notice_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), readers_{reader, second} {}

void EndWaiter::WaitUntil(Clock::time_point wake) {
  // A wake time already past becomes zero, since ppoll rejects a negative timeout.
  Clock::duration left = std::max<Clock::duration>(wake - Clock::now(), Clock::duration::zero());
  if (!notice_.valid()) {
    // A kernel without pidfds: sleeps that grow from 1 ms up to the guard's period.
    left = std::min(left, pause_);
    pause_ = std::min<Clock::duration>(pause_ * 2, kGuardPeriod);
  }
  pollfd ready[3];
  OutputReader* readerAt[3] = {};
  nfds_t count = 0;
  if (notice_.valid()) ready[count++] = {notice_.get(), POLLIN, 0};  // readable once the child has ended
  for (OutputReader* reader : readers_) {
    if (reader == nullptr || !reader->open) continue;
    readerAt[count] = reader;
    ready[count++] = {reader->pipe.get(), POLLIN, 0};
  }
  if (count == 0) {
    SleepFor(left);
    return;
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  if (ppoll(ready, count, &timeout, nullptr) <= 0) return;  // EINTR: look again
  for (nfds_t i = 0; i < count; ++i) {
    // Any event counts, POLLHUP included: the read then sees the end and clears open, so the next
    // round leaves this pipe out.
    if (readerAt[i] != nullptr && ready[i].revents != 0) readerAt[i]->ReadOnce();
  }
}

}  // namespace common
