#include "quarvel/flow.h"

#include <algorithm>
#include <cstdio>

#include "common/hostuser/user_file.h"
#include "common/platform/console.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/system_info.h"
#include "common/text/picture.h"
#include "common/text/text.h"
#include "common/time/dates.h"
#include "quarvel/install/install.h"
#include "quarvel/report/letters.h"
#include "quarvel/state/activity_log.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/run_lock.h"
#include "quarvel/state/safe_folders.h"
#include "quarvel/upload/check_uploads.h"

namespace quarvel {

namespace {

constexpr std::size_t kCallerNameLimit = 35;

std::string FirstParameter(const RunState& state) { return state.Arguments.empty() ? "" : state.Arguments[0]; }

// Our own start-up errors and waits go to standard error, like any command-line tool's.
void SayOnStandardError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

Stop StopAtStartUp(const std::string& message) {
  SayOnStandardError(message);
  return Stop::EndRun(kFatalExitCode);
}

// Where the program lives and its configuration file: read before anything else. The
// installed program started from its folder of programs, where no configuration lies,
// stops at once and touches nothing there.
Stop FindProgramAndConfiguration(RunState& state, std::string_view argv0) {
  std::string message;
  if (!SetProgramLocation(state, common::ProgramPath(argv0), message)) return StopAtStartUp(message);
  ConfigurationLoad load = LoadConfiguration(ConfigurationPath(state), state.config);
  if (load.status == ConfigurationLoad::Status::Invalid) return StopAtStartUp(load.message);
  if (load.status == ConfigurationLoad::Status::Missing && IsFolderOfPrograms(state.ProgramDirectory)) {
    return StopAtStartUp(state.ProgramBaseName.str() + ": " + state.ProgramDirectory.str() +
                         " is a folder of programs, not an installation (it holds no " +
                         common::FileNamePart(ConfigurationPath(state)) +
                         "). Make an installation folder with \"quarvel-setup FOLDER\" and start FOLDER/" +
                         state.ProgramBaseName.str() + " (see quarvel-setup(1)).");
  }
  return {};
}

// The screen cleared, then the status line and the banner.
void ShowStart(RunState& state) {
  common::Console& console = *state.console;
  console.ClearScreen();
  state.StatusLine = MakeStatusLine(state, common::MemoryAvailable(), common::HeapFree());
  const std::string title = state.config.ProgramName + " for GT PN Sysops only";
  console.WriteLine(ShowBanner(state, title, state.StatusLine + " Version " + state.config.ProgramVersion));
  if (!console.IsTerminal() && !common::StandardOutputIsNull())
    console.NoticeOnTerminal(state.ProgramBaseName + "'s output redirected as requested");
}

// The upload directory: from GT.CNF, or from the sysop for "/O"; `source` says which.
Stop FindUploadDirectory(RunState& state, std::string& source) {
  HostConfigurationRead host = ReadHostConfiguration(state);
  source = "the TP= line of " + state.HostDirectory.str() + "GT.CNF";
  switch (host.status) {
    case HostConfigurationRead::Status::Read:
      return {};
    case HostConfigurationRead::Status::OptionO:
      source = "the answer to /O";
      return RunOptionO(state);
    case HostConfigurationRead::Status::CannotOpen:
    case HostConfigurationRead::Status::NoTpLine:
    case HostConfigurationRead::Status::TpLineTooLong:
      state.console->WriteLine(host.message);
      return Stop::EndRun(kFatalExitCode);
  }
  return {};
}

// A folder the run refuses, said on the console.
Stop StopRefused(RunState& state, const std::string& refused) {
  state.console->WriteLine(refused);
  return Stop::EndRun(kFatalExitCode);
}

// The host directory, the upload directory and the folders uploads are moved to, each
// accepted before anything is made or cleaned in them.
Stop AcceptFolders(RunState& state) {
  const std::string gtpath = common::GetEnvironment("GTPATH");
  if (std::string refused = CheckGtpath(gtpath); !refused.empty()) return StopRefused(state, refused);
  std::string message;
  if (!SetHostDirectory(state, gtpath, message)) return StopAtStartUp(message);
  std::string source;
  if (Stop stop = FindUploadDirectory(state, source)) return stop;
  // The installation mode, where the file area and the virus folder are set, needs only the
  // upload directory.
  std::string refused = CheckUploadDirectory(state, source);
  if (refused.empty() && !WantsInstallation(state)) refused = CheckUploadTargets(state, ConfigurationPath(state));
  if (refused.empty() && !WantsInstallation(state)) refused = CheckUploadDirectoryApart(state, source);
  if (!refused.empty()) return StopRefused(state, refused);
  return {};
}

// The end-of-run line in the log and on the screen.
// The exit code is RunExitCode: with the problems of earlier calls' uploads checked again.
void ShowEndOfRun(RunState& state) {
  const uint8_t exitCode = RunExitCode(state);
  const std::string outcome = common::Decimal(exitCode);
  if (state.config.VerboseLog || exitCode != 0)
    LogActivity(state, "end of run Ver. " + state.config.ProgramVersion + " e/level " +
                           common::TrimBlanks(common::FormatPicture(exitCode, "###")));
  state.console->WriteLine(state.config.ProgramName.str() + state.config.ProgramVersion.str() +
                           "finished, errorlevel " + outcome);
}

// From the accepted folders on: the host's run lock, the work root, then the installation
// mode or the normal run (the last caller, the uploads, the letters). The work root goes
// when this returns, on a stop as at the end, with the host's lock still held.
Stop RunOnHost(RunState& state) {
  if (Stop stop = AcceptFolders(state)) return stop;
  // One run at a time over this host, from whichever installation: other nodes' runs may
  // share its work root, uploads, lists and user file.
  common::FileLock hostLock;
  RunLockWait wait = TakeRunLock(hostLock, HostRunLockPath(state), state.config.RunWaitLimit, SayOnStandardError);
  if (wait.status != RunLockWait::Status::Taken) return StopAtStartUp(wait.message);
  WorkRoot workRoot(state);
  // Letters and the control file a run killed in the middle of a rewrite left half-made.
  common::RemoveStaleTemporaries(state.ProgramDirectory.str());

  if (WantsInstallation(state)) {
    // Entered by the run itself (FirstRun), it gives up when nobody answers, so that the
    // batch file of an unattended call goes on.
    const bool asked = AskedForInstallation(state);
    return RunInstallation(state, !asked, asked ? 0 : state.config.InstallWaitLimit);
  }
  if (Stop stop = ReadLastCaller(state)) {
    workRoot.Keep();  // a missing user file ends the run at once
    return stop;
  }
  if (Stop stop = CheckUploads(state)) return stop;
  WriteLetters(state);
  ShowEndOfRun(state);
  return {};
}

// The whole run up to its exit code; a stop ends it early.
Stop Run(RunState& state, std::string_view argv0, const std::vector<std::string>& args) {
  if (Stop stop = StartUp(state, argv0, args)) return stop;
  // One run at a time over this installation: nothing is touched before the lock is held,
  // and it is held to the end of the run.
  common::FileLock runLock;
  RunLockWait wait = TakeRunLock(runLock, RunLockPath(state), state.config.RunWaitLimit, SayOnStandardError);
  if (wait.status != RunLockWait::Status::Taken) return StopAtStartUp(wait.message);
  ShowStart(state);
  return RunOnHost(state);
}

}  // namespace

Stop StartUp(RunState& state, std::string_view argv0, const std::vector<std::string>& args) {
  // A write past a file-size limit ("ulimit -f") fails like a full disk and the run goes on.
  common::FailWritesPastFileSizeLimit();
  state.Arguments = args;
  state.IdentTextA = kIdentTextA;
  state.IdentTextB = kIdentTextB;
  state.StartDirectory = common::CurrentDirectory();
  if (Stop stop = FindProgramAndConfiguration(state, argv0)) return stop;
  state.country = common::CountryFromLocale();
  state.RunDateText = TodayText(state);
  return {};
}

bool IsFolderOfPrograms(const std::string& directory) {
  std::string name = directory;
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  name = common::FileNamePart(name);
  if (name == "bin" || name == "sbin") return true;
  const std::string path = common::GetEnvironment("PATH");
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find(':', start), path.size());
    const std::string entry = path.substr(start, end - start);
    if (entry.starts_with("/") && common::SameEntry(entry, common::ToHostPath(directory))) return true;
    start = end + 1;
  }
  return false;
}

