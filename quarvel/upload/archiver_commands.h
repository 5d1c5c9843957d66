// The commands the pipeline runs for an upload: its unpack command, picked by the
// upload's extension, the repack command made from RepackCommand, the options both run
// under, and the code a failed one is logged with.
//
// An upload's name reaches an archiver only as one argument (common::CommandPiece::outside),
// never as a program, an option, a redirection or a wildcard; a name an unpacker could read
// as a pattern is unpacked from a copy under a plain name (NeedsAlias).
#pragma once

#include <string>
#include <string_view>

#include "common/platform/process.h"
#include "quarvel/state/run_state.h"
#include "quarvel/upload/entry_check.h"

namespace quarvel {

/// The extension that picks an upload's archiver, upper-cased, at most three characters.
/// Taken from the upload's own name, not from CurrentUpload: that holds at most 255
/// characters, and a long name cut there would lose its extension and pass unchecked.
std::string ArchiveExtensionOf(std::string_view name);

/// The archiver slot of an extension: the last that names it, -1 when none does.
int ArchiverSlotOf(const RunState& state, std::string_view extension);

/// The same, -1 also when the slot's unpacker is switched off.
int UnpackSlotOf(const RunState& state, std::string_view extension);

/// True when a name may mean more than itself to an archiver: unzip and 7zz take "*", "?"
/// and "[...]" in an archive's name as a pattern (so "[X].ZIP" would unpack X.ZIP instead).
/// Only letters, digits and "._-~" are taken as they are.
bool NeedsAlias(std::string_view name);

/// Appends a directory text of the settings as the command's own text: quoted when it holds
/// a blank, so that it stays one word.
void AppendDirectory(common::CommandLine& command, std::string_view directory);

/// The command `program` (a program and its arguments, the command's own text) for the
/// upload `sourceName` in `sourceDirectory` (ending with a separator).
common::CommandLine ArchiveCommand(std::string_view program, std::string_view sourceDirectory,
                                   std::string_view sourceName);

/// The unpack command of slot `slot` for the upload `sourceName` in `sourceDirectory`
/// (ending with a separator).
common::CommandLine UnpackCommand(const RunState& state, int slot, std::string_view sourceDirectory,
                                  std::string_view sourceName);

/// The options an archiver runs under in the work directory `workHost`: ProgramTimeLimit,
/// and when `unpacking` UnpackSizeLimit, UnpackFileLimit and the free space an unpack must
/// leave; its log lines go to the activity log.
common::RunOptions ArchiverOptions(RunState& state, const std::string& workHost, bool unpacking);

/// The name of the archive an upload is repacked into: its base name (the part before the
/// first "."), "." and RepackType, in lower case when the upload's own extension is written
/// in lower case ("game.arj" gives "game.zip", "GAME.ARJ" and "Game.Arj" "GAME.ZIP" and
/// "Game.ZIP").
std::string RepackedName(std::string_view uploadName, std::string_view repackType);

/// The command of a repack template: every character but "%" copied as the command's own
/// text; "%F" or "%f" gives `fileToken`, "%" and any other character `nameToken`; a "%"
/// that ends the template stays a plain "%".
common::CommandLine ExpandRepackTemplate(std::string_view repackTemplate, const common::CommandLine& nameToken,
                                         const common::CommandLine& fileToken);

/// The four upper-case hexadecimal digits of a packing error: the start error's low 8
/// bits, then the exit status's.
std::string PackingErrorCode(int startError, int exitStatus);

/// Why the program of `command` (its first word) could not be started, from the DOS start
/// error: "the unpacker arjj cannot be started: it is not found on PATH" (2), "... it
/// cannot be run" (5, 11), "... (error N)" for others. `role` is "unpacker" or "packer".
std::string StartFailureReason(std::string_view role, std::string_view command, int startError);

/// True when the program of `command` can be found to be started (as the process runner
/// looks it up: on PATH, or where a word with a folder names it, from StartDirectory, an
/// executable file, through the run's ProgramsFound, so that PATH is searched once a run);
/// else false, with `reason` as StartFailureReason gives it.
bool ProgramCanStart(RunState& state, std::string_view role, std::string_view command, std::string& reason);

/// The listing run of the unpacker that `unpackCommand` starts, by what its program is: the
/// program word is started once a run with no arguments, in the work root, under the
/// archivers' time limit (at most 10 s), and its answer read (UnpackerKindOfAnswer); never
/// by the name it is called by. Nothing when its entries cannot be listed: an unknown
/// answer, or a program that cannot be found.
std::optional<ListingCommand> UnpackerListing(RunState& state, std::string_view unpackCommand);

/// For the check of an installation: true when the uploads of the unpack command
/// `unpackCommand` can have their entries counted (UnpackerListing, the program started in
/// a temporary folder of its own), or when TrustUnlistedUnpackers takes such an unpacker at
/// its word; else false with what is wrong in `found` and the way to put it right in `fix`.
bool UnpackerEntriesCanBeCounted(RunState& state, std::string_view unpackCommand, std::string& found,
                                 std::string& fix);

/// Logs `prefix` + "-packing error (" + code + ") " + `name` + UploadSizeText.
void LogPackingError(RunState& state, std::string_view prefix, int startError, int exitStatus,
                     std::string_view name);

}  // namespace quarvel
