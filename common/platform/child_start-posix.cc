#include "common/platform/internal/child_start.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/platform/process.h"

extern char** environ;

namespace common {

namespace {

// What the child's side is handed: plain values only, all made before it exists.
struct ChildStart {
  const char* path;
  char* const* argv;
  const char* directory;  // nullptr: the caller's
  int input, output, error;  // output, error: -1 inherited
  int report;
  int maxDescriptor;
  pid_t parent;
};

// The child's side (FailChild, ExecChild, ChildMain, ClearForExec) runs on a stack of its own in the
// caller's memory, as the caller's thread as far as AddressSanitizer can tell: it must not
// keep account of those frames, which never return (what it noted of them would stay behind
// in its records of the caller's stack).

// The child's side ends here when a step fails: the errno goes over `report`.
[[gnu::no_sanitize_address]] [[noreturn]] void FailChild(int report, int error) {
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The child's side: only async-signal-safe calls. Reports the errno of the failed step
// over `report` (close-on-exec) and ends.
[[gnu::no_sanitize_address]] [[noreturn]] void ExecChild(const ChildStart& child) {
  if (setsid() < 0) FailChild(child.report, errno);
  // The child goes with the program: a run killed at any moment (kill -9 included) leaves no
  // unpacker writing into a work directory that the next run clears.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) FailChild(child.report, errno);
  if (getppid() != child.parent) _exit(255);
  if (child.directory != nullptr && chdir(child.directory) != 0) FailChild(child.report, errno);
  if (dup2(child.input, 0) < 0) FailChild(child.report, errno);
  if (child.output >= 0 && dup2(child.output, 1) < 0) FailChild(child.report, errno);
  if (child.error >= 0 && dup2(child.error, 2) < 0) FailChild(child.report, errno);
  // Every signal is blocked since the start (see StartChild): the handlers go first, so that
  // none of the caller's runs here.
  ClearForExec(child.maxDescriptor);
  execve(child.path, child.argv, environ);
  FailChild(child.report, errno);
}

[[gnu::no_sanitize_address]] int ChildMain(void* start) { ExecChild(*static_cast<const ChildStart*>(start)); }

// Starts the child as posix_spawn does: it runs in the caller's memory, on a stack of its own
// in this call's frame, and the caller goes on once it has started the program or failed; no
// copy of the caller's pages is made. Every signal stays blocked until the child has reset
// the handlers. The pid, or -1 with errno set. (ThreadSanitizer cannot follow such a child:
// no build of the tree uses it.)
pid_t StartChild(const ChildStart& start) {
  sigset_t all, before;
  sigfillset(&all);
  // The caller waits while the child uses it: until the exec, or the child's end.
  alignas(64) char stack[64 * 1024];
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = clone(ChildMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                          const_cast<ChildStart*>(&start));
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return pid;
}

}  // namespace

[[gnu::no_sanitize_address]] void ClearForExec(int maxDescriptor) {
  // Descriptors the caller opened without close-on-exec stay with the caller.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= maxDescriptor; ++fd) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

int KeepAbove2(int fd, Descriptor& out) {
  Descriptor taken(fd);
  if (fd <= 2) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    taken = Descriptor(moved);
  }
  out = std::move(taken);
  return 0;
}

int OpenAbove2(const std::string& path, int flags, Descriptor& out) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  return KeepAbove2(fd, out);
}

int PipeInto(OutputReader& reader, std::size_t limit, Descriptor& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  reader.limit = limit;
  const int readError = KeepAbove2(ends[0], reader.pipe);
  const int writeError = KeepAbove2(ends[1], writeEnd);
  return readError != 0 ? readError : writeError;
}

ChildGroup::ChildGroup(pid_t pid, ChildWatch* watch) : pid_(pid), watch_(watch) {
  if (watch_ == nullptr) return;
  std::lock_guard<std::mutex> lock(watch_->mutex);
  watch_->pid = pid;
  if (watch_->dropped) KillGroup();
}

ChildGroup::~ChildGroup() {
  if (pid_ > 0) {
    KillGroup();
    Release();
  }
}

void ChildGroup::KillGroupOf(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

int ChildGroup::Release() {
  // Before the pid may be taken by another process.
  signalCleanUp_.Remove();
  if (watch_ != nullptr) {
    std::lock_guard<std::mutex> lock(watch_->mutex);
    watch_->pid = 0;
  }
  int status = Reap(pid_);
  pid_ = -1;
  return status;
}

// Async-signal-safe: only kill(2).
void ChildGroup::KillGroupAtEnd(void* pid) { KillGroupOf(*static_cast<const pid_t*>(pid)); }

int StartLaunch(Launch& launch, ChildWatch* watch, std::optional<ChildGroup>& child) {
  std::vector<char*> argv;
  for (std::string& argument : launch.argv) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int reportPipe[2];
  if (pipe2(reportPipe, O_CLOEXEC) != 0) return errno;
  Descriptor reportRead, reportWrite;
  const int readError = KeepAbove2(reportPipe[0], reportRead);
  const int writeError = KeepAbove2(reportPipe[1], reportWrite);
  if (readError != 0 || writeError != 0) return readError != 0 ? readError : writeError;
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int maxDescriptor = (openMax > 0 && openMax < 65536) ? static_cast<int>(openMax) - 1 : 65535;

  const ChildStart start{launch.path.c_str(),
                         argv.data(),
                         launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str(),
                         launch.input.get(),
                         launch.output.get(),
                         launch.error.get(),
                         reportWrite.get(),
                         maxDescriptor,
                         getpid()};
  const pid_t pid = StartChild(start);
  if (pid < 0) return errno;
  child.emplace(pid, watch);
  reportWrite.Reset();
  launch.input.Reset();
  launch.output.Reset();
  launch.error.Reset();

  // The report pipe closes at the exec; an errno on it is a failed start.
  int childError = 0;
  ssize_t got;
  do {
    got = read(reportRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    child->Release();
    child.reset();
    return childError;
  }
  return 0;
}

std::size_t ArgumentRoom() {
  constexpr std::size_t kLeast = 4096, kMargin = 16 * 1024;
  const long limit = sysconf(_SC_ARG_MAX);
  std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 128 * 1024;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::size_t cost = std::strlen(*variable) + 1 + sizeof(char*);
    room = room > cost ? room - cost : 0;
  }
  room = room > kMargin ? room - kMargin : 0;
  return std::max(room, kLeast);
}

}  // namespace common
