/*
 * Makes a new quarvel installation folder from the command line arguments, or leaves nothing of
 * its own behind. RunSetup turns the arguments into a request with its default directories filled
 * in, and MakeInstallationFolder hands that to one Setup object. Setup checks first without
 * writing, then runs its steps in a fixed order, since later steps read what earlier ones put into
 * the folder. Every path a step makes goes into one shared list, which is walked backwards if a
 * step fails. After success a report is printed from the same configuration object that was saved.
 */
#include "setup/installation_folder.h"

#include <algorithm>
#include <utility>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/process.h"
#include "common/platform/system_info.h"
#include "common/text/program_info.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/clamd_socket.h"
#include "quarvel/state/configuration.h"

namespace setup {

namespace {

// The links are named like the programs, so the folder's files carry the base name
// "quarvel": quarvel.CFG, quarvel.SIG, quarvel.LOG.
constexpr std::string_view kPrograms[] = {"quarvel", "gtusernum", "quarvelsig"};
constexpr std::string_view kBaseName = "quarvel";
// Copied into the folder with the other samples and then compiled there by BuildSignatureFile, so
// the two steps must agree on this name.
constexpr std::string_view kSignatureSource = "signatures.txt";
constexpr std::string_view kPdList = "PD-LIST.zup";
constexpr std::string_view kControlFile = "QUARVEL.T2M";
// The DOS programs that hand the calls of a batch file inside a DOS emulator to
// quarvel-bridge; copied as they are (binary), from the dos/ folder beside the samples.
constexpr std::string_view kDosPrograms[] = {"QUARVEL.COM", "GTUSERNU.COM"};
constexpr std::string_view kDosFolder = "dos";
// The levels of archives inside uploads that a new installation unpacks and scans.
constexpr uint32_t kNewNestedArchiveDepth = 3;

constexpr std::string_view kUsage =
    "usage: quarvel-setup [--programs DIR] [--samples DIR]\n"
    "                     [--clamd SOCKET | --no-clamd] FOLDER\n"
    "       quarvel-setup --help | --version\n"
    "\n"
    "Makes FOLDER (new, or empty) an installation of quarvel for a BBS: links to the\n"
    "programs, the sample letter templates, PD-LIST.zup and ZIPHEAD.TXT, the\n"
    "signature file quarvel.SIG built from the sample source, quarvel.CFG with the\n"
    "Linux archivers and the socket of a clamd that answers, the message control\n"
    "file QUARVEL.T2M, and the DOS programs QUARVEL.COM and GTUSERNU.COM that hand\n"
    "the calls of a batch file in a DOS emulator to quarvel-bridge. Then\n"
    "\"FOLDER/quarvel /INSTALL\" sets your name and the file area.\n"
    "\n"
    "  --programs DIR   where quarvel, gtusernum and quarvelsig are (default: beside\n"
    "                   quarvel-setup)\n"
    "  --samples DIR    where the sample files are (default: ../share/quarvel beside\n"
    "                   the programs)\n"
    "  --clamd SOCKET   the local socket of the clamd that also scans every file\n"
    "                   (default: the first of clamd.conf's LocalSocket and\n"
    "                   /run/clamav/clamd.ctl that answers)\n"
    "  --no-clamd       no clamd: the signature table alone checks the files\n"
    "\n"
    "Exit code 0 made, 1 refused or failed (nothing left behind), 2 usage.\n";

std::string Join(const std::string& directory, std::string_view name) {
  // The root is treated as empty so that its slash is not doubled: "/" and "dos" give "/dos",
  // "/bbs" and "dos" give "/bbs/dos".
  return (directory == "/" ? "" : directory) + "/" + std::string(name);
}

// `directory` without its last component ("/" for a directory in the root).
std::string ParentOf(const std::string& directory) {
  // "/bbs/q" gives "/bbs", and "/bbs" gives "/". A path without a slash gives "/" too, so the
  // upward walk in MakeFolder comes to an end.
  std::size_t slash = directory.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : directory.substr(0, slash);
}

// The bytes of a text file with every line ended by CR LF (lines ended by a lone LF on
// Linux, or without an end at the end of the file, get the CR LF a DOS text file has).
std::string DosText(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A CR goes in only before an LF that has none, so files that already have DOS line ends pass
    // unchanged. "a\nb" becomes "a\r\nb" here, and the check after the loop makes it "a\r\nb\r\n";
    // an empty file stays empty.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

}  // namespace

// Builds two records of eight lines each, every line ended by "|". The position of a line is its
// meaning, so an empty field must still be there as a bare "|"; dropping one would shift all
// fields after it. The separator is added only when the folder lacks one, and it is chosen to suit
// the folder's own style of path.
std::vector<std::string> ControlFileLines(const std::string& folderAsTheHostNamesIt, std::string_view letterFileName,
                                          std::string_view senderName) {
  std::string folder = folderAsTheHostNamesIt;
  if (!common::EndsWithSeparator(folder)) folder += common::SeparatorOf(folder);
  const std::string letter = folder + std::string(letterFileName);
  return {
      // The letter to the caller: its text file, message area, sender; addressee and
      // subject (written by every run); private; two fields of the host's own.
      letter + ".zup|", "1|", std::string(senderName) + "|", "|", "|", "Y|", "|", "|",
      // The letter to the sysop: its text file, message area; sender, addressee and
      // subject (written by every run); private; two fields of the host's own.
      letter + ".sys|", "1|", "|", "|", "|", "Y|", "|", "|",
  };
}

namespace {

// One set-up run: what it made, so that a failure takes it all away again.
class Setup {
 public:
  // Keeps references to both arguments, so they must outlive the object. MakeInstallationFolder
  // uses it as a temporary within one statement, which satisfies this.
  Setup(const SetupRequest& request, const common::OutputStreams& streams) : request_(request), streams_(streams) {}

