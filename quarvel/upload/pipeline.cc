#include "quarvel/upload/pipeline.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/activity_log.h"
#include "quarvel/state/left_behind.h"
#include "quarvel/state/run_lock.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/clamd_check.h"
#include "quarvel/upload/lists.h"
#include "quarvel/upload/moves.h"
#include "quarvel/upload/processing_command.h"
#include "quarvel/upload/nested_archives.h"
#include "quarvel/upload/put_away.h"
#include "quarvel/upload/scan.h"
#include "quarvel/upload/taken_upload.h"
#include "quarvel/upload/uncheckable_entries.h"
#include "quarvel/upload/upload_paths.h"
#include "quarvel/upload/work_directory.h"

namespace quarvel {

namespace {

// The DOS error of a path that names no folder.
constexpr int kPathNotFound = 3;

// The values that name the upload: CurrentUpload for logs and comparisons, the listed
// name and its host path for every file operation.
void BeginUpload(RunState& state, KeptCopies& keptCopies, const std::string& path) {
  state.CurrentUpload = common::UpperCase(path);
  state.UploadPathText = path;
  state.UploadName = common::FileNamePart(path);
  state.UploadOwnHostPath = common::JoinHost(HostDirectoryOf(state, common::DirectoryPart(path)), state.UploadName);
  state.UploadHostPath = state.UploadOwnHostPath;
  state.UploadIdentity = common::FileIdentity();
  // The names this upload may write in the file area get no hidden copy that the next run
  // could put back over what this one writes.
  keptCopies.DropOf(state.UploadName.substr(0, state.UploadName.find('.')));
  EndLeftBehindCheck(state);
}

// One upload's part in the run's outcome, from the start of its check to its end, whichever
// way the pipeline leaves it (run_state.h): held without being rejected, it counts nowhere.
class UploadOutcome {
 public:
  explicit UploadOutcome(RunState& state) : state_(state) { BeginUploadOutcome(state_); }
  ~UploadOutcome() { EndUploadOutcome(state_); }
  UploadOutcome(const UploadOutcome&) = delete;
  UploadOutcome& operator=(const UploadOutcome&) = delete;

