// Moving an upload out of the upload directory: to the file area (DestinationDirectory),
// to one of its problem subdirectories, or to the virus directory, with its description
// entry carried along, and the count of the Kb and uploads that did not pass.
//
// A move never loses the upload: it is renamed, or copied, flushed, checked and only then
// deleted (common::MoveFile). A move is not made, and the upload stays where it is, when
// its target would be the work directory or the upload's own directory, when there is no
// target directory (an empty setting), or when it fails; a line says why (activity log
// only).
#pragma once

#include <string>
#include <string_view>

#include "common/platform/disk.h"

#include "quarvel/state/host_paths.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// Moves the upload (UploadHostPath, logged as CurrentUpload) to DestinationDirectory
/// (`subdirectory` "") or to its subdirectory of that name. Does nothing once
/// UploadHandled is set. Counts an upload without Passed in RejectedKb and RejectedCount.
/// In list mode only logs "updated    " + CurrentUpload.
void MoveUpload(RunState& state, std::string_view subdirectory);

/// MoveUpload to VirusDirectory; in list mode an infected upload is moved all the same.
/// With an empty VirusDirectory the upload stays in the upload directory.
void MoveUploadToVirusDirectory(RunState& state);

/// Deletes what a run killed in the middle of a list's rewrite left in the folders uploads
/// are moved to, where their lists are written: DestinationDirectory, its problem
/// subdirectories and VirusDirectory (common::RemoveStaleTemporaries). Called at the start
/// of a run, under the host's run lock; an empty setting names no folder.
void RemoveStaleTemporariesOfTargets(const RunState& state);

/// Moves the file `from` (a host path) to `to` (a host path) without ever losing either:
/// an existing regular file `to` is replaced, but it is first renamed aside and deleted
/// only once the new file is in place (renamed back when the move fails). A `to` that is
/// a directory or anything but a regular file is not replaced (Failed).
common::FileResult MoveReplacing(const std::string& from, const std::string& to);

}  // namespace quarvel
