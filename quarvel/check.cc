/*
 * Checks an installation without processing an upload: it goes through program location,
 * configuration, host folders, archivers, signature files, letters and clamd, and gives one line
 * per finding with a remedy where something is wrong. RunCheck prints through the callback that
 * CheckInstallation hands to a Checker, so each line appears as soon as it is found, and the
 * collected lines then decide the exit code. The checks share one RunState: the early ones fill in
 * the directories and the configuration that the later ones read, so their order matters. Most
 * failures do not stop the rest; only an unusable program location does.
 */
#include "quarvel/check.h"

#include <functional>

#include "common/platform/console.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/process.h"
#include "common/platform/system_info.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/bridge_check.h"
#include "quarvel/flow.h"
#include "quarvel/install/value_checks.h"
#include "quarvel/signatures/signature_file.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/clamd_socket.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/safe_folders.h"
#include "quarvel/upload/check_uploads.h"

namespace quarvel {

namespace {

constexpr std::string_view kControlFileName = "QUARVEL.T2M";
constexpr std::string_view kUpdateFileName = "ZUP.UPD";
// A check asks clamd for no longer than this, whatever ProgramTimeLimit says.
constexpr std::chrono::seconds kClamdCheckLimit{15};

// The lines of a DOS text file at the path text; false when it cannot be opened.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  // Lines are appended, so callers pass an empty vector. The result false is kept apart from an
  // empty list because callers word a file that cannot be opened differently from one with bad
  // content.
  common::TextFileReader reader;
  if (!reader.Open(path).ok()) return false;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  reader.Close();
  return true;
}

// One pass over an installation. Each check reports through Ok, Problem or Add, never by a return
// value alone, so a bool result only tells Run or a calling check whether to go on.
class Checker {
 public:
  // Both arguments are kept as references, so the state and the callback must outlive the object;
  // CheckInstallation uses it within a single expression.
  Checker(RunState& state, const std::function<void(const CheckLine&)>& show) : state_(state), show_(show) {}

  // The order carries the dependencies: Program sets the directory that the later file paths start
  // with, Configuration fills the settings read from Targets onward, and Host must succeed before
  // UploadDirectory has a folder to look at. A failed Host skips only that one check, since the
  // others do not need the upload directory.
  std::vector<CheckLine> Run(std::string_view argv0) {
    if (!Program(argv0)) return lines_;
    Configuration();
    if (Host()) UploadDirectory();
    Targets();
    ProgramDirectory();
    Archivers();
    HeaderFile();
    SignatureFiles();
    PdList();
    Templates();
    ControlFile();
    Clamd();
    // GTPATH is read from the environment again rather than from state_.HostDirectory, which stays
    // unset when Host has refused the value. The line is added as it comes, good or bad.
    Add(BridgeCheckLine(state_.ProgramDirectory.str(), common::GetEnvironment("GTPATH")));
    return lines_;
  }

 private:
  void Ok(std::string what, std::string found) { Add({true, std::move(what), std::move(found), ""}); }
  // The result is always false, so that a bool check can report and leave in one statement,
  // "return Problem(...)".
  bool Problem(std::string what, std::string found, std::string fix) {
    Add({false, std::move(what), std::move(found), std::move(fix)});
    return false;
  }
  void Add(CheckLine line) {
    // The line is shown before it is stored: the move on the next statement leaves its strings
    // unspecified.
    show_(line);
    lines_.push_back(std::move(line));
  }

  std::string Full(std::string_view pathText) const { return FullPathText(state_, pathText); }
  std::string InProgramDirectory(std::string_view name) const { return state_.ProgramDirectory.str() + std::string(name); }

  // A folder that a run writes into: there, a folder, writable.
  bool Folder(const std::string& what, const std::string& pathText, const std::string& fix) {
    // The tests run on the full path, while the messages keep the text as configured, which is
    // what the user has to find and correct.
    const std::string full = Full(pathText);
    // The three tests go from the general to the particular, so each message is true when it is
    // given: "not a folder" is said only of something that exists, "not writable" only of a
    // folder.
    if (!common::FileExists(full)) return Problem(what, pathText + " does not exist", "make it (mkdir -p), " + fix);
    if (!common::DirectoryExists(full)) return Problem(what, pathText + " is not a folder", fix);
    if (!common::MayWrite(full))
      return Problem(what, pathText + " is not writable by this user", "give this user the right to write there, " + fix);
    Ok(what, pathText);
    return true;
  }