  int Run() {
    // The || chain stops at the first step that returns false, and that step has already printed
    // its reason. The order matters: the folder must exist before anything is put in it, and
    // CopySamples must have written the signature source before BuildSignatureFile reads it. When
    // Check refuses, the list of made paths is still empty, so Undo touches nothing.
    if (!Check() || !MakeFolder() || !LinkPrograms() || !CopySamples() || !CopyDosPrograms() ||
        !BuildSignatureFile() || !WriteConfiguration() || !WriteControlFile()) {
      Undo();
      return 1;
    }
    Report();
    return 0;
  }

 private:
  // Returns false in every case, so that a step can print its reason and fail in one return
  // statement.
  bool Refuse(const std::string& why) {
    streams_.err("quarvel-setup: " + why + "\n");
    return false;
  }

  // Only looks and makes nothing, so that the foreseeable refusals come before the first change to
  // the disk.
  bool Check() {
    const std::string& folder = request_.folder;
    if (folder.find(' ') != std::string::npos) {
      return Refuse(folder + ": the path holds a blank; the repack command names the comment header " +
                    std::string(quarvel::kHeaderFileName) + " up to its first blank, so choose a path without one");
    }
    // BuildSignatureFile puts this directory between double quotes in its command, and a quote
    // inside it would end the quoted part early.
    if (request_.programsDir.find('"') != std::string::npos)
      return Refuse(request_.programsDir + ": a program directory with a double quote cannot be run");
    // Looked for here because a symbolic link can be made to a target that does not exist;
    // LinkPrograms alone would not notice a missing program.
    for (std::string_view program : kPrograms) {
      if (common::FindProgram(Join(request_.programsDir, program), "/").empty())
        return Refuse(Join(request_.programsDir, program) + ": no such program (see --programs)");
    }
    for (const std::string& name : SampleFiles()) {
      if (!common::FileExists(Join(request_.samplesDir, name)))
        return Refuse(Join(request_.samplesDir, name) + ": no such sample file (see --samples)");
    }
    for (std::string_view name : kDosPrograms) {
      if (!common::FileExists(DosProgramPath(name)))
        return Refuse(DosProgramPath(name) + ": no such DOS program (see --samples)");
    }
    // A folder that does not exist yet is fine, as MakeFolder creates it. One that exists must be
    // a directory without entries, which also means that what Undo later removes was made by this
    // run.
    if (common::FileExists(folder)) {
      if (!common::DirectoryExists(folder)) return Refuse(folder + ": exists and is not a folder");
      std::vector<common::DirEntry> entries;
      if (common::FileResult r = common::SearchDirectory(folder, "*.*", entries); !r.ok())
        return Refuse(r.message);
      if (!entries.empty())
        return Refuse(folder + ": the folder is not empty; an installation folder is made in a new or empty "
                               "folder, so that nothing in it is replaced");
    }
    return true;
  }

