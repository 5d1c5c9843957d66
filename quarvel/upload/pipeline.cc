#include "quarvel/upload/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/picture.h"
#include "common/text/text.h"
#include "common/time/dates.h"
#include "quarvel/state/left_behind.h"
#include "quarvel/upload/lists.h"
#include "quarvel/upload/moves.h"
#include "quarvel/upload/scan.h"
#include "quarvel/upload/walk.h"

namespace quarvel {

namespace {

bool Has(uint8_t outcome, OutcomeBit bit) { return (outcome & (1u << bit)) != 0; }

// Free space an unpack must leave on the work root's file system, whatever UnpackSizeLimit
// allows: below it the unpacker is stopped and the upload counts as failed to unpack. A fixed
// figure, not a share of the disk: room for the run's logs, lists and letters and for the
// host's own work, while a share of a large disk would refuse uploads on a disk with
// gigabytes free (and the file system keeps its own reserve for root besides).
constexpr uint64_t kUnpackFreeSpaceMargin = 64ull * 1024 * 1024;

// The values that name the upload: CurrentUpload for logs and comparisons, the listed
// name and its host path for every file operation.
void BeginUpload(RunState& state, const std::string& path) {
  state.CurrentUpload = common::UpperCase(path);
  state.UploadName = common::FileNamePart(path);
  state.UploadHostPath = common::JoinHost(HostDirectoryOf(state, common::DirectoryPart(path)), state.UploadName);
  // The names this upload may write in the file area get no hidden copy that the next run
  // could put back over what this one writes.
  DropKeptCopiesOf(state, state.UploadName.substr(0, state.UploadName.find('.')));
  EndLeftBehindCheck(state);
}

std::string LoggedFileName(const RunState& state) { return common::FileNamePart(state.CurrentUpload.str()); }

// A directory text of the settings as the command's own text: quoted when it holds a
// blank, so that it stays one word.
void AppendDirectory(common::CommandLine& command, std::string_view directory) {
  const bool quote = directory.find_first_of(" \t") != std::string_view::npos &&
                     directory.find('"') == std::string_view::npos;
  command.push_back({quote ? "\"" + std::string(directory) + "\"" : std::string(directory), false});
}

common::RunOptions OptionsFor(RunState& state, const std::string& workHost, bool unpacking) {
  common::RunOptions options;
  options.workingDirectory = workHost;
  options.startDirectory = common::ToHostPath(state.StartDirectory.str());
  options.timeLimitSeconds = state.config.ProgramTimeLimit;
  if (unpacking) {
    options.writeLimitBytes = static_cast<uint64_t>(state.config.UnpackSizeLimit) * 1024;
    options.freeSpaceMargin = kUnpackFreeSpaceMargin;
  }
  options.logLine = [&state](const std::string& line) { LogActivity(state, line); };
  options.programsFound = &state.ProgramsFound;
  return options;
}

// The DOS error of a path that names no folder.
constexpr int kPathNotFound = 3;

// The host path of a work directory's text (the last component taken as it is).
std::string HostPathOfWorkText(const RunState& state, const std::string& text) {
  return common::JoinHost(FullPathText(state, common::DirectoryPart(text)), common::FileNamePart(text));
}

std::string WorkDirectoryTextOf(const RunState& state, std::string_view name) {
  return common::EnsureTrailingSeparator(state.WorkRootDirectory) + std::string(name);
}

std::string WorkHostPath(const RunState& state) { return HostPathOfWorkText(state, state.WorkDirectory); }

// The extension that picks an upload's archiver: from its own name, since CurrentUpload
// holds at most 255 characters, and the path of a long name cut there would lose its
// extension and pass the archive by unchecked.
std::string ArchiveExtensionOf(std::string_view name) {
  return common::Cut(common::ExtensionOf(common::UpperCase(name)), 3);
}

// The archiver slot of an extension: the last that names it, -1 when none does.
int ArchiverSlotOf(const RunState& state, std::string_view extension) {
  int found = -1;
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    if (state.config.ArchiverExtensions[slot].str() == extension) found = slot;
  }
  return found;
}

// The same, -1 also when the slot's unpacker is switched off.
int UnpackSlotOf(const RunState& state, std::string_view extension) {
  const int slot = ArchiverSlotOf(state, extension);
  return slot >= 0 && state.config.UnpackCommands[slot].str() != kSlotNotUsed ? slot : -1;
}

// The unpack command for the upload `sourceName` in `sourceDirectory` (ending with a separator).
common::CommandLine UnpackCommand(const RunState& state, int slot, std::string_view sourceDirectory,
                                  std::string_view sourceName) {
  common::CommandLine command;
  command.push_back({state.config.UnpackCommands[slot].str() + " ", false});
  AppendDirectory(command, sourceDirectory);
  command.push_back({std::string(sourceName), true});
  return command;
}

// Makes the work directory and enters it: 0, or the DOS error of the step that failed.
// `fresh` tells whether it was made just now (and so holds nothing).
int EnterWorkDirectory(const std::string& workHost, bool& fresh) {
  common::FileResult made = common::MakeDirectory(workHost);
  fresh = made.ok();
  common::FileResult entered = common::ChangeDirectory(workHost);
  if (entered.ok()) return 0;
  return made.ok() || made.error == EEXIST ? entered.DosError() : made.DosError();
}

// Deletes the folder `hostFolder` with everything in it, links not followed (a link is
// deleted, never what it points to). A folder is made writable first, so that what an
// unpacker made read-only can go; what lies deeper than 64 folders stays.
void RemoveTree(const std::string& hostFolder) {
  common::SetAttributes(hostFolder, 0);
  common::EmptyFolder(hostFolder);
  common::RemoveDirectory(hostFolder);
}

// Deletes the folders in the work directory with all they hold. Only an upload that failed
// because of them leaves such folders; they hold nothing but copies of what the upload,
// kept whole, holds.
void RemoveFolders(const std::string& workHost) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & common::kDirectory) != 0) RemoveTree(common::JoinHost(workHost, entry.name));
  }
}