  bool Program(std::string_view argv0) {
    std::string message;
    // Without a program directory neither the configuration nor the files beside the program can
    // be named, so Run ends here with this single line.
    if (!SetProgramLocation(state_, common::ProgramPath(argv0), message))
      return Problem("program directory", message, "start the program from a folder with a shorter path");
    return true;
  }

  void Configuration() {
    const std::string path = ConfigurationPath(state_);
    const ConfigurationLoad load = LoadConfiguration(path, state_.config);
    switch (load.status) {
      case ConfigurationLoad::Status::Loaded: Ok("configuration file", path + " loads"); break;
      case ConfigurationLoad::Status::Invalid:
        Problem("configuration file", load.message, "correct that line; the checks below use the built-in defaults");
        // Puts every setting back to its default, whatever the failed load had already stored, so
        // that the later checks do what the message above promises.
        state_.config = quarvel::Configuration();
        break;
      case ConfigurationLoad::Status::Missing:
        Problem("configuration file",
                path + " does not exist" +
                    (IsFolderOfPrograms(state_.ProgramDirectory) ? ", and " + state_.ProgramDirectory.str() +
                                                                        " is a folder of programs, not an installation"
                                                                  : ""),
                "make an installation folder with \"quarvel-setup FOLDER\" and start FOLDER/" +
                    state_.ProgramBaseName.str() + "; the checks below use the built-in defaults");
        break;
    }
    // Tested after the switch, on whichever settings are now in force, and reported in addition to
    // the line about the file itself.
    if (state_.config.FirstRun)
      Problem("FirstRun", "set: every run enters the installation mode and checks nothing",
              "save once in \"" + state_.ProgramBaseName.str() + " /INSTALL\" (S)");
  }

  // True only once GT.CNF has been read and state_.UploadDirectory is filled in. Every false
  // return has already added its own line.
  bool Host() {
    const std::string gtpath = common::GetEnvironment("GTPATH");
    // The value checks used here return the reason for a refusal, or an empty string when the
    // value is accepted.
    if (std::string refused = CheckGtpath(gtpath); !refused.empty())
      return Problem("GTPATH", refused, "set GTPATH to the host directory, the folder of GT.CNF");
    std::string message;
    // Must come before the folder test and the reading of GT.CNF, which both work from
    // state_.HostDirectory.
    if (!SetHostDirectory(state_, gtpath, message)) return Problem("GTPATH", message, "shorten it");
    if (!Folder("host directory (GTPATH)", state_.HostDirectory.str(),
                "or set GTPATH to the folder of GT.CNF"))
      return false;
    const HostConfigurationRead host = ReadHostConfiguration(state_);
    if (host.status != HostConfigurationRead::Status::Read)
      return Problem("GT.CNF", host.message, "its first TP= line must name the upload directory");
    Ok("GT.CNF", "the TP= line names " + state_.UploadDirectory.str());
    return true;
  }

  void UploadDirectory() {
    const std::string source = "the TP= line of " + state_.HostDirectory.str() + "GT.CNF";
    if (std::string refused = CheckUploadDirectory(state_, source); !refused.empty()) {
      Problem("upload directory", refused, "correct the TP= line of GT.CNF");
      return;
    }
    Folder("upload directory", state_.UploadDirectory.str(), "or correct the TP= line of GT.CNF");
  }