 private:
  RunState& state_;
};

std::string LoggedFileName(const RunState& state) { return common::FileNamePart(state.CurrentUpload.str()); }

// The upload as the walk found it: its date-time, and in direct mode its size.
bool AsTheWalkFoundIt(const RunState& state, const TakenUpload& taken) {
  return taken.dosTime() == state.UploadTime && (!state.UploadBytes || *state.UploadBytes == taken.size());
}

// Takes the upload for its check (taken_upload.h): true, with UploadHostPath and
// UploadIdentity set, when it lies taken and is the file the walk found. Else it is held
// (false, `gone` false), or it is gone (`gone` true: handled or removed meanwhile).
bool TakeForCheck(RunState& state, TakenUpload& taken, bool& gone) {
  gone = false;
  if (!taken.taken()) {
    std::string why;
    taken = TakenUpload::Take(state.UploadOwnHostPath, why);
    if (why == "gone") {
      gone = true;
      return false;
    }
    if (!why.empty()) {
      HoldUpload(state, why);
      return false;
    }
  }
  state.UploadHostPath = taken.path();
  if (!AsTheWalkFoundIt(state, taken)) {
    HoldUpload(state, "it changed since the walk found it (a transfer still writing it?)");
    return false;
  }
  state.UploadIdentity = taken.identity();
  return true;
}

// Gives the upload its own name back, in the upload directory where it stays; false (it is
// held) when its name is taken meanwhile.
bool PutBackForGood(RunState& state, TakenUpload& taken) {
  std::string why;
  const bool back = taken.PutBack(why);
  state.UploadHostPath = state.UploadOwnHostPath;
  state.UploadIdentity = common::FileIdentity();
  if (!back) HoldUpload(state, why);
  return back;
}

bool TemplateIsEmpty(const RunState& state) { return RepackTemplateIsEmpty(state); }

// Accepted and already of RepackType: moved to the file area (in list mode it stays in the
// upload directory, under its own name again), the repack command run over it where it
// lies, its entry beside it. In direct mode the command runs as the last part of the move's
// recorded step, so that a run cut off before it has it run by the next one.
void ProcessAccepted(RunState& state, KeptCopies& keptCopies, TakenUpload& taken, const std::string& workHost) {
  std::string keptAs;  // where the upload is kept beside its new form until that is flushed
  std::string own;     // the host path of the processed file
  auto runCommand = [&](const std::string& target) {
    own = target;
    keptAs = RunProcessingCommand(state, common::DirectoryPart(target), common::FileNamePart(target), workHost);
    common::SetFileTime(own, state.UploadTime);
  };
  std::string where;  // list mode: the upload directory, where it stays
  if (state.config.MoveUploads) {
    // Held where it was, it has no new form: the command has nothing to work on.
    if (!MoveUpload(state, "", TemplateIsEmpty(state) ? std::function<void(const std::string&)>() : runCommand)) return;
    if (own.empty()) own = common::JoinHost(FullPathText(state, state.config.DestinationDirectory.str()), state.UploadName);
  } else {
    MoveUpload(state, "");  // list mode: only the log line
    if (!PutBackForGood(state, taken)) return;
    where = common::EnsureTrailingSeparator(FullPathText(state, state.UploadDirectory.str()));
    runCommand(common::JoinHost(where, TargetNameIn(state, where, state.UploadName)));
  }
  LogActivity(state, " processed  " + LoggedFileName(state) + state.UploadSizeText.str());
  common::SetFileTime(own, state.UploadTime);
  // After its time is set: the flush at the walk's end then has nothing left to write.
  if (!keptAs.empty()) keptCopies.Add(own, keptAs);
  // In list mode its entry stays in the upload directory's lists, naming it as it lies.
  if (!state.config.MoveUploads) UpdateDescriptionLists(state, where, common::FileNamePart(own));
}

// The file tokens of the repack command for the unpacked files of `workHost`: each file as
// a word of its own (work root text + upload name + file name), in name order, in batches
// that fit the system's argument limit. Files, not a wildcard: the built-in interpreter
// would give the packer every name at once, and an upload within UnpackFileLimit may hold
// more than one command line can carry.
std::vector<common::CommandLine> RepackFileBatches(const RunState& state, const std::string& workHost) {
  const std::string workRoot = common::EnsureTrailingSeparator(FullPathText(state, state.WorkRootDirectory));
  const std::string separator(1, common::SeparatorOf(workRoot));
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  // Half of the room for the files: the template's own words and the host paths the words
  // are mapped to stay well inside the rest.
  const std::size_t room = common::ArgumentRoom() / 2;
  std::vector<common::CommandLine> batches(1);
  std::size_t used = 0;
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & (common::kDirectory | common::kSystem)) != 0) continue;
    const std::size_t cost = common::JoinHost(workHost, entry.name).size() + 1 + sizeof(char*);
    if (used > 0 && used + cost > room) {
      batches.emplace_back();
      used = 0;
    }
    common::CommandLine& files = batches.back();
    AppendDirectory(files, workRoot);
    files.push_back({state.UploadName, true});
    files.push_back({separator, false});
    files.push_back({entry.name, true});
    files.push_back({" ", false});
    used += cost;
  }
  return batches;
}

// What keeps a packer from writing its archive into the file area `destination` (a path
// text), as the end of a reason (": the file area ... is not writable by this user"); "" when
// nothing is seen: then only the packer's exit status tells.
std::string FileAreaTrouble(const std::string& destination) {
  const std::string shown = common::EnsureTrailingSeparator(destination);
  if (!common::DirectoryExists(destination)) return ": the file area " + shown + " is not a folder";
  if (!common::MayWrite(destination)) return ": the file area " + shown + " is not writable by this user";
  return "";
}

// The packing error of the repack of the upload (its base name logged) into the file area
// `destination`: logged, and the upload held with the packer's reason.
void RepackFailed(RunState& state, const std::string& destination, int startError, int exitStatus) {
  const std::string fileName = LoggedFileName(state);
  LogPackingError(state, "re", startError, exitStatus, fileName.substr(0, fileName.find('.')));
  HoldUpload(state, startError != 0 && !TemplateIsEmpty(state)
                        ? StartFailureReason("packer", state.config.RepackCommand.str(), startError)
                        : "re-packing error (" + PackingErrorCode(startError, exitStatus) + ")" +
                              FileAreaTrouble(destination));
}

