// An upload taken for its check: from its first read to its put-away it is one file, and the
// file that is published is the one that was checked.
//
// Before anything reads it, the upload is renamed in its own folder to a private name
// (TakenNameOf), hidden from the walk, from the host and from any other writer of the upload
// directory: a node receiving a file of the same name, or a transfer that renames its file
// into place, makes a new file under the upload's name, which the run leaves for a later
// walk, and never changes the one that is checked. Its identity (device, inode, size,
// modification and change times: common::FileIdentity) is taken once it lies under the
// private name, and every read goes through that name: the unpacker, the lister, clamd and
// the table scan. After the reads and before any put-away the identity is compared again
// (Changed): a file renamed over the private name, or written in place, is noticed, and the
// upload is held, never published. The move itself moves that file only
// (common::MoveFile with the identity).
//
// An upload that stays (held, or checked in place in list mode) gets its own name back when
// its check ends (PutBack, and the destructor). A run cut off while an upload is taken
// leaves it under the private name; the next run puts it back before its walk
// (RestoreTakenUploads). A signal that ends the run (Ctrl-C, SIGTERM, SIGHUP) gives it its
// name back at once; only a kill that cannot be caught leaves it for the next run.
//
// An upload with more than one name (a hard link: a second name of USER.CTL put into the
// upload directory, say) is never taken: publishing it would publish the other name's
// file. It is held.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The private name of the upload named `name` while it is checked: ".quarvel-taken." +
/// name; for a name too long for that (more than 240 bytes), ".quarvel-taken~" + 16 hex
/// digits of the name's hash + "." + its extension (the part after its last ".", when that
/// is at most 8 characters). The extension stays last, so that an unpacker that knows an
/// archive's type by it still does. With `n` 1 to 9, the digit follows "taken": the n-th
/// other private name, where one of the upload's name lies already (left by a run that was
/// cut off, for the next one to put back).
std::string TakenNameOf(std::string_view name, int n = 0);

/// The upload a private name stands for, among `names` (the names a ledger knows of, for the
/// hashed form): "" when `takenName` is no private name, or one of the hashed form that
/// none of `names` gives.
std::string OwnNameOfTaken(std::string_view takenName, const std::vector<std::string>& names);

/// One upload taken (or not) for its check.
class TakenUpload {
 public:
  TakenUpload() = default;
  /// Gives the upload its own name back when it still lies taken (PutBack).
  ~TakenUpload();
  TakenUpload(TakenUpload&& other) noexcept;
  TakenUpload& operator=(TakenUpload&& other) noexcept;
  TakenUpload(const TakenUpload&) = delete;
  TakenUpload& operator=(const TakenUpload&) = delete;

  /// Takes the upload at the host path `own`. `why` stays empty when it was taken; else it
  /// says why not, for the upload to be held ("it has 2 names (a hard link)"), or it is
  /// "gone" when nothing is there (handled meanwhile, or removed).
  static TakenUpload Take(const std::string& own, std::string& why);

  bool taken() const { return !path_.empty(); }
  /// Where it lies: its private name's host path.
  const std::string& path() const { return path_; }
  const std::string& own() const { return own_; }
  /// Its identity when it was taken.
  const common::FileIdentity& identity() const { return identity_; }
  /// Its size and packed DOS date-time when it was taken.
  uint64_t size() const { return identity_.size; }
  uint32_t dosTime() const { return dosTime_; }

  /// "" while the private name holds the file taken, unchanged; else why not ("changed
  /// since it was checked").
  std::string Changed() const;

  /// Renames what lies under the private name back to the upload's own name: the upload,
  /// or a file another process put there in its place (a file moved away or deleted leaves
  /// nothing to put back). False when the own name is taken meanwhile: it then stays under
  /// the private name, for the next run to put back, and `why` says so.
  bool PutBack(std::string& why);

 private:
  std::string own_, path_;
  common::FileIdentity identity_;
  uint32_t dosTime_ = 0;
  std::unique_ptr<common::RenameIfEnded> ifEnded_;  // the name back if a signal ends the run
};

/// Puts back, before the walk, every upload a run cut off left under its private name in
/// the upload directory at the host path `uploadHost` (a private name of the hashed form is
/// read through the names of `known`, the ledger's): renamed to its own name when that is
/// free, logging "put back   " + the upload's path text; otherwise it stays and a line says
/// why (activity log only).
void RestoreTakenUploads(RunState& state, const std::string& uploadHost, const std::vector<std::string>& known);

}  // namespace quarvel
