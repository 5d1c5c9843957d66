#include "common/platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/platform/command_interp.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/internal/descriptor.h"
#include "common/platform/signals.h"
#include "common/platform/worker_pool.h"
#include "common/text/text.h"

extern char** environ;

namespace common {

namespace {

using Clock = std::chrono::steady_clock;

// How often the write guard looks at the working directory.
constexpr auto kGuardPeriod = std::chrono::milliseconds(100);

// Takes `fd` (close-on-exec) into `out`, moved above the standard three so that putting
// the child's streams in place never overwrites another descriptor of the launch. errno
// on failure (`fd` is closed then).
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

// Opens `path` close-on-exec above the standard three. errno on failure.
int OpenAbove2(const std::string& path, int flags, Descriptor& out) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  return KeepAbove2(fd, out);
}

// The exit byte of a wait status: the low 8 bits of the exit code, 128 + signal.
int ExitByteOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
  if (WIFSIGNALED(status)) return (128 + WTERMSIG(status)) & 0xFF;
  return 255;
}

// waitpid retried on EINTR; the wait status, or -1 when the child is gone (ECHILD).
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Where another thread may kill a child while it runs: `pid` is set while the child is
// not reaped (so that it still names the child's own group), under `mutex`.
struct ChildWatch {
  std::mutex mutex;
  pid_t pid = 0;
  bool dropped = false;  // set: the child is killed as soon as it is known
};

// A started child, the leader of its own process group. The destructor kills the group
// and reaps the child, so no early return leaves a child behind. A signal or exit() that
// ends the program while the child runs takes the whole group with it: the child runs in a
// session of its own, so no signal of the terminal reaches it, and a helper it started
// would outlive it.
class ChildGroup {
 public:
  ChildGroup(pid_t pid, ChildWatch* watch) : pid_(pid), watch_(watch) {
    if (watch_ == nullptr) return;
    std::lock_guard<std::mutex> lock(watch_->mutex);
    watch_->pid = pid;
    if (watch_->dropped) KillGroup();
  }
  ~ChildGroup() {
    if (pid_ > 0) {
      KillGroup();
      Release();
    }
  }
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  pid_t pid() const { return pid_; }
  // Kills every process of the group. While the child is not reaped its pid cannot be
  // taken by another process, so the group named here is always the child's own.
  void KillGroup() const { KillGroupOf(pid_); }
  static void KillGroupOf(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  // Reaps the child: its wait status (-1 when it was gone).
  int Release() {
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

 private:
  // Async-signal-safe: only kill(2).
  static void KillGroupAtEnd(void* pid) { KillGroupOf(*static_cast<const pid_t*>(pid)); }

  pid_t pid_;
  ChildWatch* watch_;
  SignalCleanUp signalCleanUp_{KillGroupAtEnd, &pid_};  // until the child is reaped
};

// 0 when `path` names an executable regular file (links followed), else an errno:
// ENOENT/ENOTDIR... from stat, EACCES for a directory, another kind or a missing x bit.
int CheckExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

// The directories programs are looked up in: PATH, "/bin:/usr/bin" when it is unset.
std::string ProgramSearchPath() {
  const char* pathVariable = std::getenv("PATH");
  return pathVariable != nullptr ? pathVariable : "/bin:/usr/bin";
}

// FindProgram with the reason: 0 and `found` set, or the errno of the failure.
int LocateProgram(std::string_view name, std::string_view startDirectory, std::string& found) {
  found.clear();
  if (name.empty()) return ENOENT;
  if (!DirectoryPart(name).empty()) {
    std::string text(name);
    bool absolute = text[0] == '\\' || text[0] == '/' || (text.size() >= 2 && text[1] == ':');
    if (!absolute && !startDirectory.empty()) text = std::string(startDirectory) + "/" + text;
    std::string path = ToHostPath(text);
    int error = CheckExecutable(path);
    if (error == 0) found = path;
    return error;
  }
  const std::string searchPath = ProgramSearchPath();
  std::string_view entries = searchPath;
  bool sawOther = false;  // a file of that name that cannot be run
  while (true) {
    std::size_t colon = entries.find(':');
    std::string_view entry = entries.substr(0, colon);
    // Empty, "." and other relative entries name the current directory or lie under it:
    // during a check that is a work directory full of uploaded files.
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate = ToHostPath(std::string(entry) + "/" + std::string(name));
      int error = CheckExecutable(candidate);
      if (error == 0) {
        found = candidate;
        return 0;
      }
      struct stat st;
      if (error != ENOENT && error != ENOTDIR && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        sawOther = true;
      }
    }
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return sawOther ? EACCES : ENOENT;
}

// LocateProgram through the programs found on PATH before, which keeps what it finds there.
int LocateKeptProgram(std::string_view name, std::string_view startDirectory, ProgramsFound* kept,
                      std::string& found) {
  if (kept == nullptr || !DirectoryPart(name).empty()) return LocateProgram(name, startDirectory, found);
  const std::string path = ProgramSearchPath();
  auto same = [&](const ProgramsFound::Entry& entry) { return entry.name == name && entry.path == path; };
  auto entry = std::find_if(kept->entries.begin(), kept->entries.end(), same);
  if (entry != kept->entries.end() && CheckExecutable(entry->found) == 0) {
    found = entry->found;
    return 0;
  }
  int error = LocateProgram(name, startDirectory, found);
  if (entry != kept->entries.end()) kept->entries.erase(entry);
  if (error == 0) kept->entries.push_back({std::string(name), path, found});
  return error;
}

// What lies under a directory: the lstat sizes of every entry below it and their number.
struct Usage {
  uint64_t bytes = 0;
  uint64_t entries = 0;
};

// The usage under `directory`, links not followed, one directory open at a time.
Usage UsageUnder(const std::string& directory) {
  Usage total;
  std::vector<std::string> pending{directory};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    int fd = open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      continue;
    }
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      total.bytes += static_cast<uint64_t>(st.st_size);
      ++total.entries;
      if (S_ISDIR(st.st_mode)) pending.push_back(current + "/" + std::string(name));
    }
    closedir(dir);
  }
  return total;
}

