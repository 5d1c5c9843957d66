#include "quarvel/upload/moves.h"

#include <algorithm>

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/activity_log.h"
#include "quarvel/state/left_behind.h"
#include "quarvel/state/run_lock.h"
#include "quarvel/upload/lists.h"
#include "quarvel/upload/put_away.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

// The longest name a folder entry may have.
constexpr std::size_t kLongestName = 255;
// The most of a name a reason shows: a reason must leave room in a log line for the rest.
constexpr std::size_t kShownNameLength = 64;

// Logs why the upload stays (activity log only) and holds it there with its entry.
void NotMoved(RunState& state, std::string_view target, std::string_view why) {
  LogActivity(state, LineWithName("not moved  ", LoggedUploadPath(state),
                                  (target.empty() ? std::string() : " to " + std::string(target)) + " (" +
                                      std::string(why) + ")"));
  HoldUpload(state, "not moved" + (target.empty() ? std::string() : " to " + std::string(target)) + " (" +
                        std::string(why) + ")");
}

// The target of a move to `subdirectory` ("" for none) of `directorySetting`: its path text
// without a trailing separator, and in `directory` its full path text.
std::string TargetOf(const RunState& state, std::string_view directorySetting, std::string_view subdirectory,
                     std::string& directory) {
  std::string target = common::EnsureTrailingSeparator(directorySetting) + std::string(subdirectory);
  if (common::EndsWithSeparator(target)) target.pop_back();
  directory = FullPathText(state, target);
  return target;
}

// Why no upload may be moved into the folder `directory` (a full path text): it is the work
// directory, or the upload's own directory; "" when it is neither.
std::string ForbiddenTarget(const RunState& state, const std::string& directory) {
  if (!state.WorkDirectory.empty() && common::SameEntry(directory, state.WorkDirectory)) return "the work directory";
  if (common::SameEntry(directory, common::DirectoryPart(state.UploadHostPath))) return "the upload's own directory";
  return "";
}

// Steps shared by both kinds of move. `directorySetting` is DestinationDirectory or
// VirusDirectory, `subdirectory` the problem subdirectory ("" for none).
bool MoveTo(RunState& state, std::string_view directorySetting, std::string_view subdirectory, bool virusMove,
            const std::function<void(const std::string&)>& comment) {
  if (state.UploadHandled) return false;
  if ((state.FileOutcome & kPassedValue) == 0 && !state.LeftBehind.currentIsEarlier) {
    state.RejectedKb += state.UploadSizeKb;
    state.RejectedCount = static_cast<uint16_t>(state.RejectedCount + 1);
  }
  if (!state.config.MoveUploads) {
    LogActivity(state, "updated    " + state.CurrentUpload.str());
    if ((state.FileOutcome & (1u << VirusFound)) == 0) return false;
  }
  state.UploadHandled = true;

  if (directorySetting.empty()) {
    // The target would be the current directory: during a check, the work directory.
    NotMoved(state, "", virusMove ? "no virus directory" : "no destination directory");
    return false;
  }
  std::string directory;
  const std::string target = TargetOf(state, directorySetting, subdirectory, directory);

  state.console->WriteLine("moving     " + common::FileNamePart(state.CurrentUpload.str()) + " to " + target);
  common::MakeDirectory(directory);
  if (const std::string forbidden = ForbiddenTarget(state, directory); !forbidden.empty()) {
    NotMoved(state, target, forbidden);
    return false;
  }
  // The folder's names and lists are this run's until the upload and its entry are there.
  ListsLock lock(state, directory);
  if (!lock.held()) {
    NotMoved(state, target, lock.why());
    return false;
  }
  std::string name = state.UploadName;
  if (const std::string there = NameInFolder(state, directory, name); !there.empty()) {
    if (subdirectory.empty() && !virusMove) {
      // The file area: what lies there is published, and the sysop decides between the two.
      HoldUpload(state, TakenInFileArea(target, there));
      return false;
    }
    // Nothing is published here, and the upload must not wait: it goes beside the other.
    name = FreeNameIn(state, directory, name);
    if (name.empty()) {
      NotMoved(state, target, "no free name of its shape beside " + there);
      return false;
    }
  }
  FileStep step;
  step.kind = FileStep::Kind::Move;
  step.target = common::JoinHost(directory, name);
  step.setTime = state.UploadTime;
  step.comment = static_cast<bool>(comment);
  if (common::FileResult moved =
          PutAwayUpload(state, step, common::EnsureTrailingSeparator(directory), name, comment);
      !moved.ok()) {
    NotMoved(state, target, AsOwnName(state, moved.message));
    return false;
  }
  LogActivity(state, LineWithName("moved      ", LoggedUploadPath(state),
                                  " to " + target + (name == state.UploadName ? "" : " as " + ShownName(name))));
  if (state.config.VerboseLog) state.console->WriteLine("Erasing    " + state.CurrentUpload.str());
  return true;
}

}  // namespace

