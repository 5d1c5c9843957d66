// Running programs: directly from a command text, or through the built-in command
// interpreter. Never a shell. See the platform notes in the README for the rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// One piece of a command word: `outside` text (an upload's name, an unpacked file's name)
/// is never split, never a redirection, a wildcard or an option.
struct CommandPiece {
  std::string text;
  bool outside = false;
};

/// A command line built from pieces: the command's own text is split at blanks (double
/// quotes grouping); outside pieces stick to the word they touch and are taken literally.
using CommandLine = std::vector<CommandPiece>;

/// What a run gave.
struct RunResult {
  int startError = 0;     ///< DOS number of a failed start (2 not found, 5, 8, 11...), 0 when started
  int exitStatus = 0;     ///< low 8 bits of the exit code; 128 + signal; 255 on time-out
  bool timedOut = false;
};

/// How to run.
struct RunOptions {
  std::string workingDirectory;   ///< host path the child runs in ("" = current)
  std::string startDirectory;     ///< host path that relative program names are taken against
  unsigned timeLimitSeconds = 600;  ///< 0 = no limit; over it the process group is killed
  uint64_t writeLimitBytes = 0;     ///< 0 = none; bytes the child may add under workingDirectory
  uint64_t freeSpaceMargin = 0;     ///< bytes of free space to keep on workingDirectory's file system
  /// Called with a lower-case line for the activity log ("timed out  ..." and the like).
  std::function<void(const std::string&)> logLine;
};

/// Runs a program directly: the program is the text before the first blank of the
/// command's own text; the rest is split into arguments; outside pieces are one argument
/// each (or part of the word they touch). Standard input is the null device.
RunResult RunDirect(const CommandLine& command, const RunOptions& options);

/// Runs a command through the built-in interpreter: words as RunDirect, plus "<file",
/// ">file", ">>file", "nul" (any case), DOS wildcards in words of the command's own text
/// expanded into sorted regular files, path words mapped to host paths.
RunResult RunInterpreted(const CommandLine& command, const RunOptions& options);

/// Looks a program up: a name with a directory part is taken as given (relative to
/// `startDirectory`); one without is searched on PATH, skipping empty and "." entries,
/// never in the current directory. "" when not found.
std::string FindProgram(std::string_view name, std::string_view startDirectory);

}  // namespace common