// Free bytes for an unprivileged user on the file system of `directory`; false when
// they cannot be read.
bool FreeBytes(const std::string& directory, uint64_t& bytes) {
  struct statvfs fs;
  if (statvfs(directory.c_str(), &fs) != 0) return false;
  bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  return true;
}

void Log(const RunOptions& options, const std::string& line) {
  if (options.logLine) options.logLine(line);
}

// What the child gets, all made before it exists.
struct Launch {
  std::string path;
  std::vector<std::string> argv;
  Descriptor input;            // always set: the null device unless redirected
  Descriptor output;           // -1: inherited
  Descriptor error;            // -1: inherited
  std::string workingDirectory;
};

// The child's side ends here when a step fails: the errno goes over `report`.
[[noreturn]] void FailChild(int report, int error) {
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The child's side: only async-signal-safe calls. Reports the errno of the failed step
// over `report` (close-on-exec) and ends.
[[noreturn]] void ExecChild(const Launch& launch, char* const* argv, int report, int maxDescriptor, pid_t parent) {
  auto fail = [report](int error) { FailChild(report, error); };
  if (setsid() < 0) fail(errno);
  // The child goes with the program: a run killed at any moment (kill -9 included) leaves no
  // unpacker writing into a work directory that the next run clears.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (getppid() != parent) _exit(255);
  if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) fail(errno);
  if (dup2(launch.input.get(), 0) < 0) fail(errno);
  if (launch.output.get() >= 0 && dup2(launch.output.get(), 1) < 0) fail(errno);
  if (launch.error.get() >= 0 && dup2(launch.error.get(), 2) < 0) fail(errno);
  // Descriptors the caller opened without close-on-exec stay with the caller.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= maxDescriptor; ++fd) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  // Every signal is blocked since the start (see StartChild): the handlers go first, so that
  // none of the caller's runs here.
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(launch.path.c_str(), argv, environ);
  FailChild(report, errno);
}