// Deletes what a run that ended early left in the work directory, folders included, so
// that the unpacker starts in an empty one.
void ClearLeftovers(const std::string& workHost) { common::EmptyFolder(workHost); }

// True when the work directory holds anything but regular files: what the three steps
// below look for. Most unpacks leave files only, and one look settles them.
bool HoldsMoreThanFiles(const std::string& workHost) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  return std::any_of(entries.begin(), entries.end(), [](const common::DirEntry& entry) {
    return (entry.attributes & (common::kSystem | common::kDirectory)) != 0;
  });
}

// Deletes every entry the unpacker made that is neither a regular file nor a directory:
// a link would let the scan and the packer read files outside the upload, a device or a
// fifo would never end.
void RemoveNonFiles(RunState& state, const std::string& workHost) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & common::kSystem) == 0 || (entry.attributes & common::kDirectory) != 0) continue;
    common::DeleteFile(common::JoinHost(workHost, entry.name));
    LogActivity(state, "not a file " + LoggedFileName(state) + ":" + ShownName(entry.name) + " (deleted)");
  }
}

// Removes the folders under `hostDirectory` that hold nothing but empty folders (an
// unpacker that drops folders may still make them): they hide no file from the check.
void RemoveEmptyFolders(const std::string& hostDirectory, int depth = 0) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(hostDirectory, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & common::kDirectory) == 0) continue;
    const std::string folder = common::JoinHost(hostDirectory, entry.name);
    if (depth < 64) RemoveEmptyFolders(folder, depth + 1);
    common::RemoveDirectory(folder);
  }
}

// The check sees only the files directly in the work directory (the system's unpackers
// extract flat): files in a folder that an unpacker left (unar keeps the folders of a ZOO
// archive, a configured command may keep any archive's) would be neither scanned nor
// repacked. Such an upload cannot be checked and counts as failed to unpack. Runs after
// the non-files and the empty folders are gone.
void FailOnFolders(RunState& state, const std::string& workHost, common::RunResult& unpack) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & common::kDirectory) == 0) continue;
    LogActivity(state, "has folder " + LoggedFileName(state) + ":" + ShownName(entry.name) + " (cannot be checked)");
    unpack.exitStatus = 255;
    return;
  }
}

void HoldIfPresent(RunState& state) {
  if (common::FileExists(state.UploadHostPath) && !IsHeldThisRun(state, state.UploadName)) {
    HoldUpload(state, "it could not be put away");
  }
}

