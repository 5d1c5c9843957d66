/*
 * Runs a program in its own session, with its output in a pipe that the caller drains without
 * blocking. Start builds the argument and environment arrays before fork; BecomeProgram then turns
 * the child into the program or sends an errno over a second pipe, whose closing on exec tells
 * Start that nothing failed. The caller then uses ReadOutput until the end descriptor is readable,
 * and Reap last. A positive pid_ marks a child not yet reaped.
 */
#include "common/platform/streamed_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/platform/internal/child_start.h"
#include "common/platform/internal/child_wait.h"

extern char** environ;

namespace common {

namespace {

// The child's side, between fork and exec: async-signal-safe calls only. The errno of a
// step that fails goes over `report`.
[[noreturn]] void BecomeProgram(const char* program, char* const* argv, char* const* envp, const char* directory,
                                int output, int report, pid_t parent) {
  int error = 0;
  auto fail = [&](int e) {
    error = e;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
  };
  // The child now leads a group numbered like its own pid, so kill(-pid_) reaches its helpers too.
  if (setsid() < 0) fail(errno);
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
  // A parent that died before prctl took effect triggers no death signal; the changed parent pid
  // reveals it.
  if (getppid() != parent) _exit(255);
  if (chdir(directory) != 0) fail(errno);
  const int null = open("/dev/null", O_RDONLY);
  // dup2 onto another number clears close-on-exec on the copy, so 0, 1 and 2 survive exec while
  // the originals close.
  if (null < 0 || dup2(null, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) fail(errno);
  ClearForExec(1023);
  execve(program, argv, envp);
  fail(errno);
  _exit(127);
}

}  // namespace

StreamedChild::~StreamedChild() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    common::Reap(pid_);
  }
}

int StreamedChild::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const EnvironmentChanges& changes) {
  if (pid_ > 0) return EBUSY;
  std::vector<std::string> variables;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // A changed name drops its inherited entry, so a new value replaces it instead of doubling it,
    // and nullopt just leaves it out.
    if (std::none_of(changes.begin(), changes.end(), [&](const auto& change) { return change.first == name; }))
      variables.emplace_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) variables.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, because growth could move the strings.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2], reportFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  Descriptor output(pipeFds[0]), outputEnd(pipeFds[1]);
  if (pipe2(reportFds, O_CLOEXEC) != 0) return errno;
  Descriptor report(reportFds[0]), reportEnd(reportFds[1]);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeProgram(program.c_str(), argv.data(), envp.data(), workingDirectory.c_str(), outputEnd.get(),
                  reportEnd.get(), parent);
  }
  const int forkError = errno;
  // As long as the parent held these write ends, its reads would never see the end of either pipe.
  outputEnd.Reset();
  reportEnd.Reset();
  if (pid < 0) return forkError;
  int error = 0;
  ssize_t got;
  do {
    got = read(report.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  report.Reset();
  // A whole int arrives only from a failed step. That child is reaped here and pid_ stays -1, so
  // Start may be tried again.
  if (got == static_cast<ssize_t>(sizeof error)) {
    common::Reap(pid);
    return error != 0 ? error : ECHILD;
  }
  pid_ = pid;
  output_ = std::move(output);
  fcntl(output_.get(), F_SETFL, fcntl(output_.get(), F_GETFL) | O_NONBLOCK);
  end_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  return 0;
}

bool StreamedChild::ReadOutput(std::string& bytes) {
  if (!output_.valid()) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(output_.get(), buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    output_.Reset();
    return false;
  }
}

void StreamedChild::Signal(int signal) {
  if (pid_ > 0) kill(-pid_, signal);
}

int StreamedChild::Reap(std::string& bytes, int& signal) {
  signal = 0;
  if (pid_ <= 0) return 255;
  // What is left of the group goes while the ended child still holds the group's number.
  kill(-pid_, SIGKILL);
  const int status = common::Reap(pid_);
  // What the program wrote before it ended is in the pipe; a helper it left behind that
  // kept the pipe open is not waited for.
  ReadOutput(bytes);
  // The system may reuse a reaped pid, so Signal and the destructor must not reach it any more.
  pid_ = -1;
  output_.Reset();
  end_.Reset();
  if (status == -1) return 255;
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
  return ExitByteOf(status);
}

std::string SignalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  // The abbreviation comes without its prefix: 9 gives KILL, returned as SIGKILL.
  if (abbrev == nullptr) return "signal " + std::to_string(signal);
  return std::string("SIG") + abbrev;
}

}  // namespace common
