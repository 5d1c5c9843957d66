#include "quarvel/tools/hand_check.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "common/platform/console.h"
#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/flow.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/check_uploads.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

constexpr std::string_view kCallerOfTheCheck = "(quarvel --test)";
constexpr std::string_view kUpdateFileName = "ZUP.UPD";

// The console of the private call: it keeps the lines the walk shows, to be shown, told as
// the installation's, only when the check cannot be made.
class KeptConsole : public common::Console {
 public:
  bool IsTerminal() const override { return false; }
  int Width() const override { return 80; }
  void ClearScreen() override {}
  void WriteLine(std::string_view text) override {
    pending_ += text;
    lines_.push_back(std::move(pending_));
    pending_.clear();
  }
  void Write(std::string_view text) override { pending_ += text; }
  void WriteInRow(int, std::string_view, common::ConsoleColour) override {}
  void HighlightCells(int, int, common::ConsoleColour) override {}
  void ClearRow() override {
    if (!pending_.empty()) WriteLine("");
  }
  void HideCursor() override {}
  void ShowCursor() override {}
  void NoticeOnTerminal(std::string_view) override {}
  void Bell() override {}
  void WriteProgramText(std::string_view text) override {
    for (char c : common::ProgramTextAsShown(text, false)) {
      if (c == '\n') WriteLine("");
      else pending_ += c;
    }
  }
  std::vector<std::string> Lines() {
    if (!pending_.empty()) WriteLine("");
    return lines_;
  }

 private:
  std::vector<std::string> lines_;
  std::string pending_;
};

// The private host of the check, in a temporary folder that goes with the object.
class PrivateHost {
 public:
  PrivateHost() : root_(common::MakeTemporaryFolder("quarvel-hand-check-")) {
    if (root_.empty()) return;
    for (const char* folder : {"/GT", "/GT/UPLOAD", "/FILES", "/VIRUS", "/PROG"}) {
      if (!common::MakeDirectory(root_ + folder).ok()) ok_ = false;
    }
  }
  ~PrivateHost() {
    if (root_.empty()) return;
    common::EmptyFolder(root_);
    common::RemoveDirectory(root_);
  }
  PrivateHost(const PrivateHost&) = delete;
  PrivateHost& operator=(const PrivateHost&) = delete;

  bool ok() const { return !root_.empty() && ok_; }
  std::string Folder(std::string_view name) const { return root_ + "/" + std::string(name) + "/"; }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  bool ok_ = true;
};

// The private folders' path texts, each told as the installation's own.
class Telling {
 public:
  /// `from` (a folder's text, ended by "/") told as `to`, with and without their last
  /// separator, and in upper case as the run's upper-cased texts hold it.
  void Add(const std::string& from, const std::string& to) {
    const auto withoutSeparator = [](std::string text) {
      if (common::EndsWithSeparator(text)) text.pop_back();
      return text;
    };
    for (const std::string& f : {from, withoutSeparator(from)}) {
      const std::string t = f.size() == from.size() ? to : withoutSeparator(to);
      pairs_.push_back({f, t});
      pairs_.push_back({common::UpperCase(f), t});
    }
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }
  std::string Tell(std::string text) const {
    for (const auto& [from, to] : pairs_) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The name in `folder` (a host path) that equals `name` ignoring case, "" when none.
std::string NameIgnoringCase(const std::string& folder, std::string_view name) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(folder, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if (entry.type == common::EntryType::Regular && common::EqualsIgnoringAsciiCase(entry.name, name)) return entry.name;
  }
  return "";
}

// The name of the regular file in `folder` (a host path) that is the file `identity`, "" when
// none is.
std::string NameWithIdentity(const std::string& folder, const common::FileIdentity& identity) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(folder, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    common::FileIdentity other;
    if (entry.type == common::EntryType::Regular && common::IdentityOf(common::JoinHost(folder, entry.name), other).ok() &&
        other == identity)
      return entry.name;
  }
  return "";
}

