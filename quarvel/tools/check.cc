#include "quarvel/tools/check.h"

#include <functional>

#include "common/platform/console.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/process.h"
#include "common/platform/system_info.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/tools/check_bridge.h"
#include "quarvel/flow.h"
#include "quarvel/install/value_checks.h"
#include "quarvel/signatures/signature_file.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/clamd_socket.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/safe_folders.h"
#include "common/hostuser/user_file.h"
#include "quarvel/report/message_control.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/check_uploads.h"
#include "quarvel/upload/lists.h"
#include "quarvel/upload/nested_archives.h"

namespace quarvel {

namespace {

constexpr std::string_view kControlFileName = "QUARVEL.T2M";
constexpr std::string_view kUpdateFileName = "ZUP.UPD";
// A check asks clamd for no longer than this, whatever ProgramTimeLimit says.
constexpr std::chrono::seconds kClamdCheckLimit{15};

// The lines of a DOS text file at the path text; false when it cannot be opened.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  common::TextFileReader reader;
  if (!reader.Open(path).ok()) return false;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  reader.Close();
  return true;
}

class Checker {
 public:
  Checker(RunState& state, const std::function<void(const CheckLine&)>& show) : state_(state), show_(show) {}

  std::vector<CheckLine> Run(std::string_view argv0) {
    if (!Program(argv0)) return lines_;
    Configuration();
    Host();
    Targets();
    ProgramDirectory();
    Archivers();
    Ok("archives in uploads (NestedArchiveDepth)", NestedArchiveDepthText(state_.config));
    HeaderFile();
    SignatureFiles();
    PdList();
    Templates();
    ControlFile();
    Clamd();
    Add(BridgeCheckLine(state_.ProgramDirectory.str(), common::GetEnvironment("GTPATH")));
    return lines_;
  }

 private:
  void Ok(std::string what, std::string found) { Add({CheckLine::Kind::Ok, std::move(what), std::move(found), ""}); }
  bool Problem(std::string what, std::string found, std::string fix) {
    Add({CheckLine::Kind::Problem, std::move(what), std::move(found), std::move(fix)});
    return false;
  }
  void Warning(std::string what, std::string found, std::string fix) {
    Add({CheckLine::Kind::Warning, std::move(what), std::move(found), std::move(fix)});
  }
  void Skipped(std::string what, std::string why) {
    Add({CheckLine::Kind::Skipped, std::move(what), "not checked: " + std::move(why), ""});
  }
  void Add(CheckLine line) {
    show_(line);
    lines_.push_back(std::move(line));
  }

  std::string Full(std::string_view pathText) const { return FullPathText(state_, pathText); }
  std::string InProgramDirectory(std::string_view name) const { return state_.ProgramDirectory.str() + std::string(name); }

  // What a folder a run writes into is.
  enum class FolderState { Usable, NotWritable, Unusable };

  // A folder that a run writes into: there, a folder, writable. A DOS path whose drive no
  // DOSDRIVE_ variable maps names a folder below "/": the variable is what is missing.
  FolderState Folder(const std::string& what, const std::string& pathText, const std::string& fix) {
    const std::string full = Full(pathText);
    if (!common::FileExists(full)) {
      if (const char drive = common::DriveWithoutMap(pathText); drive != 0) {
        Problem(what, pathText + " does not exist: drive " + std::string(1, drive) + ": has no DOSDRIVE_" + drive,
                SetDriveFix(drive));
      } else {
        Problem(what, pathText + " does not exist", "make it (mkdir -p), " + fix);
      }
      return FolderState::Unusable;
    }
    if (!common::DirectoryExists(full)) {
      Problem(what, pathText + " is not a folder", fix);
      return FolderState::Unusable;
    }
    if (!common::MayWrite(full)) {
      Problem(what, pathText + " is not writable by this user", "give this user the right to write there, " + fix);
      return FolderState::NotWritable;
    }
    Ok(what, pathText);
    return FolderState::Usable;
  }

  static std::string SetDriveFix(char drive) {
    const std::string d(1, drive);
    return "set DOSDRIVE_" + d + " to the Linux folder that the emulator shows as drive " + d +
           ": (for every run, in the script that starts the emulator)";
  }

  bool Program(std::string_view argv0) {
    std::string message;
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
    if (state_.config.FirstRun)
      Problem("FirstRun", "set: every run enters the installation mode and checks nothing",
              "save once in \"" + state_.ProgramBaseName.str() + " /INSTALL\" (S)");
  }

