#include "quarvel/upload/moves.h"

#include <cerrno>

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/lists.h"
#include "quarvel/upload/walk.h"

namespace quarvel {

namespace {

void LogNotMoved(RunState& state, std::string_view target, std::string_view why) {
  std::string line = "not moved  " + state.CurrentUpload.str();
  if (!target.empty()) line += " to " + std::string(target);
  LogActivity(state, line + " (" + std::string(why) + ")");
}

// Steps shared by both kinds of move. `directorySetting` is DestinationDirectory or
// VirusDirectory, `subdirectory` the problem subdirectory ("" for none).
void MoveTo(RunState& state, std::string_view directorySetting, std::string_view subdirectory, bool virusMove) {
  if (state.UploadHandled) return;
  if ((state.FileOutcome & kPassedValue) == 0 && !state.LeftBehind.currentIsEarlier) {
    state.RejectedKb += state.UploadSizeKb;
    state.RejectedCount = static_cast<uint16_t>(state.RejectedCount + 1);
  }
  if (!state.config.MoveUploads) {
    LogActivity(state, "updated    " + state.CurrentUpload.str());
    if ((state.FileOutcome & (1u << VirusFound)) == 0) return;
  }
  state.UploadHandled = true;

  if (directorySetting.empty()) {
    // The target would be the current directory: during a check, the work directory.
    LogNotMoved(state, "", virusMove ? "no virus directory" : "no destination directory");
    return;
  }
  std::string target = common::EnsureTrailingSeparator(directorySetting) + std::string(subdirectory);
  if (common::EndsWithSeparator(target)) target.pop_back();
  const std::string directory = FullPathText(state, target);

  state.console->WriteLine("moving     " + common::FileNamePart(state.CurrentUpload.str()) + " to " + target);
  common::MakeDirectory(directory);
  if (!state.WorkDirectory.empty() && common::SameEntry(directory, state.WorkDirectory)) {
    LogNotMoved(state, target, "the work directory");
    return;
  }
  if (common::SameEntry(directory, common::DirectoryPart(state.UploadHostPath))) {
    LogNotMoved(state, target, "the upload's own directory");
    return;
  }
  const std::string targetFile = common::JoinHost(directory, state.UploadName);
  if (common::FileResult moved = MoveReplacing(state.UploadHostPath, targetFile); !moved.ok()) {
    LogNotMoved(state, target, moved.message);
    return;
  }
  LogActivity(state, "moved      " + state.CurrentUpload.str() + " to " + target);
  if (state.config.VerboseLog) state.console->WriteLine("Erasing    " + state.CurrentUpload.str());
  common::SetFileTime(targetFile, state.UploadTime);
  UpdateDescriptionLists(state, state.CurrentUpload.str(), common::EnsureTrailingSeparator(directory));
}

}  // namespace

common::FileResult MoveReplacing(const std::string& from, const std::string& to) {
  if (!common::FileExists(to)) return common::MoveFile(from, to);
  uint8_t attributes = 0;
  if (common::FileResult got = common::GetAttributes(to, attributes); !got.ok()) return got;
  if ((attributes & (common::kDirectory | common::kSystem)) != 0) {
    common::FileResult refused;
    refused.status = common::FileResult::Status::Failed;
    refused.error = EEXIST;
    refused.message = "replace " + to + ": not a regular file";
    return refused;
  }
  std::string aside;
  for (int attempt = 0; attempt < 100; ++attempt) {
    aside = to + ".~" + common::Decimal(attempt);
    if (!common::FileExists(aside)) break;
  }
  if (common::FileResult setAside = common::RenameFile(to, aside); !setAside.ok()) return setAside;
  common::FileResult moved = common::MoveFile(from, to);
  if (!moved.ok()) {
    common::RenameFile(aside, to);
    return moved;
  }
  common::RemoveFile(aside);
  return moved;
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

void MoveUpload(RunState& state, std::string_view subdirectory) {
  MoveTo(state, state.config.DestinationDirectory.str(), subdirectory, false);
}

void MoveUploadToVirusDirectory(RunState& state) { MoveTo(state, state.config.VirusDirectory.str(), "", true); }

}  // namespace quarvel