// What keeps an accepted upload of another type from its repack into the file area
// `destination` before anything is packed: no destination, no repack command, a file there
// of the archive's name (ignoring case: nothing is ever added to it), an upload that changed
// since it was taken (what is packed must come from the upload that was checked). Then the
// upload is held, with its lines, and the answer is true.
bool RepackRefused(RunState& state, TakenUpload& taken, const std::string& destination) {
  if (destination.empty()) {
    LogActivity(state, LineWithName("not packed ", LoggedUploadPath(state), " (no destination directory)"));
    HoldUpload(state, "not packed (no destination directory)");
    return true;
  }
  if (TemplateIsEmpty(state)) {
    RepackFailed(state, destination, 2, 0);
    return true;
  }
  const std::string packedName = RepackedName(state.UploadName, state.config.RepackType.str());
  if (const std::string there = NameInFolder(state, destination, packedName); !there.empty()) {
    HoldUpload(state, TakenInFileArea(destination, there));
    return true;
  }
  if (const std::string changed = taken.Changed(); !changed.empty()) {
    HoldUpload(state, changed);
    return true;
  }
  return false;
}

// Accepted, of another type: the contents packed into a new archive, named RepackedName,
// in a private folder of the file area; then, under the file area's lock, that archive
// renamed into the file area, the upload deleted and its entry carried, as one step. A
// name is one file in the file area: when a file there has the archive's name (ignoring
// case), nothing is added to it, and the upload is held with a reason naming that file.
void RepackAccepted(RunState& state, TakenUpload& taken, const std::string& destination, const std::string& workHost) {
  const std::string fileName = LoggedFileName(state);
  const std::string loggedBase = fileName.substr(0, fileName.find('.'));
  if (RepackRefused(state, taken, destination)) return;
  auto failed = [&](int startError, int exitStatus) { RepackFailed(state, destination, startError, exitStatus); };
  const std::string packedName = RepackedName(state.UploadName, state.config.RepackType.str());
  std::string folder;
  if (common::FileResult made = common::MakeOwnFolder(destination, kPackFolderPrefix, folder); !made.ok()) {
    // The packer would have nowhere to write: the packing error of a packer that cannot.
    LogPackingError(state, "re", made.DosError(), 0, loggedBase);
    HoldUpload(state, "re-packing error (" + PackingErrorCode(made.DosError(), 0) + ")" + FileAreaTrouble(destination));
    return;
  }
  const std::string folderText = common::EnsureTrailingSeparator(destination) + common::FileNamePart(folder);
  const std::string packed = common::JoinHost(folder, packedName);
  auto dropPack = [&] {
    common::EmptyFolder(folder);
    common::RemoveDirectory(folder);
  };
  common::CommandLine name;
  AppendDirectory(name, common::EnsureTrailingSeparator(folderText));
  name.push_back({packedName, true});
  name.push_back({" ", false});
  for (const common::CommandLine& files : RepackFileBatches(state, workHost)) {
    common::RunResult run = common::RunInterpreted(ExpandRepackTemplate(state.config.RepackCommand.str(), name, files),
                                                   ArchiverOptions(state, workHost, false));
    if (run.startError != 0 || run.exitStatus != 0) {
      failed(run.startError, run.exitStatus);
      dropPack();
      return;
    }
  }
  uint64_t size = 0;
  if (!common::FileSize(packed, size).ok() || size == 0) {
    // The packer said it was done but made nothing: the upload must not go.
    const std::string shown = common::EnsureTrailingSeparator(destination) + ShownName(packedName);
    LogActivity(state, LineWithName("not found  ", shown, " (" + LoggedUploadPath(state) + " stays)"));
    HoldUpload(state, "the packer made nothing");
    dropPack();
    return;
  }
  common::SetFileTime(packed, state.UploadTime);
  std::vector<bool> flushed;  // the packer does not flush; the upload goes next
  common::FlushFilesToDisk({packed}, flushed);
  ListsLock lock(state, destination);
  const std::string there = lock.held() ? NameInFolder(state, destination, packedName) : "";
  if (!lock.held() || !there.empty()) {
    HoldUpload(state, lock.held() ? TakenInFileArea(destination, there) : lock.why());
    dropPack();
    return;
  }
  FileStep step;
  step.kind = FileStep::Kind::Delete;
  step.target = common::JoinHost(destination, packedName);
  step.pack = packed;
  if (common::FileResult removed = PutAwayUpload(state, step, common::EnsureTrailingSeparator(destination), packedName);
      !removed.ok()) {
    removed.message = AsOwnName(state, removed.message);
    if (common::FileExists(packed)) {
      // Not in the file area: nothing of it was published.
      dropPack();
      HoldUpload(state, "not repacked (" + removed.message + ")");
      return;
    }
    LogActivity(state, LineWithName("not erased ", LoggedUploadPath(state), " (" + removed.message + ")"));
    HoldUpload(state, "not erased after its repack (" + removed.message + ")");
    return;
  }
  LogActivity(state, " Repacked   " + fileName + " to " + loggedBase + "." + state.config.RepackType.str());
}