// True when a name may mean more than itself to an archiver: unzip and 7zz take "*", "?"
// and "[...]" in an archive's name as a pattern (so "[X].ZIP" would unpack X.ZIP instead).
// Only letters, digits and "._-~" are taken as they are.
bool NeedsAlias(std::string_view name) {
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-' || c == '~';
    if (!plain) return true;
  }
  return false;
}

bool TemplateIsEmpty(const RunState& state) { return common::Trim(state.config.RepackCommand.str()).empty(); }

// While the repack command works on a processed upload in the file area, the upload as it
// came lives on under a hidden name beside it: a packer that replaces an archive (zip)
// deletes it first and then renames its new file into its place, and a run killed between
// the two, or a power cut before the new file is on the disk, must not take the upload
// with it. The upload itself is renamed aside, so it stays on the disk as it is, and the
// packer gets a copy under the upload's name. A copy, not a second name (hard link): zip
// rewrites an archive that has more than one name in place. The hidden copy goes once the
// file area has been flushed, after the walk (DropKeptCopies).
constexpr std::string_view kKeptSuffix = ".quarvel-keep";
std::string KeptName(std::string_view name) { return "." + std::string(name) + std::string(kKeptSuffix); }

// The upload renamed to its hidden name and copied back under its own. False when it stays
// alone under its own name (the packer then works on it unguarded, as it would without).
bool SetUploadAside(const std::string& own, const std::string& kept) {
  if (!common::RenameFile(own, kept).ok()) return false;
  if (common::CopyFile(kept, own, false).ok()) return true;
  // Back under its own name; if even that fails, it is put back after the command.
  return !common::RenameFile(kept, own).ok();
}

// Puts the hidden copy back under the upload's own name, over whatever lies there.
void PutKeptBack(const std::string& own, const std::string& kept) {
  if (common::FileExists(own)) common::DeleteFile(own);
  common::RenameFile(kept, own);
}

// Accepted and already of RepackType: moved to the file area, the repack command run over it.
void ProcessAccepted(RunState& state, const std::string& destination, const std::string& workHost) {
  MoveUpload(state, "");
  bool flushAhead = false;  // the new form waits for its flush, with the upload kept beside it
  if (!destination.empty() && !TemplateIsEmpty(state)) {
    const std::string own = common::JoinHost(destination, state.UploadName);
    const std::string kept = common::JoinHost(destination, KeptName(state.UploadName));
    const bool keeping = SetUploadAside(own, kept);
    common::CommandLine name;
    AppendDirectory(name, common::EnsureTrailingSeparator(destination));
    name.push_back({state.UploadName, true});
    name.push_back({" ", false});
    common::CommandLine command = ExpandRepackTemplate(state.config.RepackCommand.str(), name, {{" ", false}});
    command.push_back({" >nul", false});
    common::RunInterpreted(command, OptionsFor(state, workHost, false));
    if (keeping) {
      if (common::FileExists(own)) {
        state.KeptCopies.push_back({own, kept});
        flushAhead = true;
      } else {
        PutKeptBack(own, kept);
      }
    }
  }
  LogActivity(state, " processed  " + LoggedFileName(state) + state.UploadSizeText.str());
  if (destination.empty()) return;
  const std::string moved = common::JoinHost(destination, state.UploadName);
  common::SetFileTime(moved, state.UploadTime);
  // After its time is set: the flush at the walk's end then has nothing left to write.
  if (flushAhead) {
    if (state.FlushingAhead == nullptr) state.FlushingAhead = std::make_shared<common::FlushAhead>();
    state.FlushingAhead->Add(moved);
  }
}