bool AskedForInstallation(const RunState& state) { return common::UpperCase(FirstParameter(state)) == "/INSTALL"; }

bool WantsInstallation(const RunState& state) { return state.config.FirstRun || AskedForInstallation(state); }

std::string MakeStatusLine(const RunState& state, uint64_t memoryBytes, uint64_t heapFreeBytes) {
  if (WantsInstallation(state)) return "Searching for defaults";
  // In megabytes: the thousands of bytes of a DOS machine overflow the pictures on any
  // machine of today.
  return "DOS/Work memory " + common::FormatPicture(static_cast<double>(memoryBytes) / 1e6, "###,###") +
         common::FormatPicture(static_cast<double>(heapFreeBytes) / 1e6, "/###,### MB");
}

std::string ChooseUserFile(const RunState& state) {
  const std::string first = common::UpperCase(FirstParameter(state));
  if (!common::Contains(first, "/U")) return state.HostDirectory.str() + state.config.UserFileName.str();
  const std::string second = state.Arguments.size() > 1 ? common::UpperCase(state.Arguments[1]) : "";
  const std::string joined = first + second;
  return common::Trim(joined.size() > 2 ? std::string_view(joined).substr(2) : std::string_view());
}

Stop ReadLastCaller(RunState& state) {
  common::RemoveFile(state.CallerLogFile);
  state.config.UserFileName = ChooseUserFile(state);
  const std::string path = state.config.UserFileName;

  std::string firstLine;
  if (!common::ReadCallerFileLine(path, firstLine).ok()) {
    state.console->WriteLine("ERROR: User File " + path + " not found");
    return Stop::EndRun(kNoUserFileExitCode);
  }
  const std::string name = common::ParseCallerLine(firstLine);
  state.LogTitle = common::PadRight("LOG of", 11) + name;
  state.CallerFullName = common::Cut(name, kCallerNameLimit);
  state.console->WriteLine("");
  state.console->WriteLine("last user was " + state.CallerFullName);
  state.console->WriteLine("");
  const std::string full = state.CallerFullName;
  state.CallerFirstName = common::Cut(full.substr(0, full.find(' ')), kCallerNameLimit);
  return {};
}

int RunQuarvel(RunState& state, std::string_view argv0, const std::vector<std::string>& args) {
  const Stop stop = Run(state, argv0, args);
  if (!stop) return RunExitCode(state);
  if (state.console != nullptr) state.console->ShowCursor();
  return stop.ExitCode();
}

}  // namespace quarvel
