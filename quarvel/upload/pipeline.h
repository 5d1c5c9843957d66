// The check of one upload. ProcessArchiveUpload unpacks an archive of an enabled type into
// a work directory of its own, has its contents checked, and then repacks it into the
// file area, or moves or erases it as a problem; ProcessPlainUpload checks a file that is
// not unpacked. Both log every step and set the outcome bits. With NestedArchiveDepth set,
// the archives inside an upload are unpacked and scanned with it (nested_archives.h).
//
// What an upload can never do: its name reaches an archiver only as one argument, never a
// program, an option, a redirection or a wildcard, and an unpacker that reads patterns in
// archive names gets a copy under a plain name (archiver_commands.h); no program is ever
// found in the work directory; nothing is unpacked anywhere but in the upload's own work
// directory (work_directory.h); what an unpacker leaves there that is not a regular file
// or a directory (a symbolic link above all), and every name of a file that has two, is
// deleted unread before the scan; an upload whose entries the check cannot see whole (a
// folder with anything in it, a link, a device, a path name for a caller's machine, an
// entry another of its name hid: entry_check.h) is scanned all the same and then counts
// as failed to unpack; the uploaded file is
// deleted only once its repacked archive exists, and a processed upload is kept as it came
// until its new form is on the disk (kept_copies.h).
//
// While an upload is checked and put away, the next upload of the walk is unpacked already
// (early_unpack.h).
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"
#include "quarvel/upload/early_unpack.h"
#include "quarvel/upload/kept_copies.h"

namespace quarvel {

/// The caller name of the sysop's own uploads: a failed unpack is not moved to BADFI.
inline constexpr std::string_view kSysopCaller = "( for sysop)";

/// The pipeline of one walk over the uploads, one upload at a time. It holds what outlives
/// an upload within the walk: the unpack started early for the next upload, and the
/// processed uploads kept as they came. When it goes, at the end of the walk or on a stop
/// in the middle of it, the early unpacks are ended and the kept copies dropped.
class Pipeline {
 public:
  explicit Pipeline(RunState& state);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  /// The archive pipeline for the upload at the path text `path` (an upload directory's
  /// text + the name the directory search returned). Does nothing for a file whose
  /// extension is not an enabled archive type. Stops only where the signature load stops.
  Stop ProcessArchiveUpload(const std::string& path);

  /// The check of an upload that is not unpacked: scan, extension, move. Stops only where
  /// the signature load stops.
  Stop ProcessPlainUpload(const std::string& path);

  /// Ends the unpacks started early for uploads the walk was to hand on, when they are not
  /// handled after all (the archive walk ended): each unpacker is killed if it still runs,
  /// and its work directory removed with all it holds.
  void EndEarlyUnpacks();

  /// Puts the new forms of the processed uploads on the disk and deletes the copies kept
  /// of them (the walk ended).
  void DropKeptCopies();

 private:
  RunState& state_;
  SpareWorkDirectory spareWork_;  // first: it goes last, after every work directory
  KeptCopies keptCopies_;
  EarlyUnpacks earlyUnpacks_;  // after keptCopies_: ended first when the pipeline goes
};

/// True when the remaining-files walk leaves the upload named `name` where it is: the
/// archive walk rejected it and it could not be moved or erased, so it must not reach the
/// file area as a plain file.
bool IsHeldUpload(const RunState& state, std::string_view name);

}  // namespace quarvel