// Accepted, of another type: the contents packed into a new archive in the file area.
void RepackAccepted(RunState& state, const std::string& destination, const std::string& workHost) {
  const std::string base = state.UploadName.substr(0, state.UploadName.find('.'));
  const std::string fileName = LoggedFileName(state);
  const std::string loggedBase = fileName.substr(0, fileName.find('.'));
  if (destination.empty()) {
    LogActivity(state, "not packed " + state.CurrentUpload.str() + " (no destination directory)");
    return;
  }
  if (TemplateIsEmpty(state)) {
    LogPackingError(state, "re", 2, 0, loggedBase);
    return;
  }
  common::CommandLine name;
  AppendDirectory(name, common::EnsureTrailingSeparator(destination));
  name.push_back({base, true});
  name.push_back({" ", false});
  const std::string workRoot = FullPathText(state, state.WorkRootDirectory);
  common::CommandLine files;
  AppendDirectory(files, common::EnsureTrailingSeparator(workRoot));
  files.push_back({state.UploadName, true});
  files.push_back({std::string(1, common::SeparatorOf(common::EnsureTrailingSeparator(workRoot))) + "*.* ", false});

  common::RunResult run = common::RunInterpreted(ExpandRepackTemplate(state.config.RepackCommand.str(), name, files),
                                                 OptionsFor(state, workHost, false));
  if (run.startError != 0 || run.exitStatus != 0) {
    LogPackingError(state, "re", run.startError, run.exitStatus, loggedBase);
    return;
  }
  const std::string packed = common::EnsureTrailingSeparator(destination) + base + "." + state.config.RepackType.str();
  if (!common::FileExists(packed)) {
    // The packer said it was done but made nothing: the upload must not go.
    LogActivity(state, "not found  " + packed + " (" + state.CurrentUpload.str() + " stays)");
    return;
  }
  LogActivity(state, " Repacked   " + fileName + " to " + loggedBase + "." + state.config.RepackType.str());
  common::SetFileTime(packed, state.UploadTime);
  std::vector<bool> flushed;  // the packer does not flush; the upload goes next
  common::FlushFilesToDisk({common::ToHostPath(packed)}, flushed);
  common::RemoveFile(state.UploadHostPath);
}

// Not passed: the upload is moved to the first destination that applies, or erased.
void ProcessProblem(RunState& state) {
  const std::string fileName = LoggedFileName(state);
  const std::string& size = state.UploadSizeText.str();
  const bool erase = state.config.EraseRejected;
  if (Has(state.FileOutcome, VirusFound)) {
    LogActivity(state, "KILLED  UL " + fileName + size);
    if (erase) {
      LogActivity(state, " erased     " + state.CurrentUpload.str() + size);
      state.UploadHandled = true;
    } else {
      LogActivity(state, "virus !!!! " + fileName);
      MoveUploadToVirusDirectory(state);
    }
  }
  if (Has(state.FileOutcome, UnpackFailed)) {
    LogActivity(state, "ERROR in   " + fileName);
    if (state.CallerFullName.str() != kSysopCaller && !erase) MoveUpload(state, kBadFileDirectory);
  }
  if (Has(state.FileOutcome, UnwantedFile)) MoveUpload(state, kUnwantedDirectory);
  if (Has(state.FileOutcome, NoDocs)) MoveUpload(state, kNoDocDirectory);
  if (Has(state.FileOutcome, NotPd)) MoveUpload(state, kNotPdDirectory);
  if (erase) {
    UpdateDescriptionLists(state, state.CurrentUpload.str(), "");
    common::RemoveFile(state.UploadHostPath);
    LogActivity(state, "KILLED  UL " + fileName + size);
  }
  HoldIfPresent(state);
}

// Ends the early unpack at `index` of EarlyUnpacks: its unpacker is killed if it still runs,
// and its work directory removed with all it holds.
void DropEarlyUnpackAt(RunState& state, std::size_t index) {
  const RunState::EarlyUnpack early = state.EarlyUnpacks[index];
  state.EarlyUnpacks.erase(state.EarlyUnpacks.begin() + static_cast<std::ptrdiff_t>(index));
  early.run->Drop();
  RemoveTree(HostPathOfWorkText(state, early.work));
}

