// The platform's own (see descriptor.h).
//
// Waiting for a child program: for its end, its exit byte, and what it writes into pipes
// meanwhile.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/platform/internal/descriptor.h"

namespace common {

using Clock = std::chrono::steady_clock;

/// How often a run's write guard looks at the working directory.
inline constexpr auto kGuardPeriod = std::chrono::milliseconds(100);

/// The exit byte of a wait status: the low 8 bits of the exit code, 128 + signal, else 255.
int ExitByteOf(int status);

/// Reaps the child `pid` (waitpid retried on EINTR): its wait status, -1 when it is gone
/// (ECHILD).
int Reap(pid_t pid);

/// True once the child `pid` has ended; it stays unreaped (a zombie holds its pid and
/// group). Blocks until then when `block`. True also when there is no such child.
bool HasEnded(pid_t pid, bool block);

/// What a child writes into a pipe, read by the thread that waits for the child, so that
/// the child never waits on a full pipe: up to `limit` bytes are kept, the rest is read and
/// counted. A pipe and not a file: nothing is made on the disk for it, and a writer of
/// endless messages fills neither the disk nor the memory.
struct OutputReader {
  Descriptor pipe;
  std::size_t limit = 0;
  std::string kept;
  uint64_t dropped = 0;  // bytes read past the limit
  bool open = true;      // false once the pipe has ended

  /// One read of what poll found waiting (or of the pipe's end).
  void ReadOnce();
  /// Once the child and its group are gone: what is still in the pipe, up to its end. It
  /// stops as soon as nothing more is waiting, and a second after at the latest, since a
  /// process that left the group may hold the pipe open.
  void Drain();
};

/// Waits for the end of a child under a time limit or a write guard, reading what it writes
/// into its pipes meanwhile (one or two): woken by the child's end itself, by its output, or
/// at the time asked for the next look.
class EndWaiter {
 public:
  /// The child is not reaped yet, so its pid still names it (an ended child as a zombie).
  /// `reader` and `second` may be null.
  EndWaiter(pid_t pid, OutputReader* reader, OutputReader* second);

  /// Returns when the child has ended, at `wake`, once some output was read, or a little
  /// earlier on a signal.
  void WaitUntil(Clock::time_point wake);

 private:
  Descriptor notice_;  // readable once the child has ended; -1 without pidfds
  OutputReader* readers_[2];
  Clock::duration pause_ = std::chrono::milliseconds(1);
};

}  // namespace common
