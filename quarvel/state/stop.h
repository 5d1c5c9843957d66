// How a step says that the run cannot go on. A step that can stop the run returns a Stop;
// its caller passes it on unchanged, up to the flow, which alone ends the run with the
// stop's exit code. Nothing below the flow ends the process: on the way up every object
// goes out of scope, so a work directory, the work root and the kept copies are cleaned up
// by their own destructors, on a stop as at the end of an ordinary run.
//
// Whatever the run has to show or log about a stop is shown where the stop is found,
// before the Stop is returned.
#pragma once

namespace quarvel {

/// The exit code of a run that cannot go on: a configuration file or host configuration
/// that cannot be used, another run that holds the installation, a missing or damaged
/// signature file, no upload directory for "/O".
inline constexpr int kFatalExitCode = 255;

/// Either nothing (the run goes on) or the end of the run with an exit code.
class [[nodiscard]] Stop {
 public:
  /// The run goes on.
  constexpr Stop() = default;
  /// The run ends with `exitCode` (0 to 255).
  static constexpr Stop EndRun(int exitCode) {
    Stop stop;
    stop.exitCode_ = exitCode;
    return stop;
  }
  /// True when the run ends.
  constexpr explicit operator bool() const { return exitCode_ >= 0; }
  /// The exit code the run ends with; only for a stop that ends the run.
  constexpr int ExitCode() const { return exitCode_; }

 private:
  int exitCode_ = -1;
};

}  // namespace quarvel