// The unpack of the upload the walk hands on next (NextUpload) starts now, while this one is
// checked and put away: it reads only that upload, writes only in that upload's own work
// directory, is watched by the write guard all the time, and its output and log lines
// come in its own turn. Only when nothing this upload does can change what it unpacks:
// not for an upload of this one's base name (this one's new archive may be written under
// that name), and not for a name that is copied under a plain name to be unpacked (the
// copy's name is the same for every upload). Nothing is started when anything is amiss:
// the upload is then unpacked in its turn, as always.
void StartEarlyUnpack(RunState& state) {
  const std::string path = state.NextUpload;
  auto queued = [&](const RunState::EarlyUnpack& early) { return early.path == path; };
  if (path.empty() || std::any_of(state.EarlyUnpacks.begin(), state.EarlyUnpacks.end(), queued)) return;
  const std::string name = common::FileNamePart(path);
  const int slot = UnpackSlotOf(state, ArchiveExtensionOf(name));
  auto baseOf = [](std::string_view upload) { return common::UpperCase(upload.substr(0, upload.find('.'))); };
  if (slot < 0 || NeedsAlias(name) || baseOf(name) == baseOf(state.UploadName)) return;
  const std::string sourceDirectory =
      common::EnsureTrailingSeparator(HostDirectoryOf(state, common::DirectoryPart(path)));
  if (!common::FileExists(common::JoinHost(sourceDirectory, name))) return;

  const std::string workText = WorkDirectoryTextOf(state, name);
  const std::string workHost = HostPathOfWorkText(state, workText);
  common::FileResult made = common::MakeDirectory(workHost);
  if (!made.ok() && made.error != EEXIST) return;
  if (!made.ok()) ClearLeftovers(workHost);
  auto run = std::make_shared<common::BackgroundRun>();
  if (run->Start(UnpackCommand(state, slot, sourceDirectory, name), OptionsFor(state, workHost, true))) {
    state.EarlyUnpacks.push_back({path, workText, std::move(run)});
  } else if (made.ok()) {
    common::RemoveDirectory(workHost);
  }
}

// The unpack started early for the current upload (the first of EarlyUnpacks), in its turn:
// its output and log lines now. One that the guard stopped for low free space is done
// again, alone: the upload before it still had its files on the disk then, and another
// early unpack may have been writing beside it, so that one goes too (it is started again
// afterwards).
common::RunResult FinishEarlyUnpack(RunState& state, const common::CommandLine& command, const std::string& workHost) {
  const std::shared_ptr<common::BackgroundRun> run = state.EarlyUnpacks.front().run;
  state.EarlyUnpacks.erase(state.EarlyUnpacks.begin());
  common::RunResult unpack = run->Wait();
  if (!unpack.spaceLow) {
    run->PutOut();
    return unpack;
  }
  run->Drop();
  DropEarlyUnpack(state);
  ClearLeftovers(workHost);
  return common::RunDirect(command, OptionsFor(state, workHost, true));
}

char HexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

}  // namespace

common::CommandLine ExpandRepackTemplate(std::string_view repackTemplate, const common::CommandLine& nameToken,
                                         const common::CommandLine& fileToken) {
  common::CommandLine command;
  std::string own;
  auto flush = [&] {
    if (!own.empty()) command.push_back({own, false});
    own.clear();
  };
  for (std::size_t i = 0; i < repackTemplate.size(); ++i) {
    const char c = repackTemplate[i];
    if (c != '%' || i + 1 == repackTemplate.size()) {
      own += c;
      continue;
    }
    const char letter = repackTemplate[++i];
    const common::CommandLine& token = (letter == 'F' || letter == 'f') ? fileToken : nameToken;
    flush();
    command.insert(command.end(), token.begin(), token.end());
  }
  flush();
  return command;
}

std::string PackingErrorCode(int startError, int exitStatus) {
  return {HexDigit(startError >> 4), HexDigit(startError), HexDigit(exitStatus >> 4), HexDigit(exitStatus)};
}

void LogPackingError(RunState& state, std::string_view prefix, int startError, int exitStatus,
                     std::string_view name) {
  LogActivity(state, std::string(prefix) + "-packing error (" + PackingErrorCode(startError, exitStatus) + ") " +
                         std::string(name) + state.UploadSizeText.str());
}

