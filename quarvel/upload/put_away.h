// Putting an upload away: its file moved (or deleted, once what replaces it is on the disk)
// and its description entry carried to the lists beside the file, as one step that a crash
// cannot cut in half. Before anything is done, an intent record is written whole and
// flushed:
//
//   HostDirectory + "PUTAWAY.zup"
//
// It names the file step (the upload, its size and date-time, where it goes, the name an
// existing file of the target is set aside under) and, for every list, its bytes' size
// and hash before and after, with the lines it gets. Then the file step is made, the lists
// are changed (each written whole under a temporary name, flushed, renamed over the old),
// and the record is deleted (kept when a list could not be written, for the next run). A
// run cut off anywhere in between leaves the record, and the
// next run, before its walk, finishes what it began (FinishInterruptedPutAway): the file
// step is made again when the upload is still there unchanged, else it counts as made; each
// list is changed unless it holds its new bytes already (lists.h, ApplyListChange). So
// after a kill at any moment and the next run, the upload lies in one place and its entry
// is once in the list beside it; no list is ever half written.
#pragma once

#include <cstdint>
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
  /// Move: the host path it goes to (an existing file there is replaced). Delete: the host
  /// path of the file that takes its place and must be there ("" when it is erased).
  std::string target;
  uint32_t setTime = 0;  ///< Move: the date-time the moved file gets (0: none)
};

/// The whole record: the upload, its file step and its list changes.
struct PutAwayRecord {
  std::string source;  ///< host path of the upload
  uint64_t size = 0;
  uint32_t dosTime = 0;
  FileStep step;
  std::string aside;   ///< Move over an existing file: the hidden name it waits under
  std::vector<ListChange> lists;
};

/// The record's bytes, and back: the record at the start of `text` and in `used` its length
/// (false for bytes that are not a whole record). The file holds records one after another.
std::string PutAwayText(const PutAwayRecord& record);
bool ParsePutAway(std::string_view text, PutAwayRecord& record, std::size_t& used);
/// Every record of the file's bytes; false, with the whole ones before it, at one that is not.
bool ParsePutAways(std::string_view text, std::vector<PutAwayRecord>& records);

/// Moves the file `from` to `to` (host paths) without ever losing either: an existing
/// regular file `to` is first renamed to `aside` and deleted only once the new file is in
/// place (renamed back when the move fails). A `to` that is a directory or anything but a
/// regular file is not replaced (Failed).
common::FileResult MoveReplacing(const std::string& from, const std::string& to, const std::string& aside);

/// The hidden name beside `target` (a host path) that a file replaced there waits under:
/// "." + its name + ".quarvel-aside", with a number after when that is taken.
std::string AsideNameOf(const std::string& target);

/// Puts the current upload (UploadHostPath) away: its file `step`, then its entry carried
/// to `destination`'s lists (PlanDescriptionLists, with `fileName` naming the file), as one
/// step recorded before it is begun. A file step that fails changes no list: the result
/// says why, and the upload lies where it was with its entry. A list that could not be
/// written keeps its record (UnfinishedPutAways) for the next run to finish. A step that
/// changes no list and replaces no file is whole by itself and is not recorded.
common::FileResult PutAwayUpload(RunState& state, const FileStep& step, std::string_view destination,
                                 std::optional<std::string> fileName);

/// Finishes the put-aways that a run cut off, or that could not change a list, left
/// recorded, and deletes the records that are done; logs "finished   " (or "unfinished ")
/// + what (activity log only). Called before the walk.
void FinishInterruptedPutAway(RunState& state);

}  // namespace quarvel
