// The process runner: a run's steps in order (process.h). Program lookup, the child's start,
// the waits and the write guard are parts of their own (program_lookup-posix.cc,
// child_start-posix.cc, child_wait-posix.cc, write_guard-posix.cc).
#include "common/platform/process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/command_interp.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/internal/child_start.h"
#include "common/platform/internal/child_wait.h"
#include "common/platform/internal/descriptor.h"
#include "common/platform/internal/locate_program.h"
#include "common/platform/internal/quiet_thread.h"
#include "common/platform/internal/write_guard.h"
#include "common/text/text.h"

namespace common {

namespace {

void Log(const RunOptions& options, const std::string& line) {
  if (options.logLine) options.logLine(line);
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
  if (int error = LocateProgram(programText, options.startDirectory, options.programsFound, launch.path)) {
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
  const WriteGuard guard(options);
  std::optional<ChildGroup> child;
  if (int error = StartLaunch(launch, watch, child)) {
    result.startError = DosErrorOf(error);
    return result;
  }
  const pid_t pid = child->pid();

  auto stop = [&](const std::string& reason) {
    result.limitExceeded = true;
    result.spaceLow = reason == kSpaceLowReason;
    Log(options, "stopped    " + programText + ": " + reason);
  };
  const Clock::time_point started = Clock::now();
  const bool limited = options.timeLimitSeconds > 0;
  const bool guarded = guard.Active();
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
        child->KillGroup();
        result.timedOut = true;
        Log(options, "timed out  " + programText + " after " + Decimal(options.timeLimitSeconds) + " s");
        break;
      }
      if (guarded && now >= nextGuard) {
        std::string reason = guard.Reason();
        if (!reason.empty()) {
          child->KillGroup();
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
  child->KillGroup();
  int status = child->Release();
  if (reader != nullptr) reader->Drain();
  if (second != nullptr) second->Drain();
  // The guard looks only every kGuardPeriod, so a fast writer can pass the limit and end
  // between two looks: once the child is gone, one more look decides.
  if (guarded && !result.timedOut && !result.limitExceeded) {
    std::string reason = guard.Reason();
    if (!reason.empty()) stop(reason);
  }
  result.exitStatus = (result.timedOut || result.limitExceeded || status < 0) ? 255 : ExitByteOf(status);
  result.ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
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
  RunResult result;
  QuietThread thread;  // last: it goes first, and its end comes before the rest goes

  static void Main(void* self) {
    Job& job = *static_cast<Job*>(self);
    job.result =
        Execute(job.launch, job.programText, job.options, &job.watch, job.options.output ? &job.reader : nullptr);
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
  if (!job->thread.Start(Job::Main, job.get())) return false;
  job_ = std::move(job);
  return true;
}

RunResult BackgroundRun::Wait() {
  if (job_ == nullptr) return {};
  if (!waited_) {
    job_->thread.Join();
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
    job_->thread.Join();
  }
  job_.reset();
  waited_ = false;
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