// Holds an upload of the direct mode that the problem branch left in the upload directory
// (a read error of the sysop's own upload): it must not reach the file area as a plain file.
void HoldIfPresent(RunState& state) {
  if (state.config.MoveUploads && common::FileExists(state.UploadHostPath) &&
      !IsHeldThisRun(state, state.UploadName)) {
    HoldUpload(state, "rejected, not moved");
  }
}

// Not passed: the upload is moved to the first destination that applies, or erased. An
// upload whose move failed is held, never erased afterwards.
void ProcessProblem(RunState& state) {
  const std::string fileName = LoggedFileName(state);
  const std::string& size = state.UploadSizeText.str();
  const bool erase = state.config.EraseRejected;
  if (HasOutcome(state.FileOutcome, VirusFound)) {
    LogActivity(state, "KILLED  UL " + fileName + size);
    if (erase) {
      LogActivity(state, " erased     " + state.CurrentUpload.str() + size);
      state.UploadHandled = true;
    } else {
      LogActivity(state, "virus !!!! " + fileName);
      MoveUploadToVirusDirectory(state);
    }
  }
  if (HasOutcome(state.FileOutcome, UnpackFailed)) {
    LogActivity(state, "ERROR in   " + fileName);
    if (state.CallerFullName.str() != kSysopCaller && !erase) MoveUpload(state, kBadFileDirectory);
  }
  if (HasOutcome(state.FileOutcome, UnwantedFile)) MoveUpload(state, kUnwantedDirectory);
  if (HasOutcome(state.FileOutcome, NoDocs)) MoveUpload(state, kNoDocDirectory);
  if (HasOutcome(state.FileOutcome, NotPd)) MoveUpload(state, kNotPdDirectory);
  if (erase && !IsHeldThisRun(state, state.UploadName)) {
    FileStep step;
    step.kind = FileStep::Kind::Delete;
    if (common::FileResult erased = PutAwayUpload(state, step, "", std::nullopt); !erased.ok()) {
      erased.message = AsOwnName(state, erased.message);
      LogActivity(state, "not erased " + state.CurrentUpload.str() + " (" + erased.message + ")");
      HoldUpload(state, "not erased (" + erased.message + ")");
    } else {
      LogActivity(state, "KILLED  UL " + fileName + size);
    }
  }
  HoldIfPresent(state);
}