  bool MakeFolder() {
    std::vector<std::string> missing;
    // Climbs until it meets something that exists, collecting the deepest path first; the second
    // loop goes backwards to create parents before children. With only /bbs there and /bbs/a/b
    // wanted, the list is /bbs/a/b, /bbs/a, and /bbs/a is made first. A folder that was already
    // there is not recorded, so it survives a failed run.
    for (std::string dir = request_.folder; dir != "/" && !common::FileExists(dir); dir = ParentOf(dir))
      missing.push_back(dir);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (common::FileResult r = common::MakeDirectory(*it); !r.ok()) return Refuse(r.message);
      made_.push_back({*it, true});
    }
    return true;
  }

  bool LinkPrograms() {
    for (std::string_view program : kPrograms) {
      std::string link = Join(request_.folder, program);
      if (common::FileResult r = common::MakeSymbolicLink(Join(request_.programsDir, program), link); !r.ok())
        return Refuse(r.message);
      made_.push_back({link, false});
    }
    return true;
  }

  bool CopySamples() {
    for (const std::string& name : SampleFiles()) {
      std::string bytes;
      if (common::FileResult r = common::ReadWholeFile(Join(request_.samplesDir, name), bytes); !r.ok())
        return Refuse(r.message);
      // The samples are text files, so they go through DosText; the DOS programs must not.
      if (!WriteNewFile(name, DosText(bytes))) return false;
    }
    return true;
  }

  std::string DosProgramPath(std::string_view name) const {
    return Join(Join(request_.samplesDir, kDosFolder), name);
  }

  bool CopyDosPrograms() {
    for (std::string_view name : kDosPrograms) {
      std::string bytes;
      if (common::FileResult r = common::ReadWholeFile(DosProgramPath(name), bytes); !r.ok()) return Refuse(r.message);
      // Written byte for byte: DosText would put a CR before bytes that merely have the value of
      // an LF, and so damage the program.
      if (!WriteNewFile(name, bytes)) return false;
    }
    return true;
  }

  bool BuildSignatureFile() {
    const std::string target = Join(request_.folder, SignatureFileName());
    // Made by the program itself, so the file is what "quarvelsig build" gives the sysop.
    common::CommandLine command = {{"\"" + Join(request_.programsDir, "quarvelsig") + "\" build ", false},
                                   {Join(request_.folder, kSignatureSource), true},
                                   {" ", false},
                                   {target, true}};
    common::RunOptions options;
    options.workingDirectory = request_.folder;
    options.timeLimitSeconds = 60;
    common::RunResult result = common::RunDirect(command, options);
    // Recorded before the result is looked at, because a run that fails may still have left a
    // file. If it were missed, Undo would leave it behind and could not remove the folder around
    // it.
    if (common::FileExists(target)) made_.push_back({target, false});
    if (result.startError != 0)
      return Refuse("quarvelsig could not be started (error " + common::Decimal(result.startError) + ")");
    if (result.exitStatus != 0)
      return Refuse("quarvelsig build ended with exit code " + common::Decimal(result.exitStatus));
    return true;
  }

  bool WriteConfiguration() {
    config_.FirstRun = false;
    // A new installation checks the archives inside uploads too: a virus one archive deeper
    // is still a virus (the built-in default keeps them scanned as files).
    config_.NestedArchiveDepth = kNewNestedArchiveDepth;
    // This full path ends up in the repack command, which is why Check refuses a folder with a
    // blank in its name.
    quarvel::ApplyLinuxArchivers(config_, Join(request_.folder, quarvel::kHeaderFileName));
    // With noClamd set no socket is looked for, and clamd_ stays as it was constructed. RunSetup
    // refuses --clamd together with --no-clamd; for a request built elsewhere with both, noClamd
    // wins.
    if (!request_.noClamd) {
      // Without a named socket the candidates are tried and the one that answers is stored, or an
      // empty name if none does. With one, the list holds just that socket, and the result serves
      // only the report.
      clamd_ = quarvel::LookForClamd(request_.clamdSocket.empty() ? quarvel::ClamdSocketCandidates()
                                                                  : std::vector<std::string>{request_.clamdSocket});
      // A socket given by name is the sysop's choice, even while no clamd answers there.
      config_.ClamdSocket = request_.clamdSocket.empty() ? clamd_.socket : request_.clamdSocket;
    }
    const std::string path = Join(request_.folder, std::string(kBaseName) + ".CFG");
    std::string message;
    if (!quarvel::SaveConfiguration(path, config_, message)) return Refuse(message);
    made_.push_back({path, false});
    return true;
  }