struct ChildStart {
  const Launch* launch;
  char* const* argv;
  int report;
  int maxDescriptor;
  pid_t parent;
};

int ChildMain(void* start) {
  const ChildStart& child = *static_cast<const ChildStart*>(start);
  ExecChild(*child.launch, child.argv, child.report, child.maxDescriptor, child.parent);
}

// Starts the child as posix_spawn does: it runs in the caller's memory, on a stack of its own
// in this call's frame, and the caller goes on once it has started the program or failed; no
// copy of the caller's pages is made. Every signal stays blocked until the child has reset
// the handlers. The pid, or -1 with errno set. Under AddressSanitizer or ThreadSanitizer,
// whose checks cannot follow a child on a stack they do not know, in memory they keep
// account of, the child is a copy made by fork.
pid_t StartChild(const ChildStart& start) {
  sigset_t all, before;
  sigfillset(&all);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) ChildMain(const_cast<ChildStart*>(&start));
#else
  // The caller waits while the child uses it: until the exec, or the child's end.
  alignas(64) char stack[64 * 1024];
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = clone(ChildMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                          const_cast<ChildStart*>(&start));
#endif
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return pid;
}

constexpr std::string_view kSpaceLowReason = "disk space low";

// The write guard's verdict: "" while within bounds, else the log line's reason.
std::string GuardReason(const RunOptions& options, const std::string& directory, const Usage& before) {
  if (options.writeLimitBytes > 0 || options.writeLimitFiles > 0) {
    const Usage now = UsageUnder(directory);
    if (options.writeLimitBytes > 0 && now.bytes > before.bytes && now.bytes - before.bytes > options.writeLimitBytes) {
      return "more than " + Decimal(static_cast<long long>(options.writeLimitBytes / 1024)) + " Kb";
    }
    if (options.writeLimitFiles > 0 && now.entries > before.entries &&
        now.entries - before.entries > options.writeLimitFiles) {
      return "more than " + Decimal(static_cast<long long>(options.writeLimitFiles)) + " files";
    }
  }
  uint64_t free = 0;
  if (options.freeSpaceMargin > 0 && FreeBytes(directory, free) && free < options.freeSpaceMargin) {
    return std::string(kSpaceLowReason);
  }
  return "";
}

void SleepFor(Clock::duration span) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
  if (ns <= 0) return;
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&ts, nullptr);  // an interruption only shortens one round
}

// True once the child has ended; it stays unreaped (a zombie holds its pid and group).
// Blocks when `block`.
bool HasEnded(pid_t pid, bool block) {
  while (true) {
    siginfo_t info = {};
    int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // gone: nothing to wait for
  }
}

// What a child writes into a pipe, read by the thread that waits for the child, so that
// the child never waits on a full pipe: up to `limit` bytes are kept, the rest is read and
// counted. A pipe and not a file: nothing is made on the disk for it, and a writer of
// endless messages fills neither the disk nor the memory.
struct OutputReader {
  Descriptor pipe;
  std::size_t limit = 0;
  std::string kept;
  uint64_t dropped = 0;  // bytes read past the limit
  bool open = true;      // false once the pipe has ended

  // One read of what poll found waiting (or of the pipe's end).
  void ReadOnce() {
    char buffer[16384];
    ssize_t n;
    do {
      n = read(pipe.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n == 0 || errno != EAGAIN) open = false;
      return;
    }
    const std::size_t room = limit - std::min(limit, kept.size());
    const std::size_t taken = std::min(room, static_cast<std::size_t>(n));
    kept.append(buffer, taken);
    dropped += static_cast<uint64_t>(n) - taken;
  }