// The unpack into the work directory `work`, entered for it: by the unpacker started early
// (`early`, ended here), or now. The unpacker reads the upload itself at the path text
// `path`, or, when its name could be read as a pattern, a copy of it under a plain name
// beside the work directory. `uncheckable` tells whether a successful unpack left what the
// check cannot see whole (FindUncheckableEntries), `notStarted` whether the unpacker could
// not be started at all.
common::RunResult Unpack(RunState& state, EarlyUnpacks& earlyUnpacks, std::optional<EarlyUnpack>& early,
                         WorkDirectory& work, const std::string& path, bool& uncheckable, bool& notStarted) {
  // The upload is read under the name it was taken to.
  std::string sourceDirectory = common::EnsureTrailingSeparator(HostDirectoryOf(state, common::DirectoryPart(path)));
  std::string sourceName = common::FileNamePart(state.UploadHostPath), alias;
  common::RunResult unpack;
  bool fresh = false;
  unpack.startError = work.Enter(fresh);
  if (unpack.startError == 0 && NeedsAlias(sourceName)) {
    sourceDirectory = common::EnsureTrailingSeparator(FullPathText(state, state.WorkRootDirectory));
    sourceName = ".upload." + state.UploadExtension.str();
    alias = common::JoinHost(sourceDirectory, sourceName);
    common::DeleteFile(alias);
    unpack.startError = common::CopyFile(state.UploadHostPath, alias, false).DosError();  // gone after the unpack
  }
  if (unpack.startError == 0) {
    const common::CommandLine command = UnpackCommand(state, state.ArchiverSlot, sourceDirectory, sourceName);
    if (early) {
      unpack = earlyUnpacks.Finish(*early->run, command, work.host());
    } else {
      if (!fresh) common::EmptyFolder(work.host());  // what a run that ended early left
      unpack = common::RunDirect(command, ArchiverOptions(state, work.host(), true));
    }
    // The unpacker itself could not be started (not found, not a program): the sysop's
    // installation, not the upload, is at fault.
    notStarted = unpack.startError != 0;
    // The scan reads the current directory: it must still be the work directory the
    // unpacker wrote into. Removed or made anew meanwhile, it names nothing or another
    // folder, and the upload cannot be checked (DOS error 3, path not found).
    if (unpack.startError == 0 && unpack.exitStatus == 0 && !common::SameEntry(".", work.host()))
      unpack.startError = kPathNotFound;
    if (unpack.startError == 0 && unpack.exitStatus == 0) {
      uncheckable =
          FindUncheckableEntries(state, state.ArchiverSlot, work.host(), sourceDirectory, sourceName, LoggedFileName(state));
    }
  }
  if (!alias.empty()) common::DeleteFile(alias);
  early.reset();  // done, or killed when the work directory could not be entered
  return unpack;
}

// An upload that could not be unpacked, or cannot be checked: logged with the packing error
// and moved to BADFI (kept whole, whatever EraseRejected says), unless the sysop sent it.
// Its checks end there: it is rejected, also when its move fails.
void RejectUnpackFailure(RunState& state, const common::RunResult& unpack) {
  SetOutcome(state, UnpackFailed);
  EndUploadChecks(state);
  LogPackingError(state, "Un", unpack.startError, unpack.exitStatus, LoggedFileName(state));
  if (state.CallerFullName.str() != kSysopCaller) {
    MoveUpload(state, kBadFileDirectory);
    HoldIfPresent(state);
  }
}

// Before the "THANKS for" line of an upload of the direct mode that passed its checks: holds
// it (true), with the lines its put-away would write, when that put-away can be seen to fail
// already: the packer cannot be started, the repack (or, for one `processed`, the move) is
// refused, or the upload changed since it was taken. The put-away looks again.
bool HeldBeforePutAway(RunState& state, TakenUpload& taken, const std::string& destination, bool processed) {
  if (std::string reason;
      !TemplateIsEmpty(state) && !ProgramCanStart(state, "packer", state.config.RepackCommand.str(), reason)) {
    HoldUpload(state, reason);
    return true;
  }
  if (!processed) return RepackRefused(state, taken, destination);
  if (MoveToFileAreaRefused(state)) return true;
  if (const std::string changed = taken.Changed(); !changed.empty()) {
    HoldUpload(state, changed);
    return true;
  }
  return false;
}