  // The checks that need the host directory, each said to be skipped for `why`.
  void SkipHostChecks(const std::string& why) {
    for (const char* what : {"GT.CNF", "upload directory", "caller file", "user file (USER.CTL)"}) Skipped(what, why);
  }

  void Host() {
    const std::string gtpath = common::GetEnvironment("GTPATH");
    if (std::string refused = CheckGtpath(gtpath); !refused.empty()) {
      Problem("GTPATH", refused, "set GTPATH to the host directory, the folder of GT.CNF");
      SkipHostChecks("GTPATH names no host directory");
      return;
    }
    std::string message;
    if (!SetHostDirectory(state_, gtpath, message)) {
      Problem("GTPATH", message, "shorten it");
      SkipHostChecks("GTPATH names no host directory");
      return;
    }
    // A host directory the run cannot write in still holds GT.CNF and the user files.
    if (Folder("host directory (GTPATH)", state_.HostDirectory.str(), "or set GTPATH to the folder of GT.CNF") ==
        FolderState::Unusable) {
      SkipHostChecks("the host directory " + state_.HostDirectory.str() + " cannot be used");
      return;
    }
    const HostConfigurationRead host = ReadHostConfiguration(state_);
    if (host.status != HostConfigurationRead::Status::Read) {
      Problem("GT.CNF", host.message, "its first TP= line must name the upload directory");
      Skipped("upload directory", "GT.CNF names none");
    } else {
      Ok("GT.CNF", "the TP= line names " + state_.UploadDirectory.str());
      UploadDirectory();
    }
    UserFiles();
  }

  void UploadDirectory() {
    const std::string source = "the TP= line of " + state_.HostDirectory.str() + "GT.CNF";
    std::string refused = CheckUploadDirectory(state_, source);
    if (refused.empty()) refused = CheckUploadDirectoryApart(state_, source);
    if (!refused.empty()) {
      Problem("upload directory", refused,
              "make the TP= line of GT.CNF name the folder where the host puts the uploads, and nothing else");
      Skipped("description lists", "the upload directory is refused");
      return;
    }
    if (Folder("upload directory", state_.UploadDirectory.str(), "or correct the TP= line of GT.CNF") ==
        FolderState::Unusable) {
      Skipped("description lists", "the upload directory cannot be used");
      return;
    }
    DescriptionLists();
  }

  // The upload directory's lists: an entry carries the line after it along (the host
  // writes every entry with one), so a list of one-line entries moves a neighbour's entry
  // with each upload.
  void DescriptionLists() {
    const std::string folder = common::ToHostPath(Full(state_.UploadDirectory.str()));
    for (const auto& list : state_.config.DescriptionLists) {
      const std::string name = common::NameInDirectory(folder, list.str());
      const std::string path = common::JoinHost(folder, name);
      std::vector<std::string> lines;
      if (name.empty() || !ReadLines(path, lines)) continue;
      std::size_t oneLine = 0, first = 0;
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (IsContinuationLine(lines[i]) || IsContinuationLine(lines[i + 1])) continue;
        if (oneLine++ == 0) first = i;
      }
      const std::string shown = common::EnsureTrailingSeparator(folder) + name;
      if (oneLine == 0) {
        Ok("description list " + list.str(), shown + ", " + common::Decimal(lines.size()) +
                                                 (lines.size() == 1 ? " line" : " lines"));
        continue;
      }
      Warning("description list " + list.str(),
              shown + " holds " + common::Decimal(oneLine) + (oneLine == 1 ? " entry" : " entries") +
                  " of one line (first line " + common::Decimal(first + 1) +
                  "): a call carries the line after an entry with it, so line " + common::Decimal(first + 2) +
                  " would travel with the upload line " + common::Decimal(first + 1) + " names",
              "give every entry the line after it that the host writes (a line beginning with a blank)");
    }
  }