  // Once the child and its group are gone: what is still in the pipe, up to its end. It
  // stops as soon as nothing more is waiting, and a second after at the latest, since a
  // process that left the group may hold the pipe open.
  void Drain() {
    const Clock::time_point last = Clock::now() + std::chrono::seconds(1);
    while (open && Clock::now() < last) {
      pollfd in{pipe.get(), POLLIN, 0};
      const int ready = poll(&in, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      ReadOnce();
    }
  }
};

// A pipe read by `reader` (keeping up to `limit` bytes), its write end in `writeEnd`.
// errno on failure.
int PipeInto(OutputReader& reader, std::size_t limit, Descriptor& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  reader.limit = limit;
  const int readError = KeepAbove2(ends[0], reader.pipe);
  const int writeError = KeepAbove2(ends[1], writeEnd);
  return readError != 0 ? readError : writeError;
}

// A pipe for what the child writes: its standard output (unless the command redirects it)
// and error both go into it, in the order written. errno on failure.
int PipeBothOutputs(Launch& launch, OutputReader& reader, std::size_t limit) {
  Descriptor writeEnd;
  if (int error = PipeInto(reader, limit, writeEnd)) return error;
  if (launch.output.get() < 0) {
    if (int error = KeepAbove2(fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, 3), launch.output)) return error;
  }
  launch.error = std::move(writeEnd);
  return 0;
}

// Waits for the end of a child under a time limit or a write guard, reading what it writes
// into its pipes meanwhile (one or two): woken by the child's end itself, by its output, or
// at `wake` for the next look.
class EndWaiter {
 public:
  // The child is not reaped yet, so its pid still names it (an ended child as a zombie).
  EndWaiter(pid_t pid, OutputReader* reader, OutputReader* second)
      : notice_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), readers_{reader, second} {}

  // Returns when the child has ended, at `wake`, once some output was read, or a little
  // earlier on a signal.
  void WaitUntil(Clock::time_point wake) {
    Clock::duration left = std::max<Clock::duration>(wake - Clock::now(), Clock::duration::zero());
    if (notice_.get() < 0) {
      // A kernel without pidfds: sleeps that grow from 1 ms up to the guard's period.
      left = std::min(left, pause_);
      pause_ = std::min<Clock::duration>(pause_ * 2, kGuardPeriod);
    }
    pollfd ready[3];
    OutputReader* readerAt[3] = {};
    nfds_t count = 0;
    if (notice_.get() >= 0) ready[count++] = {notice_.get(), POLLIN, 0};  // readable once the child has ended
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
      if (readerAt[i] != nullptr && ready[i].revents != 0) readerAt[i]->ReadOnce();
    }
  }

 private:
  Descriptor notice_;  // readable once the child has ended; -1 without pidfds
  OutputReader* readers_[2];
  Clock::duration pause_ = std::chrono::milliseconds(1);
};

// Everything of a run that comes before its child: the program looked up, the redirections
// opened. False when the run ends here, with `result` telling why (and the line logged).
bool Prepare(const PreparedCommand& prepared, const RunOptions& options, Launch& launch, RunResult& result) {
  const std::string& programText = prepared.program.text;
  if (!prepared.error.empty()) {
    Log(options, "not run    " + programText + ": " + prepared.error);
    result.exitStatus = 255;
    return false;
  }
  launch.workingDirectory = options.workingDirectory;
  // The program is named by the command's own text, never by an upload's name.
  if (prepared.program.HasOutside()) {
    result.startError = DosErrorOf(ENOENT);
    return false;
  }
  if (int error = LocateKeptProgram(programText, options.startDirectory, options.programsFound, launch.path)) {
    result.startError = DosErrorOf(error);
    return false;
  }
  bool hasDirectory = !DirectoryPart(programText).empty();
  launch.argv.push_back(hasDirectory ? launch.path : FileNamePart(launch.path));
  launch.argv.insert(launch.argv.end(), prepared.arguments.begin(), prepared.arguments.end());

  if (int error = OpenAbove2("/dev/null", O_RDONLY, launch.input)) {
    result.startError = DosErrorOf(error);
    return false;
  }
  for (const Redirection& redirection : prepared.redirections) {
    int flags = O_RDONLY;
    Descriptor* target = &launch.input;
    if (redirection.kind != Redirection::Kind::Input) {
      flags = O_WRONLY | O_CREAT | (redirection.kind == Redirection::Kind::Append ? O_APPEND : O_TRUNC);
      target = &launch.output;
    }
    if (int error = OpenAbove2(redirection.path, flags, *target)) {
      result.startError = DosErrorOf(error);
      return false;
    }
  }
  return true;
}

