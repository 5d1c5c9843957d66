// Putting an upload away: its file moved (or deleted, once what replaces it is on the disk)
// and its description entry carried to the lists beside the file, as one step that a crash
// cannot cut in half. Before anything is done, an intent record is written whole and
// flushed:
//
//   HostDirectory + "PUTAWAY.zup"
//
// It names the file step (the upload, its size, date-time and identity, where it goes, the
// packed archive that goes there first, whether the repack command follows) and, for every
// list, its bytes' size and hash before and after, with the lines it gets. Then the file
// step is made, the lists are changed (each written whole under a temporary name, flushed,
// renamed over the old), the repack command runs when it follows, and the record is deleted
// (kept when a list could not be written, for the next run). A run cut off anywhere in
// between leaves the record, and the next run, before its walk, finishes what it began
// (FinishInterruptedPutAway): the file step is made again when the upload is still there
// unchanged, else it counts as made; each list is changed unless it holds its new bytes
// already (lists.h, ApplyListChange); the repack command runs. So after a kill at any moment
// and the next run, the upload lies in one place and its entry is once in the list beside
// it; no list is ever half written.
//
// Nothing is ever replaced: a file step whose target is taken is not made, and the finish
// of a cut-off step never deletes a file it finds at the target that it did not put there.
// The destination folder's lists are read and written only under its lock (run_lock.h,
// ListsLock), since several hosts may share a file area.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "quarvel/state/run_state.h"
#include "quarvel/upload/lists.h"

namespace quarvel {

/// The intent record's file name in HostDirectory.
inline constexpr std::string_view kPutAwayFileName = "PUTAWAY.zup";

/// What happens to the upload's file.
struct FileStep {
  enum class Kind : char { None = 'N', Move = 'M', Delete = 'D' };
  Kind kind = Kind::None;
  /// Move: the host path it goes to (nothing may be there). Delete: the host path of the
  /// file that takes its place and must be there ("" when it is erased).
  std::string target;
  uint32_t setTime = 0;  ///< the date-time the moved file, or `target`, gets (0: none)
  /// Delete: the host path of the packed archive that is renamed to `target` first (it
  /// waits under a private name until nothing else can come under the target's); "" when
  /// `target` is there already.
  std::string pack;
  /// Move: the repack command runs over the moved file once its entry is carried (a
  /// processed upload gets its comment); recorded, so that a finish runs it too.
  bool comment = false;
};

/// The whole record: the upload, its file step and its list changes.
struct PutAwayRecord {
  std::string source;  ///< host path of the upload
  uint64_t size = 0;
  uint32_t dosTime = 0;
  uint64_t inode = 0;      ///< the upload's inode (0: not known), and its change time
  int64_t changedNs = 0;
  uint64_t packInode = 0;  ///< the packed archive's inode (Delete with a pack)
  FileStep step;
  /// Written by an earlier version for a move over an existing file: the hidden name that
  /// file waited under. Only read: nothing is replaced any more.
  std::string aside;
  std::vector<ListChange> lists;
};

/// The record's bytes, and back: the record at the start of `text` and in `used` its length
/// (false, an empty record and 0, for bytes that are not a whole record). The file holds
/// records one after another.
std::string PutAwayText(const PutAwayRecord& record);
bool ParsePutAway(std::string_view text, PutAwayRecord& record, std::size_t& used);
/// Every record of the file's bytes; false, with the whole ones before it only, at one that
/// is not.
bool ParsePutAways(std::string_view text, std::vector<PutAwayRecord>& records);

/// Puts the current upload (UploadHostPath) away: its file `step`, then its entry carried
/// to `destination`'s lists (PlanDescriptionLists, with `fileName` naming the file), then
/// the repack command when the step says so (`comment`, run by `runComment` with the
/// target's host path), as one step recorded before it is begun, under the lock of the
/// destination folder's lists. Only the upload as it was taken (UploadIdentity, when known)
/// is moved or deleted: one that changed since is not (Failed, "changed since it was
/// checked"). A target of a move that is there already is never replaced (Failed). A file
/// step that fails changes no list: the result says why, and the upload lies where it was
/// with its entry; a packed archive renamed into place before the upload's removal failed
/// goes back to its private name (`step.pack`), so that nothing of it is published. A list that could not be written keeps its record (UnfinishedPutAways)
/// for the next run to finish. A step that changes no list, packs nothing and moves within
/// one file system is whole by itself and is not recorded (a command that follows runs all
/// the same).
common::FileResult PutAwayUpload(RunState& state, const FileStep& step, std::string_view destination,
                                 std::optional<std::string> fileName,
                                 const std::function<void(const std::string& target)>& runComment = {});

/// Finishes the put-aways that a run cut off, or that could not change a list, left
/// recorded, and deletes the records that are done; logs "finished   " (or "unfinished ")
/// + what (activity log only). A file found at a move's target that is not the upload's
/// whole copy is another's: it stays, and so does the upload (for the next walk to check
/// again). Called before the walk.
void FinishInterruptedPutAway(RunState& state);

}  // namespace quarvel
