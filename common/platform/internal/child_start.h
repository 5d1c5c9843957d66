// The platform's own (see descriptor.h).
//
// Starting a child program: what it gets, made before it exists (the program's host path,
// its arguments, its standard streams, its folder), and the start itself, as posix_spawn
// starts one. The started child is the leader of a process group of its own, owned by a
// ChildGroup.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/internal/child_wait.h"
#include "common/platform/internal/descriptor.h"
#include "common/platform/signals.h"

namespace common {

/// Takes `fd` (close-on-exec) into `out`, moved above the standard three so that putting
/// the child's streams in place never overwrites another descriptor of the launch. 0, or the
/// errno of the failure (`fd` is closed then).
int KeepAbove2(int fd, Descriptor& out);
/// Opens `path` close-on-exec above the standard three into `out`. 0, or the errno.
int OpenAbove2(const std::string& path, int flags, Descriptor& out);
/// A pipe read by `reader` (keeping up to `limit` bytes), its write end in `writeEnd`, both
/// above the standard three. 0, or the errno.
int PipeInto(OutputReader& reader, std::size_t limit, Descriptor& writeEnd);

/// What the child gets, all made before it exists.
struct Launch {
  std::string path;
  std::vector<std::string> argv;
  Descriptor input;   // always set: the null device unless redirected
  Descriptor output;  // -1: inherited
  Descriptor error;   // -1: inherited
  std::string workingDirectory;
};

/// Where another thread may kill a child while it runs: `pid` is set while the child is
/// not reaped (so that it still names the child's own group), under `mutex`.
struct ChildWatch {
  std::mutex mutex;
  pid_t pid = 0;
  bool dropped = false;  // set: the child is killed as soon as it is known
};

/// A started child, the leader of its own process group. The destructor kills the group
/// and reaps the child, so no early return leaves a child behind. A signal or exit() that
/// ends the program while the child runs takes the whole group with it: the child runs in a
/// session of its own, so no signal of the terminal reaches it, and a helper it started
/// would outlive it.
class ChildGroup {
 public:
  /// Owns the child `pid`; with `watch`, another thread may kill it meanwhile.
  ChildGroup(pid_t pid, ChildWatch* watch);
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  pid_t pid() const { return pid_; }
  /// Kills every process of the group. While the child is not reaped its pid cannot be
  /// taken by another process, so the group named here is always the child's own.
  void KillGroup() const { KillGroupOf(pid_); }
  /// Kills the process group led by `pid`, and `pid` itself (async-signal-safe).
  static void KillGroupOf(pid_t pid);
  /// Reaps the child: its wait status (-1 when it was gone).
  int Release();

 private:
  static void KillGroupAtEnd(void* pid);

  pid_t pid_;
  ChildWatch* watch_;
  SignalCleanUp signalCleanUp_{KillGroupAtEnd, &pid_};  // until the child is reaped
};

/// The last steps of a child before its exec, async-signal-safe: every descriptor above the
/// standard three made close-on-exec (those up to `maxDescriptor` where the kernel cannot do
/// it at once), every signal's handler the default one, and none blocked.
void ClearForExec(int maxDescriptor);

/// Starts the child of `launch`: in a session (and process group) of its own, in its
/// working directory, its streams in place, every other descriptor closed, with the signal
/// handlers and mask a new program has, killed when this program ends. The launch's
/// descriptors are closed here once the child has them. 0 once the program runs, owned by
/// `child`; else the errno of the step that failed, and no child is left.
int StartLaunch(Launch& launch, ChildWatch* watch, std::optional<ChildGroup>& child);

}  // namespace common