// Starts the prepared child and waits for its end, under the time limit and the write guard.
// `watch` (may be null) lets another thread kill it meanwhile; `reader` (may be null) reads
// the pipe the child writes into meanwhile, and what is left in it after.
RunResult Execute(Launch& launch, const std::string& programText, const RunOptions& options, ChildWatch* watch,
                  OutputReader* reader, OutputReader* second = nullptr) {
  RunResult result;
  std::vector<char*> argv;
  for (std::string& argument : launch.argv) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int reportPipe[2];
  if (pipe2(reportPipe, O_CLOEXEC) != 0) {
    result.startError = DosErrorOf(errno);
    return result;
  }
  Descriptor reportRead, reportWrite;
  int pipeError = KeepAbove2(reportPipe[0], reportRead);
  int writeError = KeepAbove2(reportPipe[1], reportWrite);
  if (pipeError != 0 || writeError != 0) {
    result.startError = DosErrorOf(pipeError != 0 ? pipeError : writeError);
    return result;
  }
  long openMax = sysconf(_SC_OPEN_MAX);
  int maxDescriptor = (openMax > 0 && openMax < 65536) ? static_cast<int>(openMax) - 1 : 65535;

  const bool guarded = options.writeLimitBytes > 0 || options.writeLimitFiles > 0 || options.freeSpaceMargin > 0;
  const std::string guardDirectory = options.workingDirectory.empty() ? "." : options.workingDirectory;
  const Usage before =
      options.writeLimitBytes > 0 || options.writeLimitFiles > 0 ? UsageUnder(guardDirectory) : Usage();

  const pid_t pid = StartChild({&launch, argv.data(), reportWrite.get(), maxDescriptor, getpid()});
  if (pid < 0) {
    result.startError = DosErrorOf(errno);
    return result;
  }
  ChildGroup child(pid, watch);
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
    child.Release();
    result.startError = DosErrorOf(childError);
    return result;
  }

  auto stop = [&](const std::string& reason) {
    result.limitExceeded = true;
    result.spaceLow = reason == kSpaceLowReason;
    Log(options, "stopped    " + programText + ": " + reason);
  };
  const Clock::time_point started = Clock::now();
  const bool limited = options.timeLimitSeconds > 0;
  const Clock::time_point deadline = started + std::chrono::seconds(options.timeLimitSeconds);
  // Nothing is written yet at the start: the first look comes one period later.
  Clock::time_point nextGuard = started + kGuardPeriod;
  if (!limited && !guarded && reader == nullptr && second == nullptr) {
    HasEnded(pid, true);
  } else {
    // Without a limit or a guard only the child's end and its output wake the wait.
    const Clock::time_point never = started + std::chrono::hours(24);
    EndWaiter waiter(pid, reader, second);
    while (!HasEnded(pid, false)) {
      const Clock::time_point now = Clock::now();
      if (limited && now >= deadline) {
        child.KillGroup();
        result.timedOut = true;
        Log(options, "timed out  " + programText + " after " + Decimal(options.timeLimitSeconds) + " s");
        break;
      }
      if (guarded && now >= nextGuard) {
        std::string reason = GuardReason(options, guardDirectory, before);
        if (!reason.empty()) {
          child.KillGroup();
          stop(reason);
          break;
        }
        nextGuard = Clock::now() + kGuardPeriod;
      }
      const Clock::time_point look = limited ? deadline : never;
      waiter.WaitUntil(!guarded ? look : std::min(look, nextGuard));
    }
  }
  // What the child left running in its group goes with it.
  child.KillGroup();
  int status = child.Release();
  if (reader != nullptr) reader->Drain();
  if (second != nullptr) second->Drain();
  // The guard looks only every kGuardPeriod, so a fast writer can pass the limit and end
  // between two looks: once the child is gone, one more look decides.
  if (guarded && !result.timedOut && !result.limitExceeded) {
    std::string reason = GuardReason(options, guardDirectory, before);
    if (!reason.empty()) stop(reason);
  }
  result.exitStatus = (result.timedOut || result.limitExceeded || status < 0) ? 255 : ExitByteOf(status);
  return result;
}