  bool WriteControlFile() {
    // The folder is written as the host names it, not as Linux does, because the host is what
    // reads these lines. Letter name and sender come from config_, so they match the quarvel.CFG
    // saved in the step before.
    return WriteNewFile(kControlFile, common::JoinDosLines(ControlFileLines(common::FolderAsTheHostNamesIt(request_.folder),
                                                                            config_.LetterFileName.str(),
                                                                            common::Trim(config_.ProgramName.str()))));
  }

  bool WriteNewFile(std::string_view name, std::string_view bytes) {
    const std::string path = Join(request_.folder, name);
    // An existing file is refused and not recorded, so Undo will not delete something this run did
    // not write. Recording comes only after a successful write.
    if (common::FileExists(path)) return Refuse(path + ": exists already");
    if (common::FileResult r = common::WriteFileAtomically(path, bytes); !r.ok()) return Refuse(r.message);
    made_.push_back({path, false});
    return true;
  }

  // Usable before WriteConfiguration has run: BuildSignatureFile calls it while config_ still
  // holds the extension it was constructed with.
  std::string SignatureFileName() const { return std::string(kBaseName) + config_.SignatureExtension.str(); }

  void Undo() {
    // Newest first, so files and links go before the folder that holds them, and inner folders
    // before outer ones; a directory can be removed only once it is empty.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (it->second) common::RemoveDirectory(it->first);
      else common::DeleteFile(it->first);
    }
    made_.clear();
  }

  void Report() {
    const std::string& folder = request_.folder;
    auto line = [&](std::string_view files, std::string_view what) {
      std::string padded(files);
      // Pads the first column to 30 characters, but always leaves at least one blank: the 28
      // characters of "quarvel gtusernum quarvelsig" get two blanks, while a text of 30 grows to
      // 31.
      padded.resize(std::max<std::size_t>(padded.size() + 1, 30), ' ');
      streams_.out("  " + padded + std::string(what) + "\n");
    };
    streams_.out("Made the installation folder " + folder + "\n");
    // The program names are spelled out here and in the DOS programs' line below, apart from
    // kPrograms and kDosPrograms, so a change to those lists needs one here too.
    line("quarvel gtusernum quarvelsig", "links to the programs in " + request_.programsDir);
    line(config_.ThanksTemplate.str() + ".zup ... " + config_.AddOnTemplate.str() + ".zup",
         "letter templates, to edit for your board");
    line(kPdList, "phrases that mark documentation as public domain");
    line(quarvel::kHeaderFileName, "the archive comment of repacked uploads");
    line(std::string(kSignatureSource) + " " + SignatureFileName(), "signature source, and the file built from it");
    line(std::string(kBaseName) + ".CFG", "the configuration: Linux archivers, FirstRun = false,");
    line("", "archives inside uploads checked " + common::Decimal(kNewNestedArchiveDepth) +
                 " levels deep (NestedArchiveDepth)");
    line(kControlFile, "the message control file: how the host sends the letters");
    line("QUARVEL.COM GTUSERNU.COM", "DOS programs: in a DOS emulator, the batch file's QUARVEL and");
    line("", "GTUSERNUM; they need \"quarvel-bridge " + folder + "\" running on Linux");

    // A missing archiver is only reported: the installation is complete without it, and Run still
    // returns 0.
    for (const std::string& program : quarvel::MissingArchivers(config_, folder)) {
      const std::string package(quarvel::PresetPackage(program));
      streams_.out("Not found on PATH: " + program + (package.empty() ? "" : " (Debian package " + package + ")") +
                   "; install it before the first call.\n");
    }
    if (request_.noClamd) {
      streams_.out("No clamd (--no-clamd): the signature table alone checks the files.\n");
    } else if (!clamd_.socket.empty()) {
      streams_.out("clamd answers at " + clamd_.socket + " (" + clamd_.version +
                   "): it also scans every file of every upload (ClamdSocket).\n");
    } else {
      // Reached when no clamd answered. The configured socket is then empty if the search found
      // nothing, but still set if --clamd named one, and the two cases need different advice.
      for (const std::string& silent : clamd_.silent) streams_.out("No clamd answers at " + silent + "\n");
      streams_.out(config_.ClamdSocket.empty()
                       ? "No second scanner: ClamdSocket is left empty. Debian's clamav-daemon gives one (README).\n"
                       : "ClamdSocket is " + config_.ClamdSocket.str() +
                             " all the same: until a clamd answers there, every upload stays in the upload directory.\n");
    }
    streams_.out("Next: set your name and the file area in the installation mode (GTPATH names the\n"
                 "host directory, the folder of GT.CNF):\n"
                 "  GTPATH=/path/to/gt/ " + Join(folder, "quarvel") + " /INSTALL\n");
  }

