#include "quarvel/flow.h"

#include <cstdio>

#include "common/hostuser/user_file.h"
#include "common/platform/console.h"
#include "common/platform/disk.h"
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
#include "quarvel/upload/moves.h"
#include "quarvel/upload/uploads.h"

namespace quarvel {

namespace {

constexpr std::size_t kCallerNameLimit = 35;
constexpr int kFatalExit = 255;

std::string FirstParameter(const RunState& state) { return state.Arguments.empty() ? "" : state.Arguments[0]; }

// Our own start-up errors go to standard error, like any command-line tool's.
[[noreturn]] void StopAtStartUp(RunState& state, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  FatalStop(state, kFatalExit, false);
}

}  // namespace

bool WantsInstallation(const RunState& state) {
  return state.config.FirstRun || common::UpperCase(FirstParameter(state)) == "/INSTALL";
}

std::string MakeStatusLine(const RunState& state, uint64_t memoryBytes, uint64_t heapFreeBytes) {
  if (WantsInstallation(state)) return "Searching for defaults";
  return "DOS/Work memory " + common::FormatPicture(static_cast<double>(memoryBytes) / 1000.0, "###,###") +
         common::FormatPicture(static_cast<double>(heapFreeBytes) / 1000.0, "/###,### bytes");
}

std::string ChooseUserFile(const RunState& state) {
  const std::string first = common::UpperCase(FirstParameter(state));
  if (!common::Contains(first, "/U")) return state.HostDirectory.str() + state.config.UserFileName.str();
  const std::string second = state.Arguments.size() > 1 ? common::UpperCase(state.Arguments[1]) : "";
  const std::string joined = first + second;
  return common::Trim(joined.size() > 2 ? std::string_view(joined).substr(2) : std::string_view());
}

void ReadLastCaller(RunState& state) {
  common::RemoveFile(state.CallerLogFile);
  state.config.UserFileName = ChooseUserFile(state);
  const std::string path = state.config.UserFileName;

  std::string firstLine;
  if (!common::ReadCallerFileLine(path, firstLine).ok()) {
    state.console->WriteLine("ERROR: User File " + path + " not found");
    FatalStop(state, 0, false);
  }
  const std::string name = common::ParseCallerLine(firstLine);
  state.LogTitle = common::PadRight("LOG of", 11) + name;
  state.CallerFullName = common::Cut(name, kCallerNameLimit);
  state.console->WriteLine("");
  state.console->WriteLine("last user was " + state.CallerFullName);
  state.console->WriteLine("");
  const std::string full = state.CallerFullName;
  state.CallerFirstName = common::Cut(full.substr(0, full.find(' ')), kCallerNameLimit);
}

int RunQuarvel(RunState& state, std::string_view argv0, const std::vector<std::string>& args) {
  // A write past a file-size limit ("ulimit -f") fails like a full disk and the run goes on.
  common::FailWritesPastFileSizeLimit();
  state.Arguments = args;
  state.IdentTextA = kIdentTextA;
  state.IdentTextB = kIdentTextB;
  state.StartDirectory = common::CurrentDirectory();

  // Before anything else: where the program lives, and its configuration file.
  std::string message;
  if (!SetProgramLocation(state, common::ProgramPath(argv0), message)) StopAtStartUp(state, message);
  ConfigurationLoad load = LoadConfiguration(ConfigurationPath(state), state.config);
  if (load.status == ConfigurationLoad::Status::Invalid) StopAtStartUp(state, load.message);

  // One run at a time over this installation: nothing is touched before the lock is held,
  // and it is held to the end of the process.
  common::FileLock runLock;
  RunLockWait wait = TakeRunLock(runLock, RunLockPath(state), state.config.RunWaitLimit,
                                 [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (wait.status != RunLockWait::Status::Taken) StopAtStartUp(state, wait.message);

  state.country = common::CountryFromLocale();
  state.RunDateText = TodayText(state);

  // 1 to 3: the screen, the status line and the banner.
  common::Console& console = *state.console;
  console.ClearScreen();
  state.StatusLine = MakeStatusLine(state, common::MemoryAvailable(), common::HeapFree());
  const std::string title = state.config.ProgramName + " for GT PN Sysops only";
  console.WriteLine(ShowBanner(state, title, state.StatusLine + " Version " + state.config.ProgramVersion));
  if (!console.IsTerminal() && !common::StandardOutputIsNull())
    console.NoticeOnTerminal(state.ProgramBaseName + "'s output redirected as requested");

  // 4: the start directory was taken above, before the configuration file was looked up.
  // 5: the host directory. Nothing is made or cleaned in it before the run's folders are
  // accepted and the host is this run's alone.
  const std::string gtpath = common::GetEnvironment("GTPATH");
  if (std::string refused = CheckGtpath(gtpath); !refused.empty()) {
    console.WriteLine(refused);
    FatalStop(state, kFatalExit, false);
  }
  if (!SetHostDirectory(state, gtpath, message)) StopAtStartUp(state, message);

  // 6: the upload directory.
  HostConfigurationRead host = ReadHostConfiguration(state);
  std::string source = "the TP= line of " + state.HostDirectory.str() + "GT.CNF";
  switch (host.status) {
    case HostConfigurationRead::Status::Read:
      break;
    case HostConfigurationRead::Status::OptionO:
      RunOptionO(state);
      source = "the answer to /O";
      break;
    case HostConfigurationRead::Status::CannotOpen:
    case HostConfigurationRead::Status::NoTpLine:
    case HostConfigurationRead::Status::TpLineTooLong:
      console.WriteLine(host.message);
      FatalStop(state, kFatalExit, false);
  }
  // The folders the run takes uploads from and moves them to; the installation mode, where
  // the file area and the virus folder are set, needs only the upload directory.
  std::string refused = CheckUploadDirectory(state, source);
  if (refused.empty() && !WantsInstallation(state)) refused = CheckUploadTargets(state, ConfigurationPath(state));
  if (!refused.empty()) {
    console.WriteLine(refused);
    FatalStop(state, kFatalExit, false);
  }

  // One run at a time over this host, from whichever installation: other nodes' runs may
  // share its work root, uploads, lists and user file.
  common::FileLock hostLock;
  wait = TakeRunLock(hostLock, HostRunLockPath(state), state.config.RunWaitLimit,
                     [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (wait.status != RunLockWait::Status::Taken) StopAtStartUp(state, wait.message);
  SetUpWorkRoot(state, true);
  EraseWorkRootLeftovers(state);
  // Letters and the control file a run killed in the middle of a rewrite left half-made.
  common::RemoveStaleTemporaries(state.ProgramDirectory.str());

  if (WantsInstallation(state)) {
    // 7: the installation mode, then on to the end.
    RunInstallation(state);
  } else {
    // 8 to 11: the normal run, after what a run killed in the middle of a list's rewrite
    // left in the upload directory and in the folders uploads are moved to.
    common::RemoveStaleTemporaries(state.UploadDirectory.str());
    RemoveStaleTemporariesOfTargets(state);
    ReadLastCaller(state);
    CheckUploads(state);
    // 10: file errors are results of their own calls here; nothing is left pending.
    WriteLetters(state);
    // 12: the end-of-run line.
    const std::string outcome = common::Decimal(state.RunOutcome);
    if (state.config.VerboseLog || state.RunOutcome != 0)
      LogActivity(state, "end of run Ver. " + state.config.ProgramVersion + " e/level " +
                             common::TrimBlanks(common::FormatPicture(state.RunOutcome, "###")));
    console.WriteLine(state.config.ProgramName.str() + state.config.ProgramVersion.str() + "finished, errorlevel " + outcome);
  }

  // 13 and 14.
  SetUpWorkRoot(state, false);
  return state.RunOutcome;
}

}  // namespace quarvel