// A file for what a child writes while it is kept aside: unnamed, in `directory` (or in
// memory when the file system there has no unnamed files). errno on failure.
int OpenKeptOutput(const std::string& directory, Descriptor& out) {
  int fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = memfd_create("kept-output", MFD_CLOEXEC);
  if (fd < 0) return errno;
  return KeepAbove2(fd, out);
}

// Hands what `reader` kept (at most its limit), and a line telling how much more was left
// out, to `output`; nothing when the child wrote nothing.
void HandOnOutput(const OutputReader& reader, const std::function<void(std::string_view)>& output) {
  if (reader.kept.empty() && reader.dropped == 0) return;
  std::string text = reader.kept;
  if (reader.dropped > 0) {
    text += "\n(" + Decimal(static_cast<long long>(reader.dropped)) + " more bytes of output left out)\n";
  }
  output(text);
}

RunResult Run(const PreparedCommand& prepared, const RunOptions& options) {
  Launch launch;
  RunResult result;
  if (!Prepare(prepared, options, launch, result)) return result;
  OutputReader reader;
  if (options.output) {
    if (int error = PipeBothOutputs(launch, reader, kProgramOutputLimit)) {
      result.startError = DosErrorOf(error);
      return result;
    }
  }
  result = Execute(launch, prepared.program.text, options, nullptr, options.output ? &reader : nullptr);
  if (options.output) HandOnOutput(reader, options.output);
  return result;
}

// Writes what `kept` holds to `fd`, from its start.
void WriteKeptOutput(const Descriptor& kept, int fd) {
  char buffer[16384];
  off_t offset = 0;
  while (true) {
    ssize_t n = pread(kept.get(), buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    offset += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t written = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      done += written;
    }
  }
}

}  // namespace

struct BackgroundRun::Job {
  Launch launch;
  std::string programText;
  RunOptions options;                            // logLine holds the lines in `lines`
  std::function<void(const std::string&)> log;  // the caller's
  std::vector<std::string> lines;
  Descriptor output, error;  // what the child wrote, without an output function
  OutputReader reader;       // what the child wrote, for the output function
  ChildWatch watch;
  pthread_t thread{};
  RunResult result;

  static void* Main(void* self) {
    Job& job = *static_cast<Job*>(self);
    job.result =
        Execute(job.launch, job.programText, job.options, &job.watch, job.options.output ? &job.reader : nullptr);
    return nullptr;
  }
};

BackgroundRun::BackgroundRun() = default;

BackgroundRun::~BackgroundRun() { Drop(); }