  // The host's user files, which every call reads: the caller file (GTUSER.BBS) names the
  // last caller, USER.CTL holds the callers' figures in records of 176 bytes.
  void UserFiles() {
    const std::string callerFile = state_.HostDirectory.str() + state_.config.UserFileName.str();
    std::string firstLine;
    if (!common::ReadCallerFileLine(callerFile, firstLine).ok()) {
      Problem("caller file", callerFile + " cannot be read: every call ends at once with 0 and checks nothing",
              "GTPATH must name the folder the host writes it in (or set UserFileName)");
    } else {
      const std::string caller = common::ParseCallerLine(firstLine);
      Ok("caller file", callerFile + (caller.empty() ? " (its first line names no caller yet)" : ", the last caller " + caller));
    }
    const std::string userFile = state_.HostDirectory.str() + std::string(common::kUserFileName);
    uint64_t size = 0;
    common::File file;
    if (!file.Open(userFile, common::File::Mode::Read).ok() || !common::FileSize(userFile, size).ok()) {
      Problem("user file (USER.CTL)",
              userFile + " cannot be read: gtusernum finds no caller and no upload figure is ever corrected",
              "GTPATH must name the folder the host keeps USER.CTL in");
      return;
    }
    file.Close();
    if (size == 0 || size % common::kUserRecordSize != 0) {
      Problem("user file (USER.CTL)",
              userFile + " is " + common::Decimal(static_cast<long long>(size)) + " bytes, not a whole number of " +
                  common::Decimal(static_cast<long long>(common::kUserRecordSize)) + "-byte records",
              "it is no user file of the host, or was cut off: put the host's own back");
      return;
    }
    if (!common::MayWrite(userFile)) {
      Problem("user file (USER.CTL)", userFile + " is not writable by this user: rejected uploads are never deducted",
              "give this user the right to write it");
      return;
    }
    Ok("user file (USER.CTL)", userFile + ", " + common::Decimal(static_cast<long long>(size / common::kUserRecordSize)) +
                                   " records");
  }