  void Targets() {
    const std::string& destination = state_.config.DestinationDirectory.str();
    const std::string& virus = state_.config.VirusDirectory.str();
    const std::string screen1 = "or set it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 1";
    // A refusal of the two settings taken together ends the check: the folders are not tested one
    // by one, since the settings have to change first.
    if (std::string refused = CheckUploadTargets(state_, ConfigurationPath(state_)); !refused.empty()) {
      Problem("file area and virus directory", refused, "set other folders with \"" + state_.ProgramBaseName.str() +
                                                            " /INSTALL\", screen 1");
      return;
    }
    if (destination.empty()) {
      Problem("file area (DestinationDirectory)", "not set: checked uploads stay in the upload directory",
              "set it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 1");
    } else if (Folder("file area (DestinationDirectory)", destination, screen1)) {
      for (std::string_view sub : kProblemDirectories) {
        const std::string path = common::EnsureTrailingSeparator(destination) + std::string(sub);
        // A problem folder that does not exist gets no line at all. One that exists must be a
        // writable folder, so a plain file of that name is reported.
        if (common::FileExists(Full(path))) Folder("problem folder " + std::string(sub), path, "or remove it");
      }
    }
    // An empty setting is a problem only when EraseRejected is off too. A setting that is filled
    // in is tested even when EraseRejected is on.
    if (virus.empty()) {
      if (!state_.config.EraseRejected)
        Problem("virus directory (VirusDirectory)", "not set, and EraseRejected is off: infected uploads have no place",
                "set it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 1");
      else
        Ok("virus directory (VirusDirectory)", "not set; EraseRejected erases infected uploads");
    } else {
      Folder("virus directory (VirusDirectory)", virus, screen1);
    }
  }

  void ProgramDirectory() {
    Folder("program directory", state_.ProgramDirectory.str(),
           "the logs, the letters and QUARVEL.T2M are written there");
  }

  // The program of an archiver command: found on PATH or where it names it, executable.
  void ArchiverProgram(const std::string& what, const std::string& command, const std::string& fix) {
    // Only the program's own name is examined; the arguments of the command are not checked.
    const std::string program = CommandProgram(command);
    if (program.empty()) {
      Problem(what, "the command is empty", fix);
      return;
    }
    // A relative program name is looked up from the start directory, which CheckInstallation must
    // have recorded before.
    const std::string found = common::FindProgram(program, Full(state_.StartDirectory));
    if (!found.empty()) {
      Ok(what, found);
      return;
    }
    const std::string_view package = PresetPackage(program);
    // The package hint is given only for programs the presets know; for others the advice is the
    // caller's fix alone.
    const std::string install = package.empty() ? "" : "install it (Debian package " + std::string(package) + "), or ";
    // Whether the name has a directory part decides the wording. A bare "unzip" that is missing
    // "is not found on PATH"; "/opt/tools/unzip" "does not exist", or "cannot be run" when the
    // file is there but was not accepted as a program.
    const bool named = !common::DirectoryPart(program).empty();
    if (named && common::FileExists(Full(program)))
      Problem(what, program + " cannot be run (not an executable file)", "make it executable (chmod +x), or " + fix);
    else
      Problem(what, program + (named ? " does not exist" : " is not found on PATH"), install + fix);
  }

  void Archivers() {
    const std::string screen2 = "correct the command with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 2";
    for (int slot = 0; slot < kArchiverSlots; ++slot) {
      const std::string& extension = state_.config.ArchiverExtensions[slot].str();
      const std::string& command = state_.config.UnpackCommands[slot].str();
      // A slot marked as not used, or one with a blank extension, is passed over without a line.
      if (command == kSlotNotUsed || common::TrimBlanks(extension).empty()) continue;
      ArchiverProgram("unpacker " + extension + " (slot " + common::Decimal(slot) + ")", command, screen2);
    }
    ArchiverProgram("packer (RepackCommand)", state_.config.RepackCommand.str(),
                    "correct it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 3");
  }

  void HeaderFile() {
    const std::string header = install::HeaderFileOf(state_.config.RepackCommand.str());
    // No header file in RepackCommand is a valid setup and gives no line.
    if (header.empty()) return;
    common::TextFileReader reader;
    if (!reader.Open(header).ok()) {
      Problem("comment header file", header + " cannot be read: the first call with a file to scan stops there",
              "make it (its text opens every archive comment), or name another after \"<\" in RepackCommand");
      return;
    }
    Ok("comment header file", header);
  }

