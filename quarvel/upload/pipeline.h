// The check of one upload. ProcessArchiveUpload unpacks an archive of an enabled type into
// a work directory of its own, has its contents checked, and then repacks it into the
// file area, or moves or erases it as a problem; ProcessPlainUpload checks a file that is
// not unpacked. Both log every step and set the outcome bits.
//
// What an upload can never do: its name reaches an archiver only as one argument, never a
// program, an option, a redirection or a wildcard (common::CommandPiece::outside), and an
// unpacker that reads patterns in archive names gets a copy under a plain name; no
// program is ever found in the work directory; nothing is unpacked anywhere but in the
// upload's own work directory; what an unpacker leaves there that is not a regular file
// or a directory (a symbolic link above all) is deleted before the scan; an upload that
// leaves a folder with anything in it cannot be checked (the check sees only the files
// directly in the work directory) and counts as failed to unpack; the uploaded file is
// deleted only once its repacked archive exists.
//
// While an upload is checked and put away, the next upload of the walk is unpacked already
// (when nothing the first one does can change what that unpack finds): in its own work
// directory, under the same time limit and write guard, its output and log lines held back
// until its turn, so that the console and the logs read as if it were unpacked then.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/process.h"
#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// The caller name of the sysop's own uploads: a failed unpack is not moved to BADFI.
inline constexpr std::string_view kSysopCaller = "( for sysop)";

/// The command of a repack template: every character but "%" copied as the command's own
/// text; "%F" or "%f" gives `fileToken`, "%" and any other character `nameToken`; a "%"
/// that ends the template stays a plain "%".
common::CommandLine ExpandRepackTemplate(std::string_view repackTemplate, const common::CommandLine& nameToken,
                                         const common::CommandLine& fileToken);

/// The four upper-case hexadecimal digits of a packing error: the start error's low 8
/// bits, then the exit status's.
std::string PackingErrorCode(int startError, int exitStatus);

/// Logs `prefix` + "-packing error (" + code + ") " + `name` + UploadSizeText.
void LogPackingError(RunState& state, std::string_view prefix, int startError, int exitStatus,
                     std::string_view name);

/// The archive pipeline for the upload at the path text `path` (an upload directory's text
/// + the name the directory search returned). Does nothing for a file whose extension is
/// not an enabled archive type. Stops only where the signature load stops.
Stop ProcessArchiveUpload(RunState& state, const std::string& path);

/// The check of an upload that is not unpacked: scan, extension, move. Stops only where the
/// signature load stops.
Stop ProcessPlainUpload(RunState& state, const std::string& path);

/// Deletes the files of the current directory, but only when it is WorkDirectory (decided
/// by identity), logging each with its date, time and size when VerboseLog or VirusFound is
/// set. Subdirectories stay.
void EraseWorkDirectory(RunState& state);

/// While the repack command works on a processed upload in the file area, the upload as it
/// came lies beside it under a hidden name ("." + name + ".quarvel-keep"), until the run has
/// flushed the file area. A run cut off before leaves it, and what lies under the upload's
/// name may then be cut short or not on the disk: this puts the hidden copy back under the
/// upload's own name, over what is there (logging "restored   " + path). Only the comment
/// the command added is lost. Called when the walk starts.
void RestoreKeptUploads(RunState& state);

/// Ends the unpacks that were started early for uploads the walk was to hand on, when they
/// are not handled after all (the walk ended): each unpacker is killed if it still runs,
/// and its work directory removed with all it holds.
void DropEarlyUnpack(RunState& state);

/// True when the remaining-files walk leaves the upload named `name` where it is: the
/// archive walk rejected it and it could not be moved or erased, so it must not reach the
/// file area as a plain file.
bool IsHeldUpload(const RunState& state, std::string_view name);

}  // namespace quarvel
