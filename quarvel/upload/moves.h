// Moving an upload out of the upload directory: to the file area (DestinationDirectory),
// to one of its problem subdirectories, or to the virus directory, with its description
// entry carried along, and the count of the Kb and uploads that did not pass.
//
// A move never loses the upload: it is renamed, or copied, flushed, checked and only then
// deleted (common::MoveFile), and its entry goes with it as one step that a crash cannot cut
// in half (put_away.h). One name is one file, as on DOS, and nothing is ever replaced or
// merged: a file of the target folder whose name equals the upload's ignoring case keeps
// its place. In the file area, where what lies is published, the upload is held with its
// entry and a reason that names the file in the way, for the sysop to decide. In a problem
// folder or the virus folder, where nothing is published and an upload must not wait in the
// upload directory, the upload goes beside the other under the first free name of the same
// shape (FreeNameIn: GAME.ZIP becomes GAME1.ZIP, GAME2.ZIP, ...), its entry naming it, and
// "moved" says "as GAME1.ZIP". The names are chosen and the lists written under the
// folder's lock (ListsLock). A move is not made, and the upload is held where it is with
// its entry (left_behind.h), when its target would be the work directory or the upload's
// own directory, when there is no target directory (an empty setting), or when it fails; a
// line says why (activity log only).
#pragma once

#include <functional>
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
/// With `comment`, the repack command follows the move: `comment` runs with the moved file's
/// host path once its entry is carried, before the step's record goes (put_away.h).
bool MoveUpload(RunState& state, std::string_view subdirectory,
                const std::function<void(const std::string& target)>& comment = {});

/// For an upload that passed its checks, before its "THANKS for" line, whose move to the file
/// area (MoveUpload with "") is to come: true, with the upload held as that move holds it
/// (the same lines), when the move can be seen to fail already: no DestinationDirectory, a
/// file area that is the work directory or the upload's own directory, or its name taken
/// there. Nothing is made or moved. The move itself looks again, under the folder's lock.
bool MoveToFileAreaRefused(RunState& state);

/// MoveUpload to VirusDirectory; in list mode an infected upload is moved all the same.
/// With an empty VirusDirectory the upload is held in the upload directory.
bool MoveUploadToVirusDirectory(RunState& state);

/// The prefix of the private folders in the file area that new archives are packed in
/// (common::MakeOwnFolder), before they are renamed into the file area.
inline constexpr std::string_view kPackFolderPrefix = ".quarvel-pack";

/// Deletes what a run killed in the middle of a list's rewrite left in the folders uploads
/// are moved to, where their lists are written: DestinationDirectory, its problem
/// subdirectories and VirusDirectory (common::RemoveStaleTemporaries, and the file area's
/// folders of archives packed by runs that were cut off). Called at the start
/// of a run, under the host's run lock; an empty setting names no folder.
void RemoveStaleTemporariesOfTargets(const RunState& state);

/// The name under which the file area's folder `directory` (a path text) takes a file named
/// `name`: the name of a file there that equals it ignoring case, else `name`.
std::string TargetNameIn(RunState& state, std::string_view directory, std::string_view name);

/// The first name of the shape of `name` that no entry of the folder `directory` has,
/// ignoring case: the base name (before the first ".") with 1, 2, ... 9999 after it, cut
/// so that a base of 8 characters or fewer stays within 8 (a longer one, no DOS name, is
/// kept whole as far as 255 characters allow), and the extension kept: GAME.ZIP gives
/// GAME1.ZIP, LONGNAME.ARJ gives LONGNAM1.ARJ, then LONGNA10.ARJ. "" when all are taken.
std::string FreeNameIn(RunState& state, std::string_view directory, std::string_view name);

/// The hold reason of an upload whose name a file of the file area has: "its name is
/// taken in the file area by " + `target` (its path text) + the file's name there.
std::string TakenInFileArea(std::string_view target, std::string_view there);

}  // namespace quarvel