  // One signature file read as a run reads it: the title and the records, or why not.
  bool SignatureFile(const std::string& what, const std::string& path, const std::string& fix) {
    common::TextFileReader reader;
    if (!reader.Open(path).ok()) return Problem(what, path + " cannot be read", fix);
    // Lines must go in from the first one in file order, because the reader numbers them itself
    // and skips blank ones in the count. Finish gives its verdict on the whole file, so it comes
    // after the loop.
    SignatureFileReader file;
    while (!reader.Eof()) file.AddLine(reader.ReadLine());
    // Looked at before the verdict: a file cut short by a failed read could otherwise be reported
    // as damaged or without a header, which would send the user after the wrong cause.
    const bool readFailed = reader.Error() != 0;
    reader.Close();
    if (readFailed) return Problem(what, path + " cannot be read to its end", fix);
    switch (file.Finish()) {
      case SignatureFileReader::Verdict::NoHeader:
        return Problem(what, path + " has no header (fewer than six lines)", fix);
      case SignatureFileReader::Verdict::ChecksumDiffers:
        return Problem(what, path + " is damaged: its checksum does not hold", fix);
      case SignatureFileReader::Verdict::Accepted: break;
    }
    // Left-out records are counted apart from the loaded ones: 1000 loaded and 12 left out read
    // "1000 signatures (12 more left out)".
    Ok(what, path + ": \"" + common::Trim(file.Header().Title) + "\", " + common::Decimal(file.Records().size()) +
                 " signatures" +
                 (file.LeftOut() > 0 ? " (" + common::Decimal(file.LeftOut()) + " more left out)" : ""));
    return true;
  }

  void SignatureFiles() {
    const std::string signatures =
        InProgramDirectory(state_.ProgramBaseName.str() + state_.config.SignatureExtension.str());
    const std::string update = InProgramDirectory(kUpdateFileName);
    const std::string build = "build one with \"quarvelsig build signatures.txt " + signatures + "\"";
    // A waiting update takes over the main check, as it will replace the signature file. A missing
    // signature file is then no problem, but one that exists is still read and reported.
    if (common::FileExists(update)) {
      // The next call that scans a file puts it in the place of the signature file.
      SignatureFile("signature update (" + std::string(kUpdateFileName) + ")", update,
                    "the next call puts it in place and stops on it: build it anew or remove it");
      if (common::FileExists(signatures)) SignatureFile("signature file", signatures, build);
      return;
    }
    SignatureFile("signature file", signatures, "every call with a file to scan stops with 255: " + build);
  }

  void PdList() {
    const std::string path = InProgramDirectory(kPdListName);
    // With the test switched off the phrase file is not opened, so its absence is no problem.
    if (!state_.config.PdTestEnabled) {
      Ok("public-domain phrases", "the test is off (PdTestEnabled)");
      return;
    }
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
      Problem("public-domain phrases", path + " cannot be read: every call skips the public-domain test",
              "write one phrase a line into it");
      return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An empty last line is let pass when other lines come before it: "freeware" followed by an
      // empty line is accepted, while an empty first line, or a single empty line alone, is
      // reported. The check stops at the first one found.
      if (common::Trim(lines[i]).empty() && !(i + 1 == lines.size() && lines.size() > 1)) {
        Problem("public-domain phrases", path + " line " + common::Decimal(i + 1) +
                                             " is empty: an empty phrase is found in every document",
                "remove the empty line");
        return;
      }
    }
    Ok("public-domain phrases", path + ", " + common::Decimal(lines.size()) + " phrases");
  }

  void Templates() {
    const quarvel::Configuration& c = state_.config;
    std::string missing, found;
    for (const std::string& name : {c.ThanksTemplate.str(), c.NoDocTemplate.str(), c.NotPdTemplate.str(),
                                    c.BadFileTemplate.str(), c.AlertTemplate.str(), c.IdiotTemplate.str()}) {
      // The reference picks the list that the name joins, so one append serves both; the space is
      // put in only between names.
      std::string& list = common::FileExists(InProgramDirectory(name + ".zup")) ? found : missing;
      list += (list.empty() ? "" : " ") + name + ".zup";
    }
    // These two templates are optional: they are named when present and never counted as missing.
    for (const std::string& name : {c.IntroTemplate.str(), c.AddOnTemplate.str()}) {
      if (common::FileExists(InProgramDirectory(name + ".zup"))) found += " " + name + ".zup";
    }
    if (!missing.empty()) {
      Problem("letter templates", "missing in " + state_.ProgramDirectory.str() + ": " + missing +
                                      " (a letter that needs one gets no text of it)",
              "write them (quarvel-setup's samples show what they hold)");
      return;
    }
    Ok("letter templates", found);
  }