Stop ProcessArchiveUpload(RunState& state, const std::string& path) {
  BeginUpload(state, path);
  state.UploadHandled = false;
  state.UploadExtension = ArchiveExtensionOf(state.UploadName);
  state.ArchiverSlot = ArchiverSlotOf(state, state.UploadExtension.str());
  // Unpacks started early for uploads before this one (that went meanwhile) are not needed.
  while (!state.EarlyUnpacks.empty() && state.EarlyUnpacks.front().path != path) DropEarlyUnpackAt(state, 0);
  if (state.ArchiverSlot < 0 || state.config.UnpackCommands[state.ArchiverSlot].str() == kSlotNotUsed) return {};
  BeginLeftBehindCheck(state);
  // Unpacked early (so it needs no copy under a plain name): the next upload's unpacker may
  // start beside it at once. One unpacked in its turn runs alone.
  bool early = !state.EarlyUnpacks.empty();
  if (early) StartEarlyUnpack(state);

  state.WorkDirectory = WorkDirectoryTextOf(state, state.UploadName);
  state.FileOutcome = 0;
  const std::string fileName = LoggedFileName(state);
  const std::string workHost = WorkHostPath(state);
  const std::string startHost = common::ToHostPath(state.StartDirectory.str());

  // The unpacker reads the upload itself, or, when its name could be read as a pattern, a
  // copy of it under a plain name beside the work directory.
  std::string sourceDirectory = common::EnsureTrailingSeparator(HostDirectoryOf(state, common::DirectoryPart(path)));
  std::string sourceName = state.UploadName, alias;
  common::RunResult unpack;
  bool fresh = false;
  unpack.startError = EnterWorkDirectory(workHost, fresh);
  if (unpack.startError == 0 && NeedsAlias(state.UploadName)) {
    sourceDirectory = common::EnsureTrailingSeparator(FullPathText(state, state.WorkRootDirectory));
    sourceName = ".upload." + state.UploadExtension.str();
    alias = common::JoinHost(sourceDirectory, sourceName);
    common::DeleteFile(alias);
    unpack.startError = common::CopyFile(state.UploadHostPath, alias, false).DosError();  // gone after the unpack
  }
  if (unpack.startError == 0) {
    const common::CommandLine command = UnpackCommand(state, state.ArchiverSlot, sourceDirectory, sourceName);
    if (early) {
      unpack = FinishEarlyUnpack(state, command, workHost);
      early = false;
    } else {
      if (!fresh) ClearLeftovers(workHost);
      unpack = common::RunDirect(command, OptionsFor(state, workHost, true));
    }
    // The scan reads the current directory: it must still be the work directory the
    // unpacker wrote into. Removed or made anew meanwhile, it names nothing or another
    // folder, and the upload cannot be checked (DOS error 3, path not found).
    if (unpack.startError == 0 && unpack.exitStatus == 0 && !common::SameEntry(".", workHost))
      unpack.startError = kPathNotFound;
    if (unpack.startError == 0 && unpack.exitStatus == 0 && HoldsMoreThanFiles(workHost)) {
      RemoveNonFiles(state, workHost);
      RemoveEmptyFolders(workHost);
      FailOnFolders(state, workHost, unpack);
    }
  }
  if (!alias.empty()) common::DeleteFile(alias);
  if (early) DropEarlyUnpackAt(state, 0);  // the work directory could not be entered
  StartEarlyUnpack(state);

  if (unpack.startError != 0 || unpack.exitStatus != 0) {
    SetOutcome(state, UnpackFailed);
    LogPackingError(state, "Un", unpack.startError, unpack.exitStatus, fileName);
    if (state.CallerFullName.str() != kSysopCaller) {
      MoveUpload(state, kBadFileDirectory);
      HoldIfPresent(state);
    }
  } else {
    if (state.config.VerboseLog) LogActivity(state, "unpacked   " + fileName);
    if (Stop stop = ScanUploadContents(state)) return stop;
    if (state.config.VerboseLog) LogActivity(state, " tested     " + fileName + state.UploadSizeText.str());

    const bool passed = Has(state.FileOutcome, Passed);
    if (!passed && (state.config.MoveUploads || Has(state.FileOutcome, VirusFound))) {
      ProcessProblem(state);
    } else {
      const std::string destination = FullPathText(state, state.config.DestinationDirectory.str());
      if (common::UpperCase(state.UploadExtension.str()) == common::UpperCase(state.config.RepackType.str())) {
        ProcessAccepted(state, destination, workHost);
      } else {
        RepackAccepted(state, destination, workHost);
      }
      if (!state.UploadHandled && !destination.empty()) {
        UpdateDescriptionLists(state, state.CurrentUpload.str(), common::EnsureTrailingSeparator(destination));
      }
    }
  }

  const bool inWorkDirectory = common::SameEntry(common::CurrentDirectory(), workHost);
  EraseWorkDirectory(state);
  common::ChangeDirectory(startHost);
  if (inWorkDirectory) RemoveFolders(workHost);
  common::RemoveDirectory(workHost);
  return {};
}