// What a call does with a file, told by where it lies in the private host: `lies` gives the
// name it lies under in a folder ("" when it is not there). "" when it lies in none of the
// upload directory, the virus directory, the file area and the problem folders.
std::string VerdictWhere(const PrivateHost& host, const Telling& telling, bool moveUploads,
                         const std::function<std::string(const std::string& folder)>& lies) {
  if (!lies(host.Folder("GT/UPLOAD")).empty())
    return moveUploads ? "leaves it in the upload directory" : "leaves it in the upload directory (MoveUploads is off)";
  if (!lies(host.Folder("VIRUS")).empty()) return "moves it into the virus directory " + telling.Tell(host.Folder("VIRUS"));
  if (const std::string found = lies(host.Folder("FILES")); !found.empty())
    return "moves it into the file area " + telling.Tell(host.Folder("FILES")) + " as " + found;
  for (std::string_view sub : kProblemDirectories) {
    const std::string folder = host.Folder("FILES") + std::string(sub) + "/";
    if (!lies(folder).empty()) return "moves it into " + telling.Tell(folder);
  }
  return "";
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

  // The files as they are, each by a name of its own.
  struct Named {
    std::string text, host;
    common::DirEntry entry;
    common::FileIdentity copy;  // of its copy in the private upload directory
  };
  std::vector<Named> named;
  // Every name as the console shows it: a control character of it (a line feed) cannot
  // forge a line of the summary.
  for (const std::string& file : files) {
    Named n{ShownName(file), common::ToHostPath(FullPathText(state, file)), {}, {}};
    if (!common::LookAtEntry(n.host, n.entry).ok() || n.entry.type != common::EntryType::Regular)
      return refuse(n.text + " is not a file");
    for (const Named& other : named) {
      if (other.entry.name == n.entry.name) return refuse(n.text + " and " + other.text + " have one name");
    }
    named.push_back(std::move(n));
  }

  PrivateHost host;
  if (!host.ok()) return refuse("no private folder could be made for the check among the temporary files");
  Telling telling;
  telling.Add(host.Folder("FILES"), state.config.DestinationDirectory.str());
  telling.Add(host.Folder("VIRUS"), state.config.VirusDirectory.str());
  telling.Add(host.Folder("PROG"), state.ProgramDirectory.str());
  telling.Add(host.Folder("GT/UPLOAD"), "");
  telling.Add(host.Folder("GT"), "(work root)/");

  // The installation's own files a walk reads, as copies.
  const std::string base = state.ProgramBaseName.str();
  for (const std::string& name : {base + state.config.SignatureExtension.str(), std::string(kUpdateFileName),
                                  std::string(kPdListName)}) {
    const std::string from = state.ProgramDirectory.str() + name;
    if (common::FileExists(from) && !common::CopyFile(from, host.Folder("PROG") + name, false).ok())
      return refuse(from + " could not be copied for the check");
  }
  for (Named& n : named) {
    // By the name as it stands: "game.zip" beside "GAME.ZIP" is a file of its own, as in an
    // upload directory.
    const std::string copy = common::JoinHost(host.Folder("GT/UPLOAD"), n.entry.name);
    if (!common::CopyFile(n.host, copy, false).ok()) return refuse(n.text + " could not be copied for the check");
    common::SetFileTime(copy, n.entry.dosTime);
    common::IdentityOf(copy, n.copy);
  }

  // The private call: the installation's settings, the private folders.
  std::string message;
  if (!SetProgramLocation(state, host.Folder("PROG") + base, message) ||
      !SetHostDirectory(state, host.Folder("GT"), message))
    return refuse(message);
  state.UploadDirectory = host.Folder("GT/UPLOAD");
  if (!state.config.DestinationDirectory.empty()) state.config.DestinationDirectory = host.Folder("FILES");
  if (!state.config.VirusDirectory.empty()) state.config.VirusDirectory = host.Folder("VIRUS");
  state.CallerFullName = kCallerOfTheCheck;
  state.CallerFirstName = kCallerOfTheCheck;
  state.LogTitle = common::PadRight("LOG of", 11) + std::string(kCallerOfTheCheck);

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
    return stop.ExitCode();
  }

  // What the walk logged, after the log's header box: its run header and every line.
  common::TextFileReader log;
  bool inRun = false;
  if (log.Open(state.ActivityLogFile).ok()) {
    while (!log.Eof()) {
      const std::string line = log.ReadLine();
      inRun = inRun || common::Contains(line, state.LogTitle.str());
      if (inRun) console.WriteLine(telling.Tell(line));
    }
  }
  console.WriteLine("");

  // Where each file lies now in the private host: where a call would put it. First the file
  // itself, where a move took it (a rename keeps it), so that two names that differ only in
  // case each find their own; then by its name (ignoring case, one name being one file, but
  // for the upload directory), for a file the repack command wrote anew.
  const bool moves = state.config.MoveUploads;
  for (const Named& n : named) {
    const std::string& name = n.entry.name;
    std::string verdict = VerdictWhere(host, telling, moves, [&](const std::string& folder) {
      return NameWithIdentity(folder, n.copy);
    });
    if (verdict.empty()) {
      verdict = VerdictWhere(host, telling, moves, [&](const std::string& folder) {
        if (folder != host.Folder("GT/UPLOAD")) return NameIgnoringCase(folder, name);
        return common::FileExists(common::JoinHost(folder, name)) ? name : std::string();
      });
    }
    const std::string repacked = name.substr(0, name.find('.')) + "." + state.config.RepackType.str();
    if (verdict.empty()) {
      const std::string found = NameIgnoringCase(host.Folder("FILES"), repacked);
      verdict = found.empty() ? "erases it"
                              : "repacks it into the file area " + telling.Tell(host.Folder("FILES")) + " as " + found;
    }
    console.WriteLine(n.text + ": a call " + verdict);
  }
  console.WriteLine("quarvel --test: nothing was moved, erased, billed, lettered or logged; exit code as a call's: " +
                    common::Decimal(RunExitCode(state)));
  return RunExitCode(state);
}

}  // namespace quarvel
