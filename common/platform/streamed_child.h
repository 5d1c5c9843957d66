// A program run for a caller that shows its output while it runs: started from an argument
// vector exactly (never a shell, no word of it read as anything but itself), with standard
// input the null device and its standard output and error into one pipe that the caller
// reads as the bytes come. It runs in a session and process group of its own, without a
// controlling terminal, with every signal as a new program has it; when the caller ends,
// however it ends (kill -9 included), the child gets SIGTERM and ends in its own way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform/internal/descriptor.h"

namespace common {

class StreamedChild {
 public:
  StreamedChild() = default;
  /// Kills what is left of the child's process group and reaps the child.
  ~StreamedChild();
  StreamedChild(const StreamedChild&) = delete;
  StreamedChild& operator=(const StreamedChild&) = delete;

  /// Variables set (a value) or unset (nullopt) over this program's environment.
  using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

  /// Starts the program at the host path `program` with `arguments` after argv[0] (which is
  /// `program`), in the host folder `workingDirectory`, with this program's environment
  /// and `changes` over it. 0 when it runs, else the errno of the step that failed (no
  /// program, not executable, no folder...), and nothing runs.
  int Start(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& workingDirectory, const EnvironmentChanges& changes = {});
  bool Started() const { return pid_ > 0; }

  /// Readable when output waits or the writers are gone (-1 once that has been read).
  int OutputDescriptor() const { return output_.get(); }
  /// Readable once the child has ended (-1 after Reap).
  int EndDescriptor() const { return end_.get(); }
  /// Appends the output that waits now to `bytes`: false once the pipe is at its end
  /// (the descriptor is closed then).
  bool ReadOutput(std::string& bytes);

  /// Sends `signal` to the child's process group (nothing once it was reaped).
  void Signal(int signal);

  /// After EndDescriptor became readable: reaps the child, reads the output left in the
  /// pipe into `bytes` (what the group writes after that is dropped), and kills what is left
  /// of the group. The exit byte (low 8 bits of the exit code, or 128 + signal), with
  /// `signal` the signal that ended it (0 for an exit).
  int Reap(std::string& bytes, int& signal);

 private:
  int pid_ = -1;
  Descriptor output_;
  Descriptor end_;
};

/// "SIGKILL" for 9, and so on; "signal N" for a number without a name.
std::string SignalName(int signal);

}  // namespace common