Stop ProcessPlainUpload(RunState& state, const std::string& path) {
  if (IsHeldUpload(state, common::FileNamePart(path))) return {};
  BeginUpload(state, path);
  BeginLeftBehindCheck(state);
  state.FileOutcome = 0;
  if (Stop stop = ScanFile(state, path)) return stop;
  state.console->ClearRow();
  CheckUnwanted(state, LoggedFileName(state));
  state.UploadHandled = false;
  if (state.FileOutcome == 0) state.FileOutcome = kPassedValue;
  if (state.RunOutcome == 0 && !state.LeftBehind.currentIsEarlier) state.RunOutcome = kPassedValue;

  const std::string fileName = LoggedFileName(state);
  if (Has(state.FileOutcome, Passed)) LogActivity(state, "THANKS for " + fileName + state.UploadSizeText.str());
  const bool unwanted = Has(state.FileOutcome, UnwantedFile), infected = Has(state.FileOutcome, VirusFound);
  if (unwanted || infected) LogActivity(state, "KILLED  UL " + fileName + state.UploadSizeText.str());
  if (unwanted) MoveUpload(state, kUnwantedDirectory);
  if (infected) MoveUploadToVirusDirectory(state);
  MoveUpload(state, "");
  return {};
}

void EraseWorkDirectory(RunState& state) {
  if (state.WorkDirectory.empty()) return;
  const std::string workHost = WorkHostPath(state);
  const std::string current = common::CurrentDirectory();
  if (current.empty() || !common::SameEntry(current, workHost)) return;

  state.console->WriteLine("Erasing Work Directory and files:");
  const bool listEach = state.config.VerboseLog || Has(state.FileOutcome, VirusFound);
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & (common::kDirectory | common::kVolume)) != 0) continue;
    const std::string shown = ShownName(entry.name);
    if (listEach) {
      const uint32_t date = entry.dosTime >> 16, time = entry.dosTime & 0xFFFF;
      const int32_t day = common::DayNumber(static_cast<int>(date & 31), static_cast<int>((date >> 5) & 15),
                                            static_cast<int>((date >> 9) + 1980));
      const int32_t seconds = common::SecondsOfDay(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                                                   static_cast<int>((time & 31) * 2));
      const uint64_t kb = entry.size < 1024 ? 1 : entry.size / 1024;
      LogActivity(state, " contains" + common::RightAlign(shown, 16) + " " +
                             common::FormatDate(common::DatePicture(state.country), day, state.country.dateSeparator) +
                             " " +
                             common::FormatTime(common::TimePicture(state.country), seconds, state.country.timeSeparator) +
                             " " + common::Cut(common::FormatPicture(static_cast<double>(kb), "###,###,"), 7) + " K");
    }
    common::RemoveFile(common::JoinHost(workHost, entry.name));
    state.console->Write(common::RightAlign(shown, 16));
  }
  state.console->WriteLine("");
}

void RestoreKeptUploads(RunState& state) {
  const std::string destination = FullPathText(state, state.config.DestinationDirectory.str());
  if (destination.empty()) return;
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(destination, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    const std::string& name = entry.name;
    if ((entry.attributes & (common::kDirectory | common::kSystem)) != 0 || name.size() <= kKeptSuffix.size() + 1 ||
        name[0] != '.' || !name.ends_with(kKeptSuffix)) {
      continue;
    }
    const std::string own = name.substr(1, name.size() - 1 - kKeptSuffix.size());
    LogActivity(state, "restored   " + common::EnsureTrailingSeparator(destination) + ShownName(own));
    PutKeptBack(common::JoinHost(destination, own), common::JoinHost(destination, name));
  }
}

void DropEarlyUnpack(RunState& state) {
  while (!state.EarlyUnpacks.empty()) DropEarlyUnpackAt(state, state.EarlyUnpacks.size() - 1);
}

bool IsHeldUpload(const RunState& state, std::string_view name) { return IsHeldThisRun(state, name); }

}  // namespace quarvel