  void ControlFile() {
    const std::string path = InProgramDirectory(kControlFileName);
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
      Problem("message control file", path + " does not exist: the host has nothing to send the letters by",
              "write it once (quarvel-setup writes one; the README tells its lines)");
      return;
    }
    // The lines a run never writes: the host's own, which it needs to send the letters.
    bool hostLines = false;
    for (std::size_t i : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 9u})
      hostLines = hostLines || (i < lines.size() && !common::Trim(lines[i]).empty() && lines[i] != "|");
    if (lines.size() < 13 || !hostLines) {
      Problem("message control file",
              path + " holds " + common::Decimal(lines.size()) +
                  " lines and none of the host's own (1 to 3, 6 to 10): the host cannot send the letters",
              "fill in the host's lines (the README tells what each holds)");
      return;
    }
    Ok("message control file", path + ", " + common::Decimal(lines.size()) + " lines");
  }

  void Clamd() {
    const std::string& socket = state_.config.ClamdSocket.str();
    if (socket.empty()) {
      Ok("clamd", "not used (ClamdSocket is empty)");
      return;
    }
    // The shorter of the configured limit and 15 seconds is used, and a limit of zero or less
    // becomes 15 seconds: 5 s stays 5 s, 40 s becomes 15 s, 0 becomes 15 s.
    const auto limit = std::min<std::chrono::milliseconds>(ClamdOptionsOf(state_.config).timeLimit, kClamdCheckLimit);
    const ClamdLookout lookout = LookForClamd({socket}, limit.count() > 0 ? limit : kClamdCheckLimit);
    if (lookout.socket.empty()) {
      // The lookout's own text about a silent socket is preferred, as it can say more than the
      // plain "does not answer".
      Problem("clamd", (lookout.silent.empty() ? socket + " does not answer" : lookout.silent.front()) +
                           ": every upload would be held unchecked",
              "start clamd (Debian: systemctl start clamav-daemon), or empty ClamdSocket");
      return;
    }
    Ok("clamd", socket + " answers: " + common::ShownClamdText(lookout.version));
  }

  RunState& state_;
  const std::function<void(const CheckLine&)>& show_;
  std::vector<CheckLine> lines_;
};

}  // namespace

// Both markers are nine characters wide, so the names line up below each other. The remedy follows
// after "; " only when there is one.
std::string CheckLineText(const CheckLine& line) {
  if (line.ok) return "ok       " + line.what + ": " + line.found;
  return "PROBLEM  " + line.what + ": " + line.found + (line.fix.empty() ? "" : "; " + line.fix);
}

// The caller's state is changed, not copied: directories, configuration and start directory stay
// set afterwards. StartDirectory is set before the Checker runs because the archiver search reads
// it.
std::vector<CheckLine> CheckInstallation(RunState& state, std::string_view argv0,
                                         const std::function<void(const CheckLine&)>& show) {
  state.StartDirectory = common::CurrentDirectory();
  return Checker(state, show).Run(argv0);
}

// Needs state.console to be set. Returns 0 when every line is ok and 1 otherwise, however many
// problems there are; the summary comes after all the lines.
int RunCheck(RunState& state, std::string_view argv0) {
  common::Console& console = *state.console;
  const std::vector<CheckLine> lines =
      CheckInstallation(state, argv0, [&](const CheckLine& line) { console.WriteLine(CheckLineText(line)); });
  std::size_t problems = 0;
  // The negated flag adds 1 for a problem and 0 for a line that is ok.
  for (const CheckLine& line : lines) problems += !line.ok;
  if (problems == 0) {
    console.WriteLine("Everything checked is in order.");
    return 0;
  }
  console.WriteLine(common::Decimal(problems) + (problems == 1 ? " problem" : " problems") +
                    ": see the lines marked PROBLEM.");
  return 1;
}

}  // namespace quarvel
