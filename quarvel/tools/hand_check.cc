#include "quarvel/tools/hand_check.h"

#include <utility>

#include "common/platform/console.h"
#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/flow.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/tools/hand_check_verdict.h"
#include "quarvel/tools/kept_console.h"
#include "quarvel/tools/private_host.h"
#include "quarvel/tools/telling.h"
#include "quarvel/upload/check_uploads.h"
#include "quarvel/upload/signatures.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

constexpr std::string_view kCallerOfTheCheck = "(quarvel --test)";

// A file named to be checked.
struct NamedFile {
  std::string text;           // as the console shows it
  std::string host;           // its host path
  common::DirEntry entry;     // as it is
  common::FileIdentity copy;  // of its copy in the private upload directory
};

// Each step below returns why the check cannot be made, "" when it goes on.

// The files as they are, each by a name of its own. Every name as the console shows it: a
// control character of it (a line feed) cannot forge a line of the summary.
std::string NameFiles(const RunState& state, const std::vector<std::string>& files, std::vector<NamedFile>& named) {
  for (const std::string& file : files) {
    NamedFile n{ShownName(file), common::ToHostPath(FullPathText(state, file)), {}, {}};
    if (!common::LookAtEntry(n.host, n.entry).ok() || n.entry.type != common::EntryType::Regular)
      return n.text + " is not a file";
    for (const NamedFile& other : named) {
      if (other.entry.name == n.entry.name) return n.text + " and " + other.text + " have one name";
    }
    named.push_back(std::move(n));
  }
  return "";
}

// The private folders told as the installation's, before the state is pointed at them.
Telling TellingOf(const PrivateHost& host, const RunState& state) {
  Telling telling;
  telling.Add(host.Folder("FILES"), state.config.DestinationDirectory.str());
  telling.Add(host.Folder("VIRUS"), state.config.VirusDirectory.str());
  telling.Add(host.Folder("PROG"), state.ProgramDirectory.str());
  telling.Add(host.Folder("GT/UPLOAD"), "");
  telling.Add(host.Folder("GT"), "(work root)/");
  return telling;
}

// The installation's own files a walk reads, as copies in the private program directory,
// and the files named, as copies in the private upload directory.
std::string CopyIntoPrivateHost(const RunState& state, const PrivateHost& host, std::vector<NamedFile>& named) {
  const std::string base = state.ProgramBaseName.str();
  for (const std::string& name : {base + state.config.SignatureExtension.str(), std::string(kSignatureUpdateName),
                                  std::string(kPdListName)}) {
    const std::string from = state.ProgramDirectory.str() + name;
    if (common::FileExists(from) && !common::CopyFile(from, host.Folder("PROG") + name, false).ok())
      return from + " could not be copied for the check";
  }
  for (NamedFile& n : named) {
    // By the name as it stands: "game.zip" beside "GAME.ZIP" is a file of its own, as in an
    // upload directory.
    const std::string copy = common::JoinHost(host.Folder("GT/UPLOAD"), n.entry.name);
    if (!common::CopyFile(n.host, copy, false).ok()) return n.text + " could not be copied for the check";
    common::SetFileTime(copy, n.entry.dosTime);
    common::IdentityOf(copy, n.copy);
  }
  return "";
}

// The private call: the installation's settings, the private folders, a caller of its own.
std::string PointAtPrivateHost(RunState& state, const PrivateHost& host) {
  std::string message;
  if (!SetProgramLocation(state, host.Folder("PROG") + state.ProgramBaseName.str(), message) ||
      !SetHostDirectory(state, host.Folder("GT"), message))
    return message;
  state.UploadDirectory = host.Folder("GT/UPLOAD");
  if (!state.config.DestinationDirectory.empty()) state.config.DestinationDirectory = host.Folder("FILES");
  if (!state.config.VirusDirectory.empty()) state.config.VirusDirectory = host.Folder("VIRUS");
  state.CallerFullName = kCallerOfTheCheck;
  state.CallerFirstName = kCallerOfTheCheck;
  state.LogTitle = common::PadRight("LOG of", 11) + std::string(kCallerOfTheCheck);
  return "";
}

// The call's own walk over the private upload directory, its console kept. On a stop, what
// it showed is shown, told as the installation's.
Stop WalkPrivateHost(RunState& state, const Telling& telling) {
  common::Console& console = *state.console;
  KeptConsole kept;
  state.console = &kept;
  Stop stop;
  {
    WorkRoot workRoot(state);
    stop = CheckUploads(state);
  }
  state.console = &console;
  if (stop) {
    for (const std::string& line : kept.Lines()) console.WriteLine(telling.Tell(line));
  }
  return stop;
}

// What the walk logged, after the log's header box: its run header and every line.
void ShowWhatTheWalkLogged(const RunState& state, const Telling& telling) {
  common::TextFileReader log;
  bool inRun = false;
  if (log.Open(state.ActivityLogFile).ok()) {
    while (!log.Eof()) {
      const std::string line = log.ReadLine();
      inRun = inRun || common::Contains(line, state.LogTitle.str());
      if (inRun) state.console->WriteLine(telling.Tell(line));
    }
  }
  state.console->WriteLine("");
}

}  // namespace

int RunHandCheck(RunState& state, std::string_view argv0, const std::vector<std::string>& files) {
  common::Console& console = *state.console;
  auto refuse = [&](const std::string& why) {
    console.WriteLine("quarvel --test: " + why);
    return kFatalExitCode;
  };
  if (files.empty()) return refuse("name the files to check: quarvel --test FILE...");
  if (Stop stop = StartUp(state, argv0, {})) return stop.ExitCode();
  std::vector<NamedFile> named;
  if (std::string why = NameFiles(state, files, named); !why.empty()) return refuse(why);

  PrivateHost host;
  if (!host.ok()) return refuse("no private folder could be made for the check among the temporary files");
  const Telling telling = TellingOf(host, state);
  if (std::string why = CopyIntoPrivateHost(state, host, named); !why.empty()) return refuse(why);
  if (std::string why = PointAtPrivateHost(state, host); !why.empty()) return refuse(why);
  if (Stop stop = WalkPrivateHost(state, telling)) return stop.ExitCode();
  ShowWhatTheWalkLogged(state, telling);

  // Where each file lies now in the private host: where a call would put it.
  for (const NamedFile& n : named) {
    console.WriteLine(n.text + ": a call " +
                      WhereACallPutsIt(host, telling, state.config.MoveUploads, state.config.RepackType.str(),
                                       n.entry.name, n.copy));
  }
  console.WriteLine("quarvel --test: nothing was moved, erased, billed, lettered or logged; exit code as a call's: " +
                    common::Decimal(RunExitCode(state)));
  return RunExitCode(state);
}

}  // namespace quarvel
