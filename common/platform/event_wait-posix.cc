/*
 * Turns stop signals into a readable descriptor and waits on several descriptors at once.
 * StopSignals blocks the signals and queues them on a signalfd, which a caller passes to
 * WaitForReadable and then empties through Take.
 */
#include "common/platform/event_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace common {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = StopSet();
  // Blocking comes first: a signal arriving before the mask is set would still take its default
  // action and end the program.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return;
  fd_.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd_.valid()) sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

StopSignals::~StopSignals() {
  if (!fd_.valid()) return;
  fd_.Reset();
  // A stop signal that was never taken is still pending, so this unblock delivers it.
  const sigset_t set = StopSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int StopSignals::Take() {
  if (!fd_.valid()) return 0;
  struct signalfd_siginfo info;
  for (;;) {
    const ssize_t got = read(fd_.get(), &info, sizeof info);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }
}

bool WaitForReadable(const std::vector<int>& fds, int timeoutMs, std::vector<bool>& ready) {
  std::vector<struct pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  ready.assign(fds.size(), false);
  int n;
  do {
    n = poll(polled.data(), polled.size(), timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  // A hang-up or error counts as readable too, since a read then returns at once instead of
  // blocking.
  for (std::size_t i = 0; i < polled.size(); ++i) ready[i] = fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return true;
}

}  // namespace common
