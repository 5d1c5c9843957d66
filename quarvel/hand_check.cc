/*
 * Runs the upload walk on copies of the named files inside a temporary folder tree and reports
 * where each copy ended up. StartUp first reads the installation's settings; then the directories
 * in the run state are pointed at the private tree and CheckUploads works there. Its console lines
 * are kept aside, its log is read back, and a file's fate is judged by the private folder in which
 * its name is found. Paths of the tree are turned back into the installation's before they are
 * printed. The installation's paths must be used before the state is redirected, since the
 * redirection overwrites them.
 */
#include "quarvel/hand_check.h"

#include <algorithm>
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

namespace quarvel {

namespace {

// Stands where a caller's name would be, and is also part of LogTitle, by which the run is found
// again in the log.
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
    // Text gathered by Write opens the line: Write of "A" and then WriteLine of "B" keep the one
    // line "AB".
    pending_ += text;
    lines_.push_back(std::move(pending_));
    // A moved-from string has an unspecified value, so it is cleared before the next line is
    // gathered in it.
    pending_.clear();
  }
  void Write(std::string_view text) override { pending_ += text; }
  void WriteInRow(int, std::string_view, common::ConsoleColour) override {}
  void HighlightCells(int, int, common::ConsoleColour) override {}
  // Keeps an unfinished row as a line of its own instead of dropping it.
  void ClearRow() override {
    if (!pending_.empty()) WriteLine("");
  }
  void HideCursor() override {}
  void ShowCursor() override {}
  void NoticeOnTerminal(std::string_view) override {}
  void Bell() override {}
  void WriteProgramText(std::string_view text) override {
    // The shown form is split at each line feed; what follows the last one waits in pending_ until
    // something ends the line.
    for (char c : common::ProgramTextAsShown(text, false)) {
      if (c == '\n') WriteLine("");
      else pending_ += c;
    }
  }
  // Ends an unfinished last line first, so the text of a closing Write is not missing from the
  // copy returned.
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
    // Parents stand before their subfolders, since /GT/UPLOAD needs an existing /GT. A folder that
    // cannot be made clears ok_, but root_ stays set, so the destructor still clears up a partly
    // made tree.
    for (const char* folder : {"/GT", "/GT/UPLOAD", "/FILES", "/VIRUS", "/PROG"}) {
      if (!common::MakeDirectory(root_ + folder).ok()) ok_ = false;
    }
  }
  ~PrivateHost() {
    if (root_.empty()) return;
    // Emptied first, because a directory that still has entries cannot be removed.
    common::EmptyFolder(root_);
    common::RemoveDirectory(root_);
  }
  // A copy would hold the same root_, and the first of the two to go would take the folder from
  // the other.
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
    // Adding "/tmp/q/GT/" as "(work root)/" gives four pairs: that text and "/TMP/Q/GT/" told as
    // "(work root)/", then "/tmp/q/GT" and "/TMP/Q/GT" told as "(work root)".
    for (const std::string& f : {from, withoutSeparator(from)}) {
      const std::string t = f.size() == from.size() ? to : withoutSeparator(to);
      pairs_.push_back({f, t});
      pairs_.push_back({common::UpperCase(f), t});
    }
    // Longest text first, so that a subfolder is replaced before its parent. With "/GT/" ahead of
    // "/GT/UPLOAD/", an upload's path would be told as "(work root)/UPLOAD/..." and the longer
    // pair would no longer match.
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }
  std::string Tell(std::string text) const {
    for (const auto& [from, to] : pairs_) {
      // The search goes on behind the inserted text, so a `to` that itself contains `from` cannot
      // make the loop endless.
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
  // Gives the name as it is spelled in the folder, which may differ in case from the one asked
  // for. Entries other than regular files do not count.
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(folder, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if (entry.type == common::EntryType::Regular && common::EqualsIgnoringAsciiCase(entry.name, name)) return entry.name;
  }
  return "";
}

}  // namespace