// The check of the unpacked files in the current directory, and what follows from it: an
// upload with problems is moved or erased, an accepted one goes to the file area, repacked
// when it is of another type than RepackType. One that cannot be checked is scanned all the
// same, so that a virus in what could be unpacked is reported, and never passes: infected,
// it is handled as infected, else as one that could not be unpacked. The archives inside it
// are checked with it (nested_archives.h); its own unpacker ran for `unpackTime`.
Stop CheckAndPutAway(RunState& state, KeptCopies& keptCopies, TakenUpload& taken, const std::string& workHost,
                     bool uncheckable, std::chrono::milliseconds unpackTime) {
  const std::string fileName = LoggedFileName(state);
  if (state.config.VerboseLog) LogActivity(state, "unpacked   " + fileName);
  if (uncheckable) SetOutcome(state, UnpackFailed);  // before the scan: no "THANKS for"
  const std::string destination = FullPathText(state, state.config.DestinationDirectory.str());
  const bool processed = common::UpperCase(state.UploadExtension.str()) == common::UpperCase(state.config.RepackType.str());
  // An accepted upload whose put-away is seen to fail already is held before it is thanked.
  bool heldBeforeThanks = false;
  HoldBeforeThanks holdBeforeThanks;
  if (state.config.MoveUploads) {
    holdBeforeThanks = [&] { return heldBeforeThanks = HeldBeforePutAway(state, taken, destination, processed); };
  }
  NestedArchives nested(state, unpackTime);
  if (Stop stop = ScanUploadContents(state, &nested, holdBeforeThanks)) return stop;
  nested.Remove();  // the folders of the inner archives are no part of what is put away
  if (heldBeforeThanks) return {};
  uncheckable = uncheckable || nested.uncheckable();
  std::string unchecked = nested.holdReason();
  if (unchecked.empty()) unchecked = ClamdHoldReason(state);
  if (!unchecked.empty()) {
    HoldUpload(state, unchecked);
    return {};
  }
  if (state.config.VerboseLog) LogActivity(state, " tested     " + fileName + state.UploadSizeText.str());

  const bool passed = HasOutcome(state.FileOutcome, Passed);
  if (uncheckable && !HasOutcome(state.FileOutcome, VirusFound)) {
    common::RunResult cannotBeChecked;
    cannotBeChecked.exitStatus = 255;
    RejectUnpackFailure(state, cannotBeChecked);
    return {};
  }
  if (!passed && (state.config.MoveUploads || HasOutcome(state.FileOutcome, VirusFound))) {
    ProcessProblem(state);
    return {};
  }
  // A packer that cannot be started would leave an accepted upload without its new form:
  // it stays with its entry, the sysop told which program is missing.
  if (std::string reason; !TemplateIsEmpty(state) && !ProgramCanStart(state, "packer", state.config.RepackCommand.str(), reason)) {
    HoldUpload(state, reason);
    return {};
  }
  if (processed) {
    ProcessAccepted(state, keptCopies, taken, workHost);
  } else {
    RepackAccepted(state, taken, destination, workHost);
  }
  return {};
}

}  // namespace

Pipeline::Pipeline(RunState& state) : state_(state), spareWork_(state), earlyUnpacks_(state, spareWork_) {}

Pipeline::~Pipeline() = default;

