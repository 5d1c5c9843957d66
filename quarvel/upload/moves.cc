/*
 * Moves the current upload to the file area, a problem subdirectory or the virus directory. Both
 * public moves go through MoveTo, which counts a rejected upload, marks it handled, works out the
 * target folder and leaves the file and its list entry to PutAwayUpload. A move refused or failed
 * after that mark ends in NotMoved, which logs the reason and holds the upload. UploadHandled must
 * be cleared for each new upload, or MoveTo returns at once.
 */
#include "quarvel/upload/moves.h"

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/left_behind.h"
#include "quarvel/upload/lists.h"
#include "quarvel/upload/put_away.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

// Logs why the upload stays (activity log only) and holds it there with its entry.
void NotMoved(RunState& state, std::string_view target, std::string_view why) {
  std::string line = "not moved  " + state.CurrentUpload.str();
  if (!target.empty()) line += " to " + std::string(target);
  LogActivity(state, line + " (" + std::string(why) + ")");
  HoldUpload(state, "not moved" + (target.empty() ? std::string() : " to " + std::string(target)) + " (" +
                        std::string(why) + ")");
}

// Steps shared by both kinds of move. `directorySetting` is DestinationDirectory or
// VirusDirectory, `subdirectory` the problem subdirectory ("" for none).
bool MoveTo(RunState& state, std::string_view directorySetting, std::string_view subdirectory, bool virusMove) {
  // Lets a caller try several destinations in turn: with both NoDocs and NotPd set, the upload
  // goes to the first one asked for and is counted once.
  if (state.UploadHandled) return false;
  // Stands before the list mode check, so rejected uploads are counted there too.
  if ((state.FileOutcome & kPassedValue) == 0 && !state.LeftBehind.currentIsEarlier) {
    state.RejectedKb += state.UploadSizeKb;
    state.RejectedCount = static_cast<uint16_t>(state.RejectedCount + 1);
  }
  if (!state.config.MoveUploads) {
    LogActivity(state, "updated    " + state.CurrentUpload.str());
    // VirusFound is a bit number and needs the shift, while kPassedValue is already a mask.
    if ((state.FileOutcome & (1u << VirusFound)) == 0) return false;
  }
  // Set before anything can fail, so that after a refused move no later call sends the held upload
  // elsewhere.
  state.UploadHandled = true;

  if (directorySetting.empty()) {
    // The target would be the current directory: during a check, the work directory.
    NotMoved(state, "", virusMove ? "no virus directory" : "no destination directory");
    return false;
  }
  std::string target = common::EnsureTrailingSeparator(directorySetting) + std::string(subdirectory);
  // An empty subdirectory leaves the setting's own separator at the end; with NODOC added there is
  // none to drop.
  if (common::EndsWithSeparator(target)) target.pop_back();
  const std::string directory = FullPathText(state, target);

  state.console->WriteLine("moving     " + common::FileNamePart(state.CurrentUpload.str()) + " to " + target);
  // The folder has to exist before it can be compared with others below. The result is not looked
  // at, since a folder that is missing makes the move itself fail.
  common::MakeDirectory(directory);
  // The work directory is emptied after the check, and the upload would go with it.
  if (!state.WorkDirectory.empty() && common::SameEntry(directory, state.WorkDirectory)) {
    NotMoved(state, target, "the work directory");
    return false;
  }
  if (common::SameEntry(directory, common::DirectoryPart(state.UploadHostPath))) {
    NotMoved(state, target, "the upload's own directory");
    return false;
  }
  // From here on the file and its list entry use this one name, so the entry matches the file as
  // it lies in the folder.
  const std::string name = TargetNameIn(state, directory, state.UploadName);
  FileStep step;
  step.kind = FileStep::Kind::Move;
  step.target = common::JoinHost(directory, name);
  step.setTime = state.UploadTime;
  if (common::FileResult moved = PutAwayUpload(state, step, common::EnsureTrailingSeparator(directory), name);
      !moved.ok()) {
    NotMoved(state, target, moved.message);
    return false;
  }
  LogActivity(state, "moved      " + state.CurrentUpload.str() + " to " + target);
  if (state.config.VerboseLog) state.console->WriteLine("Erasing    " + state.CurrentUpload.str());
  return true;
}

}  // namespace

std::string TargetNameIn(RunState& state, std::string_view directory, std::string_view name) {
  // An empty answer means that no file there has the name in any case.
  std::string there = NameInFolder(state, directory, name);
  return there.empty() ? std::string(name) : there;
}

void RemoveStaleTemporariesOfTargets(const RunState& state) {
  const std::string destination = state.config.DestinationDirectory.str();
  if (!destination.empty()) {
    common::RemoveStaleTemporaries(FullPathText(state, destination));
    for (std::string_view problem : kProblemDirectories)
      common::RemoveStaleTemporaries(FullPathText(state, common::EnsureTrailingSeparator(destination) + std::string(problem)));
  }
  if (!state.config.VirusDirectory.empty())
    common::RemoveStaleTemporaries(FullPathText(state, state.config.VirusDirectory.str()));
}

bool MoveUpload(RunState& state, std::string_view subdirectory) {
  return MoveTo(state, state.config.DestinationDirectory.str(), subdirectory, false);
}

bool MoveUploadToVirusDirectory(RunState& state) { return MoveTo(state, state.config.VirusDirectory.str(), "", true); }

}  // namespace quarvel