// Returns kFatalExitCode when the check is refused, the stop's code when start-up or the walk
// stops, else RunExitCode. The state is used up by the check: its directories, caller and log
// title remain the private ones after the return, when the temporary folder is gone.
int RunHandCheck(RunState& state, std::string_view argv0, const std::vector<std::string>& files) {
  common::Console& console = *state.console;
  auto refuse = [&](const std::string& why) {
    console.WriteLine("quarvel --test: " + why);
    return kFatalExitCode;
  };
  if (files.empty()) return refuse("name the files to check: quarvel --test FILE...");
  // Gets no parameters, so the names of the files are not taken for parameters of a run. It must
  // come before the names are resolved and the settings read below.
  if (Stop stop = StartUp(state, argv0, {})) return stop.ExitCode();

  // The files as they are, each by a name of its own.
  struct Named {
    std::string text, host;
    common::DirEntry entry;
  };
  std::vector<Named> named;
  for (const std::string& file : files) {
    Named n{file, common::ToHostPath(FullPathText(state, file)), {}};
    if (!common::LookAtEntry(n.host, n.entry).ok() || n.entry.type != common::EntryType::Regular)
      return refuse(file + " is not a file");
    // The copies share one upload folder, so A/GAME.ZIP and B/GAME.ZIP could not lie there side by
    // side.
    for (const Named& other : named) {
      if (other.entry.name == n.entry.name) return refuse(file + " and " + other.text + " have one name");
    }
    named.push_back(std::move(n));
  }

  PrivateHost host;
  if (!host.ok()) return refuse("no private folder could be made for the check among the temporary files");
  Telling telling;
  // Takes the installation's directories from the state now, because the private ones replace them
  // further down.
  telling.Add(host.Folder("FILES"), state.config.DestinationDirectory.str());
  telling.Add(host.Folder("VIRUS"), state.config.VirusDirectory.str());
  telling.Add(host.Folder("PROG"), state.ProgramDirectory.str());
  // Told as nothing, so an upload's path shrinks to its bare file name.
  telling.Add(host.Folder("GT/UPLOAD"), "");
  telling.Add(host.Folder("GT"), "(work root)/");

  // The installation's own files a walk reads, as copies.
  const std::string base = state.ProgramBaseName.str();
  // A file the installation does not have is passed over; one that exists but cannot be copied
  // refuses the check, as the walk would then run under other conditions.
  for (const std::string& name : {base + state.config.SignatureExtension.str(), std::string(kUpdateFileName),
                                  std::string(kPdListName)}) {
    const std::string from = state.ProgramDirectory.str() + name;
    if (common::FileExists(from) && !common::CopyFile(from, host.Folder("PROG") + name, false).ok())
      return refuse(from + " could not be copied for the check");
  }
  for (const Named& n : named) {
    const std::string copy = host.Folder("GT/UPLOAD") + n.entry.name;
    if (!common::CopyFile(n.host, copy, false).ok()) return refuse(n.text + " could not be copied for the check");
    // Gives the copy the time of the original, so the walk meets the file with its own date.
    common::SetFileTime(copy, n.entry.dosTime);
  }

  // The private call: the installation's settings, the private folders.
  std::string message;
  if (!SetProgramLocation(state, host.Folder("PROG") + base, message) ||
      !SetHostDirectory(state, host.Folder("GT"), message))
    return refuse(message);
  state.UploadDirectory = host.Folder("GT/UPLOAD");
  // An empty directory setting stays empty, so the walk sees the same settings filled in and left
  // out as the installation has.
  if (!state.config.DestinationDirectory.empty()) state.config.DestinationDirectory = host.Folder("FILES");
  if (!state.config.VirusDirectory.empty()) state.config.VirusDirectory = host.Folder("VIRUS");
  state.CallerFullName = kCallerOfTheCheck;
  state.CallerFirstName = kCallerOfTheCheck;
  // "LOG of" is padded from 6 to 11 characters before the name. The log reader below searches for
  // this whole text.
  state.LogTitle = common::PadRight("LOG of", 11) + std::string(kCallerOfTheCheck);

  KeptConsole kept;
  // The state now points at a local object, so the real console is put back before any return
  // after the walk.
  state.console = &kept;
  Stop stop;
  {
    // The inner block ends the life of the WorkRoot before the console is put back and the log is
    // read.
    WorkRoot workRoot(state);
    stop = CheckUploads(state);
  }
  state.console = &console;
  if (stop) {
    // The kept lines are printed only here; after a completed walk the log is shown instead.
    for (const std::string& line : kept.Lines()) console.WriteLine(telling.Tell(line));
    return stop.ExitCode();
  }

  // What the walk logged, after the log's header box: its run header and every line.
  common::TextFileReader log;
  bool inRun = false;
  if (log.Open(state.ActivityLogFile).ok()) {
    while (!log.Eof()) {
      const std::string line = log.ReadLine();
      // Stays true once the title has been met, so the lines before it are skipped and all later
      // ones are shown.
      inRun = inRun || common::Contains(line, state.LogTitle.str());
      if (inRun) console.WriteLine(telling.Tell(line));
    }
  }
  console.WriteLine("");

  // Where each file lies now in the private host: where a call would put it.
  for (const Named& n : named) {
    const std::string& name = n.entry.name;
    // Cuts at the first dot: "GAME.V1.ARJ" with the repack type "ZIP" is looked for as "GAME.ZIP".
    // A name without a dot is kept whole.
    const std::string repacked = name.substr(0, name.find('.')) + "." + state.config.RepackType.str();
    std::string verdict;
    // The first folder that matches decides, and the upload folder is asked first: a file still
    // lying there was not moved, whatever else the walk wrote.
    if (!NameIgnoringCase(host.Folder("GT/UPLOAD"), name).empty()) {
      verdict = state.config.MoveUploads ? "leaves it in the upload directory"
                                         : "leaves it in the upload directory (MoveUploads is off)";
    } else if (!NameIgnoringCase(host.Folder("VIRUS"), name).empty()) {
      verdict = "moves it into the virus directory " + telling.Tell(host.Folder("VIRUS"));
    } else if (std::string found = NameIgnoringCase(host.Folder("FILES"), name); !found.empty()) {
      // The name found is told, since its case may differ from the upload's. `found` stays in
      // scope for the branches after this one, where the repacked name is tried.
      verdict = "moves it into the file area " + telling.Tell(host.Folder("FILES")) + " as " + found;
    } else if (found = NameIgnoringCase(host.Folder("FILES"), repacked); !found.empty()) {
      verdict = "repacks it into the file area " + telling.Tell(host.Folder("FILES")) + " as " + found;
    } else {
      for (std::string_view sub : kProblemDirectories) {
        const std::string folder = host.Folder("FILES") + std::string(sub) + "/";
        // The test on the empty verdict makes the first matching problem directory count.
        if (verdict.empty() && !NameIgnoringCase(folder, name).empty()) verdict = "moves it into " + telling.Tell(folder);
      }
      // A file found under neither name in any of the folders asked is gone from the private host.
      if (verdict.empty()) verdict = "erases it";
    }
    console.WriteLine(n.text + ": a call " + verdict);
  }
  console.WriteLine("quarvel --test: nothing was moved, erased, billed, lettered or logged; exit code as a call's: " +
                    common::Decimal(RunExitCode(state)));
  return RunExitCode(state);
}

}  // namespace quarvel