bool BackgroundRun::Start(const CommandLine& command, const RunOptions& options) {
  Drop();
  auto job = std::make_unique<Job>();
  const PreparedCommand prepared = PrepareDirectCommand(command, options.workingDirectory);
  job->programText = prepared.program.text;
  job->options = options;
  job->log = options.logLine;
  job->options.logLine = [lines = &job->lines](const std::string& line) { lines->push_back(line); };
  RunResult failed;
  if (!Prepare(prepared, job->options, job->launch, failed)) return false;
  if (options.output) {
    if (PipeBothOutputs(job->launch, job->reader, kProgramOutputLimit) != 0) return false;
  } else if (OpenKeptOutput(options.workingDirectory, job->output) != 0 ||
             OpenKeptOutput(options.workingDirectory, job->error) != 0 ||
             KeepAbove2(fcntl(job->output.get(), F_DUPFD_CLOEXEC, 3), job->launch.output) != 0 ||
             KeepAbove2(fcntl(job->error.get(), F_DUPFD_CLOEXEC, 3), job->launch.error) != 0) {
    return false;
  }
  // Signals reach the caller's thread; the child's group goes with the program all the same.
  if (!StartQuietThread(job->thread, Job::Main, job.get())) return false;
  job_ = std::move(job);
  return true;
}

RunResult BackgroundRun::Wait() {
  if (job_ == nullptr) return {};
  if (!waited_) {
    pthread_join(job_->thread, nullptr);
    waited_ = true;
  }
  return job_->result;
}

void BackgroundRun::PutOut() {
  if (job_ == nullptr) return;
  Wait();
  if (job_->options.output) {
    HandOnOutput(job_->reader, job_->options.output);
  } else {
    WriteKeptOutput(job_->output, 1);
    WriteKeptOutput(job_->error, 2);
  }
  if (job_->log) {
    for (const std::string& line : job_->lines) job_->log(line);
  }
  job_.reset();
  waited_ = false;
}

void BackgroundRun::Drop() {
  if (job_ == nullptr) return;
  if (!waited_) {
    {
      std::lock_guard<std::mutex> lock(job_->watch.mutex);
      job_->watch.dropped = true;
      if (job_->watch.pid > 0) ChildGroup::KillGroupOf(job_->watch.pid);
    }
    pthread_join(job_->thread, nullptr);
  }
  job_.reset();
  waited_ = false;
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

std::string FindProgram(std::string_view name, std::string_view startDirectory, ProgramsFound* kept) {
  std::string found;
  LocateKeptProgram(name, startDirectory, kept, found);
  return found;
}

RunResult RunDirect(const CommandLine& command, const RunOptions& options) {
  return Run(PrepareDirectCommand(command, options.workingDirectory), options);
}

RunResult RunInterpreted(const CommandLine& command, const RunOptions& options) {
  return Run(PrepareInterpretedCommand(command, options.workingDirectory), options);
}

CapturedRun RunDirectCaptured(const CommandLine& command, const RunOptions& options, std::size_t outputLimit) {
  CapturedRun captured;
  const PreparedCommand prepared = PrepareDirectCommand(command, options.workingDirectory);
  Launch launch;
  if (!Prepare(prepared, options, launch, captured.result)) return captured;
  OutputReader reader;
  if (int error = PipeInto(reader, outputLimit, launch.output)) {
    captured.result.startError = DosErrorOf(error);
    return captured;
  }
  // With an output function, the child's standard error goes to it as every child's output
  // does (the caller shows it in a safe form of its own), through a pipe of its own.
  OutputReader errors;
  const bool handOn = options.output && launch.error.get() < 0;
  if (handOn) {
    if (int error = PipeInto(errors, kProgramOutputLimit, launch.error)) {
      captured.result.startError = DosErrorOf(error);
      return captured;
    }
  }
  captured.result = Execute(launch, prepared.program.text, options, nullptr, &reader, handOn ? &errors : nullptr);
  captured.output = std::move(reader.kept);
  captured.outputCut = reader.dropped > 0;
  if (handOn) HandOnOutput(errors, options.output);
  return captured;
}

}  // namespace common
