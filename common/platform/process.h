// Running programs: directly from a command text, or through the built-in command
// interpreter. Never a shell: both ways build an argument vector and start the program
// itself.
//
// A run, step by step:
//  1. the command's words are made (command_interp.h): the command's own text is split at
//     blanks, double quotes grouping; outside pieces are taken literally;
//  2. the program is looked up (FindProgram, program_lookup.h) and the redirections are opened, all in the
//     calling process, so that "not found" is a result and never a child's failure;
//  3. the child is started in a session (and process group) of its own, without a
//     controlling terminal, in `workingDirectory`, standard input the null device unless
//     redirected; a failed start comes back as the errno of the failed step;
//  4. the caller waits, woken by the child's end: under the time limit, and, when asked,
//     watching the bytes written under `workingDirectory` and the free space of its file
//     system, every 100 ms and once more after the child has ended;
//  5. whatever is left of the child's process group is killed, and the child is reaped.
// Every descriptor and every child is owned by the call (or by the BackgroundRun that
// started it); none outlives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/program_lookup.h"

namespace common {

/// One piece of a command word: `outside` text (an upload's name, an unpacked file's name)
/// is never split, never a redirection, a wildcard or an option, never the program.
struct CommandPiece {
  std::string text;
  bool outside = false;
};

/// A command line built from pieces: the command's own text is split at blanks (double
/// quotes grouping); outside pieces stick to the word they touch and are taken literally.
using CommandLine = std::vector<CommandPiece>;

/// What a run gave.
struct RunResult {
  /// DOS number of a failed start (2 not found, 3, 5 not executable or a directory, 8,
  /// 11 not a program...), 0 when the program was started.
  int startError = 0;
  /// Low 8 bits of the exit code; 128 + signal; 255 on time-out, when stopped by the
  /// write guard, or when the command could not be made (a redirection without a file).
  /// 0 when `startError` is set.
  int exitStatus = 0;
  bool timedOut = false;
  /// Stopped by the write guard: more than `writeLimitBytes` written or `writeLimitFiles`
  /// entries made, or free space below
  /// `freeSpaceMargin`.
  bool limitExceeded = false;
  /// Stopped by the write guard for the free space (limitExceeded is set too).
  bool spaceLow = false;
  /// How long the program ran, from its start to its end (0 when it was not started).
  std::chrono::milliseconds ran{0};
};

/// How to run.
struct RunOptions {
  /// Host path the child runs in ("" = current). Relative path words of the command are
  /// taken against it too.
  std::string workingDirectory;
  /// Host path that program names with a directory part are taken against ("" = current).
  std::string startDirectory;
  unsigned timeLimitSeconds = 600;  ///< 0 = no limit; over it the process group is killed
  /// 0 = none; bytes the child may add under workingDirectory (sizes of all entries, links
  /// not followed) before its process group is killed. A child that ended over the limit
  /// between two looks counts as stopped all the same (limitExceeded, exit status 255).
  uint64_t writeLimitBytes = 0;
  /// 0 = none; entries (files, folders, links) the child may add under workingDirectory
  /// before its process group is killed, counted and judged as writeLimitBytes.
  uint64_t writeLimitFiles = 0;
  /// 0 = none; bytes of free space to keep on workingDirectory's file system: below it
  /// the process group is killed.
  uint64_t freeSpaceMargin = 0;
  /// Called with a lower-case line for the activity log:
  ///   "timed out  " + program + " after " + seconds + " s"
  ///   "stopped    " + program + ": more than " + Kb + " Kb"
  ///   "stopped    " + program + ": more than " + count + " files"
  ///   "stopped    " + program + ": disk space low"
  ///   "not run    " + program + ": " + reason   (a command that could not be made)
  std::function<void(const std::string&)> logLine;
  /// Where the programs found are kept and looked up first (nullptr: every run searches).
  ProgramsFound* programsFound = nullptr;
  /// When set, what the child writes to its standard output and error goes, as one stream
  /// in the order written, to this function once the child has ended (at most
  /// kProgramOutputLimit bytes; a line after them tells how much more was left out),
  /// instead of to this program's own, so that the caller shows it in a form of its own.
  /// A redirection of the command's own still takes the child's standard output.
  std::function<void(std::string_view)> output;
};

/// The most of a child's output that RunOptions::output is given.
inline constexpr std::size_t kProgramOutputLimit = 1 << 20;

/// Runs a program directly: the program is the word before the first blank of the
/// command's own text; the other words are its arguments. Path words are mapped to host
/// paths (see command_interp.h); "<", ">", "*" are plain characters here. Standard input
/// is the null device. A program word holding outside text is never run (start error 2).
RunResult RunDirect(const CommandLine& command, const RunOptions& options);

/// Runs a command through the built-in interpreter: words as RunDirect, plus "<file",
/// ">file", ">>file" (the operator in the command's own text, unquoted; the file in the
/// same word or the next), "nul" (any case) for the null device, DOS wildcards in words
/// of the command's own text expanded into sorted regular files. A redirection file that
/// cannot be opened is a start error (its errno mapped).
RunResult RunInterpreted(const CommandLine& command, const RunOptions& options);

/// What a run whose standard output was kept gave.
struct CapturedRun {
  RunResult result;
  std::string output;      ///< what the child wrote to its standard output, at most the limit
  bool outputCut = false;  ///< it wrote more than the limit; the rest was read and dropped
};

/// Runs a program as RunDirect does, but what it writes to its standard output is kept
/// instead of shown: up to `outputLimit` bytes, the rest read and dropped, so that the
/// child never blocks on a full pipe and no output can fill the memory. Its standard error
/// goes to options.output once it has ended (as RunDirect hands on output), or stays this
/// program's when there is no output function. A start that fails gives no output.
CapturedRun RunDirectCaptured(const CommandLine& command, const RunOptions& options, std::size_t outputLimit);

/// A program run directly, as RunDirect runs it, while the caller goes on with other work:
/// a thread of its own (every signal blocked, so signals reach the caller's threads) starts
/// the child and watches it under the time limit and the write guard. What the child
/// writes to its standard output and error is kept aside, and its log lines are held, until
/// the caller puts them out: the run may come before what the caller shows and logs ahead
/// of it, and still show and log in its own place. A signal or exit() that ends the
/// program kills its process group as it kills a child run by RunDirect (signals.h), also
/// while both run.
class BackgroundRun {
 public:
  BackgroundRun();
  /// Drop.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  /// Starts `command` under `options` (the program is looked up, through
  /// options.programsFound, on the calling thread). False when nothing was started: the
  /// command could not be made, the program not found, no room for its output or no thread;
  /// RunDirect then gives the same failure, with its log line, in its own place. A run
  /// started before is dropped first.
  bool Start(const CommandLine& command, const RunOptions& options);
  /// True from a successful Start until PutOut or Drop.
  bool Started() const { return job_ != nullptr; }
  /// Waits for the end; the result as RunDirect gives it ({} when nothing was started).
  RunResult Wait();
  /// Waits for the end, writes what the child wrote to this program's standard output and
  /// then its standard error (or hands it to the output function of Start's options, when
  /// they have one), and hands the held lines to the logLine of Start's options.
  void PutOut();
  /// Kills the child's process group if it still runs, waits for the thread, and forgets the
  /// output and the lines.
  void Drop();

 private:
  struct Job;
  std::unique_ptr<Job> job_;
  bool waited_ = false;
};

/// Bytes of argument words (each counted with its ending 0 and its pointer) that a program
/// started now may be given beside this process's environment: the system's argument
/// limit less the environment and a margin. Never less than 4096.
std::size_t ArgumentRoom();

}  // namespace common