  const SetupRequest& request_;
  const common::OutputStreams& streams_;
  quarvel::Configuration config_;
  quarvel::ClamdLookout clamd_;
  // Entries are added as soon as a thing exists; a step that makes something without adding it
  // here would leave it behind after a failure.
  std::vector<std::pair<std::string, bool>> made_;  // path, is a directory; in the order made
};

}  // namespace

// Check and CopySamples both take their list from here, so what is checked is what is copied. The
// template names come from a default configuration, the same state Setup's own config_ starts in,
// which keeps the copied files in line with the names the new installation uses.
std::vector<std::string> SampleFiles() {
  const quarvel::Configuration defaults;
  std::vector<std::string> files;
  for (const std::string& name : {defaults.ThanksTemplate.str(), defaults.IntroTemplate.str(),
                                  defaults.NoDocTemplate.str(), defaults.NotPdTemplate.str(),
                                  defaults.BadFileTemplate.str(), defaults.AlertTemplate.str(),
                                  defaults.IdiotTemplate.str(), defaults.AddOnTemplate.str()})
    files.push_back(name + ".zup");
  files.push_back(std::string(kPdList));
  files.push_back(std::string(quarvel::kHeaderFileName));
  files.push_back(std::string(kSignatureSource));
  return files;
}

// Fills in no defaults: a caller other than RunSetup must set the folder and both directories
// itself. Returns 0 when made, 1 when refused or failed.
int MakeInstallationFolder(const SetupRequest& request, const common::OutputStreams& streams) {
  return Setup(request, streams).Run();
}

int RunSetup(const std::vector<std::string>& args, std::string_view ownPath, const common::OutputStreams& streams) {
  // Looked at before anything else, wherever they stand: they print and make nothing.
  for (const std::string& arg : args) {
    // Even an unknown option does not get in the way: "--bogus --help" prints the help and returns
    // 0.
    if (const std::string answer = common::InfoAnswer(arg, kUsage, "quarvel-setup"); !answer.empty()) {
      streams.out(answer);
      return 0;
    }
  }
  SetupRequest request;
  std::string folder;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--programs" || arg == "--samples" || arg == "--clamd") {
      // The next argument is taken as the value whatever it looks like, so "--clamd --samples"
      // names a socket "--samples". A missing or empty value is a usage error, and a repeated
      // option keeps its last value.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        streams.err("quarvel-setup: " + arg + (arg == "--clamd" ? " needs a socket\n" : " needs a directory\n") +
                    std::string(kUsage));
        return 2;
      }
      (arg == "--programs" ? request.programsDir : arg == "--samples" ? request.samplesDir : request.clamdSocket) =
          common::ToHostPath(args[++i]);
    } else if (arg == "--no-clamd") {
      request.noClamd = true;
    } else if (!arg.empty() && arg[0] == '-') {
      streams.err("quarvel-setup: unknown option " + arg + "\n" + std::string(kUsage));
      return 2;
    } else if (!folder.empty() || arg.empty()) {
      streams.err("quarvel-setup: give one folder\n" + std::string(kUsage));
      return 2;
    } else {
      folder = arg;
    }
  }
  // Tested after the loop, so the order in which the two options were given does not matter.
  if (request.noClamd && !request.clamdSocket.empty()) {
    streams.err("quarvel-setup: give --clamd or --no-clamd, not both\n" + std::string(kUsage));
    return 2;
  }
  if (folder.empty()) {
    streams.err("quarvel-setup: no folder given\n" + std::string(kUsage));
    return 2;
  }
  request.folder = common::ToHostPath(folder);
  // Cuts the tool's own path after its last slash: /usr/bin/quarvel-setup gives /usr/bin/.
  if (request.programsDir.empty()) {
    std::string own = common::ProgramPath(ownPath);
    request.programsDir = common::ToHostPath(own.substr(0, own.rfind('/') + 1));
  }
  // Must follow the step above, since it builds on the programs directory: /usr/bin leads to
  // /usr/share/quarvel. Giving --programs alone therefore moves the default for the samples as
  // well.
  if (request.samplesDir.empty()) request.samplesDir = Join(ParentOf(request.programsDir), "share/quarvel");
  return MakeInstallationFolder(request, streams);
}

}  // namespace setup