Stop Pipeline::ProcessArchiveUpload(const std::string& path) {
  BeginUpload(state_, keptCopies_, path);
  state_.UploadHandled = false;
  state_.UploadExtension = ArchiveExtensionOf(state_.UploadName);
  state_.ArchiverSlot = ArchiverSlotOf(state_, state_.UploadExtension.str());
  std::optional<EarlyUnpack> early = earlyUnpacks_.TakeFor(path);
  if (UnpackSlotOf(state_, state_.UploadExtension.str()) < 0) return {};
  // Taken for its check before its first read: by the unpack started early, or now. One
  // gone meanwhile (an upload's handling took it away) is not handled.
  TakenUpload taken;
  if (early) {
    taken = std::move(early->taken);
    state_.UploadHostPath = taken.path();
    if (!common::FileExists(taken.path())) return {};  // gone while the upload before it was put away
  } else if (!common::FileExists(state_.UploadOwnHostPath)) {
    return {};
  }
  UploadOutcome outcome(state_);
  BeginLeftBehindCheck(state_);
  // Unpacked early (so it needs no copy under a plain name): the next upload's unpacker may
  // start beside it at once. One unpacked in its turn runs alone.
  if (early) earlyUnpacks_.StartNext();
  bool gone = false;
  if (!TakeForCheck(state_, taken, gone)) {
    if (!gone) earlyUnpacks_.StartNext();
    return {};
  }

  WorkDirectory work = early ? std::move(early->work) : WorkDirectory(state_, state_.UploadName, &spareWork_);
  state_.WorkDirectory = work.text();
  state_.FileOutcome = 0;
  bool uncheckable = false, notStarted = false;
  const common::RunResult unpack = Unpack(state_, earlyUnpacks_, early, work, path, uncheckable, notStarted);
  earlyUnpacks_.StartNext();

  if (notStarted) {
    // Nothing of the upload was looked at: it stays with its entry for a later call, no
    // caller is billed for it, and the sysop is told which program is missing.
    HoldUpload(state_, StartFailureReason("unpacker", state_.config.UnpackCommands[state_.ArchiverSlot].str(),
                                          unpack.startError));
  } else if (const std::string changed = taken.Changed(); !changed.empty()) {
    // What was unpacked, listed and scanned may not be the upload any more.
    HoldUpload(state_, changed);
  } else if (unpack.startError != 0 || unpack.exitStatus != 0) {
    RejectUnpackFailure(state_, unpack);
  } else if (Stop stop = CheckAndPutAway(state_, keptCopies_, taken, work.host(), uncheckable, unpack.ran)) {
    return stop;
  }
  EraseWorkDirectory(state_);  // its files, each shown; the directory goes with `work`
  return {};
}

Stop Pipeline::ProcessPlainUpload(const std::string& path) {
  RunState& state = state_;
  if (IsHeldUpload(state, common::FileNamePart(path))) return {};
  BeginUpload(state, keptCopies_, path);
  if (!common::FileExists(state.UploadOwnHostPath)) return {};
  UploadOutcome outcome(state);
  BeginLeftBehindCheck(state);
  state.FileOutcome = 0;
  TakenUpload taken;
  bool gone = false;
  if (!TakeForCheck(state, taken, gone)) return {};
  // clamd first: an upload it cannot check stays, before any line about it is written,
  // unless the table finds it infected: that finding beats a scanner that cannot answer.
  ClamdVerdicts clamd = AskClamd(state, {state.UploadHostPath}, {state.UploadName});
  if (!clamd.checked) {
    bool infected = false;
    if (Stop stop = TableFindsVirus(state, {state.UploadHostPath}, infected)) return stop;
    if (!infected) {
      state.console->ClearRow();
      HoldUpload(state, clamd.reason);
      return {};
    }
    OutweighClamdFailure(state, clamd);
  }
  if (Stop stop = ScanFileAs(state, state.UploadHostPath, path)) return stop;
  if (!clamd.found[0].empty()) ReportClamdFinding(state, state.UploadName, clamd.found[0]);
  state.console->ClearRow();
  // What clamd and the table read must still be the upload.
  if (const std::string changed = taken.Changed(); !changed.empty()) {
    HoldUpload(state, changed);
    return {};
  }
  CheckUnwanted(state, LoggedFileName(state));
  state.UploadHandled = false;
  // One whose move to the file area is seen to fail already is held before it is thanked.
  if (EndChecks(state, [&state] { return MoveToFileAreaRefused(state); })) return {};

  const std::string fileName = LoggedFileName(state);
  const bool unwanted = HasOutcome(state.FileOutcome, UnwantedFile), infected = HasOutcome(state.FileOutcome, VirusFound);
  if (unwanted || infected) LogActivity(state, "KILLED  UL " + fileName + state.UploadSizeText.str());
  if (unwanted) MoveUpload(state, kUnwantedDirectory);
  if (infected) MoveUploadToVirusDirectory(state);
  MoveUpload(state, "");
  return {};
}

void Pipeline::EndEarlyUnpacks() { earlyUnpacks_.DropAll(); }

void Pipeline::DropKeptCopies() { keptCopies_.DropAll(); }

bool IsHeldUpload(const RunState& state, std::string_view name) { return IsHeldThisRun(state, name); }

}  // namespace quarvel