  void Targets() {
    const std::string& destination = state_.config.DestinationDirectory.str();
    const std::string& virus = state_.config.VirusDirectory.str();
    const std::string screen1 = "or set it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 1";
    if (std::string refused = CheckUploadTargets(state_, ConfigurationPath(state_)); !refused.empty()) {
      Problem("file area and virus directory", refused, "set other folders with \"" + state_.ProgramBaseName.str() +
                                                            " /INSTALL\", screen 1");
      Skipped("file area (DestinationDirectory)", "refused above");
      Skipped("virus directory (VirusDirectory)", "refused above");
      return;
    }
    if (destination.empty()) {
      Problem("file area (DestinationDirectory)", "not set: checked uploads stay in the upload directory",
              "set it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 1");
    } else if (Folder("file area (DestinationDirectory)", destination, screen1) != FolderState::Unusable) {
      for (std::string_view sub : kProblemDirectories) {
        const std::string path = common::EnsureTrailingSeparator(destination) + std::string(sub);
        if (common::FileExists(Full(path))) Folder("problem folder " + std::string(sub), path, "or remove it");
      }
    }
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
    const std::string program = CommandProgram(command);
    if (program.empty()) {
      Problem(what, "the command is empty", fix);
      return;
    }
    const std::string found = common::FindProgram(program, Full(state_.StartDirectory));
    if (!found.empty()) {
      Ok(what, found);
      return;
    }
    const std::string_view package = PresetPackage(program);
    const std::string install = package.empty() ? "" : "install it (Debian package " + std::string(package) + "), or ";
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
      if (command == kSlotNotUsed || common::TrimBlanks(extension).empty()) continue;
      ArchiverProgram("unpacker " + extension + " (slot " + common::Decimal(slot) + ")", command, screen2);
      if (std::string found, fix; !UnpackerEntriesCanBeCounted(state_, command, found, fix))
        Problem("entries of " + extension + " (slot " + common::Decimal(slot) + ")", found, fix);
    }
    ArchiverProgram("packer (RepackCommand)", state_.config.RepackCommand.str(),
                    "correct it with \"" + state_.ProgramBaseName.str() + " /INSTALL\", screen 3");
  }

  void HeaderFile() {
    const std::string header = install::HeaderFileOf(state_.config.RepackCommand.str());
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
    SignatureFileReader file;
    while (!reader.Eof()) file.AddLine(reader.ReadLine());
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
      std::string& list = common::FileExists(InProgramDirectory(name + ".zup")) ? found : missing;
      list += (list.empty() ? "" : " ") + name + ".zup";
    }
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
    std::string path;
    bool kept = false;
    const std::vector<std::string> lines = TwoLetterControlLines(*state_.disk, state_.ProgramDirectory.str(), path, kept);
    if (path.empty()) {
      Problem("message control file",
              InProgramDirectory(kControlFileName) + " does not exist: the host has nothing to send the letters by",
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
    bool named = LetterLine(path, lines, 1, ".zup", "the caller's letter");
    named = LetterLine(path, lines, 9, ".sys", "the sysop's letter") && named;
    if (named)
      Ok("message control file", path + ", " + common::Decimal(lines.size()) + " lines" +
                                     (kept ? " (the two-letter form, kept while " + std::string(kControlFileName) +
                                                 " sends the sysop's letter alone)"
                                           : ""));
  }

  // Line `number` of the control file must name the letter the run writes:
  // ProgramDirectory + LetterFileName + `extension`, as the host sees it.
  bool LetterLine(const std::string& path, const std::vector<std::string>& lines, std::size_t number,
                  std::string_view extension, std::string_view letter) {
    const std::string name = state_.config.LetterFileName.str() + std::string(extension);
    std::string folder = Full(state_.ProgramDirectory.str());
    while (folder.size() > 1 && common::EndsWithSeparator(folder)) folder.pop_back();
    std::string expected = common::FolderAsTheHostNamesIt(common::ToHostPath(folder));
    expected = common::EnsureTrailingSeparator(expected) + name;
    std::string named = number <= lines.size() ? common::Trim(lines[number - 1]) : "";
    if (!named.empty() && named.back() == '|') named.pop_back();
    const std::string where = path + " line " + common::Decimal(static_cast<long long>(number));
    const std::string fix = "make it read " + expected + "|";
    if (named.empty()) return Problem("message control file", where + " names no file: " + std::string(letter) + " is " +
                                                                  expected + " and is never sent", fix);
    const std::string host = common::ToHostPath(named);
    if (!host.empty() && common::SameEntry(common::DirectoryPart(host), folder) &&
        common::EqualsIgnoringAsciiCase(common::FileNamePart(host), name))
      return true;
    if (const char drive = common::DriveWithoutMap(named); drive != 0)
      return Problem("message control file", where + " names " + named + ", on drive " + std::string(1, drive) +
                                                 ": that no DOSDRIVE_" + drive + " maps",
                     SetDriveFix(drive) + ", or " + fix);
    return Problem("message control file", where + " names " + named + ", not " + std::string(letter) +
                                               ", which the run writes as " + expected,
                   fix);
  }

  void Clamd() {
    const std::string& socket = state_.config.ClamdSocket.str();
    if (socket.empty()) {
      Ok("clamd", "not used (ClamdSocket is empty)");
      return;
    }
    const auto limit = std::min<std::chrono::milliseconds>(ClamdOptionsOf(state_.config).timeLimit, kClamdCheckLimit);
    const ClamdLookout lookout = LookForClamd({socket}, limit.count() > 0 ? limit : kClamdCheckLimit);
    if (lookout.socket.empty()) {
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

std::string CheckLineText(const CheckLine& line) {
  const std::string fix = line.fix.empty() ? "" : "; " + line.fix;
  switch (line.kind) {
    case CheckLine::Kind::Ok: return "ok       " + line.what + ": " + line.found;
    case CheckLine::Kind::Problem: return "PROBLEM  " + line.what + ": " + line.found + fix;
    case CheckLine::Kind::Warning: return "WARNING  " + line.what + ": " + line.found + fix;
    case CheckLine::Kind::Skipped: return "skipped  " + line.what + ": " + line.found;
  }
  return "";
}

std::vector<CheckLine> CheckInstallation(RunState& state, std::string_view argv0,
                                         const std::function<void(const CheckLine&)>& show) {
  state.StartDirectory = common::CurrentDirectory();
  return Checker(state, show).Run(argv0);
}

int RunCheck(RunState& state, std::string_view argv0) {
  common::Console& console = *state.console;
  const std::vector<CheckLine> lines =
      CheckInstallation(state, argv0, [&](const CheckLine& line) { console.WriteLine(CheckLineText(line)); });
  std::size_t problems = 0, warnings = 0;
  for (const CheckLine& line : lines) {
    problems += line.kind == CheckLine::Kind::Problem;
    warnings += line.kind == CheckLine::Kind::Warning;
  }
  if (problems == 0) {
    console.WriteLine(warnings == 0 ? "Everything checked is in order."
                                    : "Everything checked is in order, but see the " +
                                          std::string(warnings == 1 ? "line" : "lines") + " marked WARNING.");
    return 0;
  }
  console.WriteLine(common::Decimal(problems) + (problems == 1 ? " problem" : " problems") +
                    ": see the lines marked PROBLEM.");
  return 1;
}

}  // namespace quarvel