std::string TakenInFileArea(std::string_view target, std::string_view there) {
  return "its name is taken in the file area by " + common::EnsureTrailingSeparator(target) +
         ShownName(ShortenedName(there, kShownNameLength));
}

std::string FreeNameIn(RunState& state, std::string_view directory, std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string base(name.substr(0, dot));
  const std::string extension = dot == std::string_view::npos ? "" : std::string(name.substr(dot));
  // A DOS base name stays within its 8 characters; a longer one is no DOS name and keeps
  // all of itself, as far as a folder entry's length allows.
  constexpr std::size_t kDosBase = 8;
  for (int n = 1; n <= 9999; ++n) {
    const std::string number = common::Decimal(n);
    std::size_t room = base.size() <= kDosBase ? kDosBase - number.size() : base.size();
    room = std::min(room, kLongestName - std::min(kLongestName, number.size() + extension.size()));
    const std::string candidate = base.substr(0, std::min(base.size(), room)) + number + extension;
    if (NameInFolder(state, directory, candidate).empty()) return candidate;
  }
  return "";
}

std::string TargetNameIn(RunState& state, std::string_view directory, std::string_view name) {
  // An empty answer means that no file there has the name in any case.
  std::string there = NameInFolder(state, directory, name);
  return there.empty() ? std::string(name) : there;
}

void RemoveStaleTemporariesOfTargets(const RunState& state) {
  const std::string destination = state.config.DestinationDirectory.str();
  if (!destination.empty()) {
    common::RemoveStaleTemporaries(FullPathText(state, destination));
    // The folders new archives were packed in by runs that were cut off.
    common::RemoveStaleOwnFolders(FullPathText(state, destination), kPackFolderPrefix);
    for (std::string_view problem : kProblemDirectories)
      common::RemoveStaleTemporaries(FullPathText(state, common::EnsureTrailingSeparator(destination) + std::string(problem)));
  }
  if (!state.config.VirusDirectory.empty())
    common::RemoveStaleTemporaries(FullPathText(state, state.config.VirusDirectory.str()));
}

bool MoveToFileAreaRefused(RunState& state) {
  const std::string& setting = state.config.DestinationDirectory.str();
  if (setting.empty()) {
    NotMoved(state, "", "no destination directory");
    return true;
  }
  std::string directory;
  const std::string target = TargetOf(state, setting, "", directory);
  if (const std::string forbidden = ForbiddenTarget(state, directory); !forbidden.empty()) {
    NotMoved(state, target, forbidden);
    return true;
  }
  if (const std::string there = NameInFolder(state, directory, state.UploadName); !there.empty()) {
    HoldUpload(state, TakenInFileArea(target, there));
    return true;
  }
  return false;
}

bool MoveUpload(RunState& state, std::string_view subdirectory,
                const std::function<void(const std::string& target)>& comment) {
  return MoveTo(state, state.config.DestinationDirectory.str(), subdirectory, false, comment);
}

bool MoveUploadToVirusDirectory(RunState& state) {
  return MoveTo(state, state.config.VirusDirectory.str(), "", true, {});
}

}  // namespace quarvel
