// Moving an upload out of the upload directory: to the file area (DestinationDirectory),
// to one of its problem subdirectories, or to the virus directory, with its description
// entry carried along, and the count of the Kb and uploads that did not pass.
//
// A move never loses the upload: it is renamed, or copied, flushed, checked and only then
// deleted (common::MoveFile), and its entry goes with it as one step that a crash cannot cut
// in half (put_away.h). One name is one file, as on DOS: a file of the target folder whose
// name equals the upload's ignoring case is the upload's target, replaced by it, and keeps
// its name (its old entry stays; the upload's entry names it byte for byte). A move is not
// made, and the upload is held where it is with its entry (left_behind.h), when its target
// would be the work directory or the upload's own directory, when there is no target
// directory (an empty setting), or when it fails; a line says why (activity log only).
#pragma once

#include <string>
#include <string_view>

#include "common/platform/disk.h"

#include "quarvel/state/host_paths.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// Moves the upload (UploadHostPath, logged as CurrentUpload) to DestinationDirectory
/// (`subdirectory` "") or to its subdirectory of that name. Does nothing once
/// UploadHandled is set. Counts an upload of this call without Passed in RejectedKb and
/// RejectedCount. In list mode only logs "updated    " + CurrentUpload. True when the
/// upload was moved.
bool MoveUpload(RunState& state, std::string_view subdirectory);

/// MoveUpload to VirusDirectory; in list mode an infected upload is moved all the same.
/// With an empty VirusDirectory the upload is held in the upload directory.
bool MoveUploadToVirusDirectory(RunState& state);

/// Deletes what a run killed in the middle of a list's rewrite left in the folders uploads
/// are moved to, where their lists are written: DestinationDirectory, its problem
/// subdirectories and VirusDirectory (common::RemoveStaleTemporaries). Called at the start
/// of a run, under the host's run lock; an empty setting names no folder.
void RemoveStaleTemporariesOfTargets(const RunState& state);

/// The name under which the file area's folder `directory` (a path text) takes a file named
/// `name`: the name of a file there that equals it ignoring case, else `name`.
std::string TargetNameIn(RunState& state, std::string_view directory, std::string_view name);

}  // namespace quarvel
