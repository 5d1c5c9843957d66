// Archives inside an upload, checked as the upload itself is. With NestedArchiveDepth above
// 0, a file of the work directory whose extension names an enabled row of the archiver
// table (the rule of uploads) is an inner archive: it is unpacked by that row's unpack
// command into a folder of its own inside the folder that holds it, its entries are checked
// as an upload's are (links, devices, paths, two entries of one name, the count: see
// uncheckable_entries.h), and every file in it is scanned by the signature table, and by
// clamd when ClamdSocket is set (scan.h), named by its path inside the upload: a hit is a
// virus of the upload like any other,
//   "VIRUS     (GAME.ZIP) INNER.ZIP\EICAR.COM has EICAR-Test-File Virus".
// The archives inside an inner archive are unpacked in turn, NestedArchiveDepth levels deep
// (kNestedArchiveDepthMost at most; the upload's own files are level 1); one deeper is
// scanned as a file, as every archive inside an upload is with NestedArchiveDepth 0, and
//   "too deep   GAME.ZIP:A.ZIP\B.ZIP (level 2, NestedArchiveDepth 1: scanned as a file)"
// goes to the activity log.
//
// The documentation, public-domain and unwanted checks stay on the upload's own files, and
// what is repacked is the upload's own files: an inner archive goes into the file area as it
// came, byte for byte (it is only read, through a name relative to its unpacker's folder, or
// from a copy under a plain name when its own name could be read as a pattern). The folders
// made here are the run's own, made after the upload's own entries were checked; they go
// before the upload is put away. An inner unpacker that writes beside its folder into the
// upload's own files makes the upload one that cannot be checked.
//
// Limits hold across the levels: UnpackSizeLimit and UnpackFileLimit count the files of
// every level (the upload's own first), ProgramTimeLimit the run time of every unpacker of
// the upload, its own included; each inner unpacker runs under what is left of them. An
// inner archive that would go over them, or that cannot be unpacked, or whose entries cannot
// be checked, makes the upload one that cannot be checked (UnpackFailed), with the reason in
// the activity log:
//   "inner fail GAME.ZIP:INNER.ZIP: un-packing error (0009) (cannot be checked)".
// The files of every inner archive that could be unpacked are scanned all the same, so that
// a virus in them is still reported. An inner unpacker that cannot be started at all holds
// the upload, as the upload's own unpacker does: the installation is at fault, not the upload.
//
// An upload with no inner archive costs nothing more: no child and no read, only the names
// of the work directory that the scan lists anyway are looked at.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/process.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// A file of an inner archive, to be scanned.
struct InnerFile {
  std::string host;   ///< its host path
  std::string shown;  ///< its path inside the upload as log lines name it: "INNER.ZIP\EICAR.COM"
};

/// The inner archives of one upload, unpacked; their folders go with the object.
class NestedArchives {
 public:
  /// For the upload being checked (CurrentUpload), whose own unpacker ran for `unpackTime`.
  NestedArchives(RunState& state, std::chrono::milliseconds unpackTime);
  /// Remove().
  ~NestedArchives();
  NestedArchives(const NestedArchives&) = delete;
  NestedArchives& operator=(const NestedArchives&) = delete;

  /// Unpacks and checks the inner archives among `entries` (the entries of the work
  /// directory at the host path `workHost`, as the scan lists them), and the archives inside
  /// them, logging what it finds; sets UnpackFailed when one cannot be checked. False when
  /// the upload must be held (holdReason()): nothing more is then unpacked.
  bool Unpack(const std::string& workHost, const std::vector<common::DirEntry>& entries);

  /// The files to scan, every inner archive's in the order they were unpacked (an archive's
  /// own files before those of the archives inside it).
  const std::vector<InnerFile>& files() const { return files_; }
  /// True when an inner archive keeps the upload from being checked.
  bool uncheckable() const { return uncheckable_; }
  /// Why the upload must stay where it is ("" when it need not): an inner unpacker that
  /// cannot be started.
  const std::string& holdReason() const { return holdReason_; }

  /// Removes the folders made for the inner archives, with everything in them.
  void Remove();

 private:
  void UnpackIn(const std::string& folderHost, const std::string& prefix, uint32_t level,
                const std::vector<common::DirEntry>& entries);
  void UnpackOne(const std::string& folderHost, const common::DirEntry& archive, const std::string& shown,
                 int slot, uint32_t level);
  // Logs why the inner archive `loggedName` cannot be checked, and marks the upload so.
  void Fail(const std::string& loggedName, const std::string& why);
  void MarkUncheckable();
  // Counts an unpacked entry against UnpackSizeLimit and UnpackFileLimit.
  void Count(const common::DirEntry& entry);
  // Sets the limits of `options` to what is left of them for the upload; why nothing is
  // left ("" when something is).
  std::string LimitsLeft(common::RunOptions& options) const;
  // Makes the upload one that cannot be checked when its own files are not the ones the
  // scan listed (`entries`) any more.
  void CheckUploadFolder(const std::string& workHost, const std::vector<common::DirEntry>& entries);

  RunState& state_;
  std::chrono::milliseconds timeUsed_;  // by every unpacker of the upload so far
  uint64_t bytesUsed_ = 0;              // by every file unpacked of the upload so far
  uint64_t filesUsed_ = 0;
  const std::vector<common::DirEntry>* uploadEntries_ = nullptr;  // the upload's own, until counted
  std::vector<std::string> folders_;    // the folders made in the work directory itself
  std::vector<InnerFile> files_;
  bool uncheckable_ = false;
  std::string holdReason_;
};

/// What NestedArchiveDepth does with archives inside uploads, for "quarvel --check":
/// "0: not unpacked, each is scanned as a file", "3 levels: unpacked and scanned too",
/// "20: 16 levels (the most) unpacked and scanned too".
std::string NestedArchiveDepthText(const Configuration& config);

}  // namespace quarvel
