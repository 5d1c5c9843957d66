/*
 * Checks the folders a run writes into and records each result as a line of the check. One routine
 * tests a single folder, and the others hand it the path and the wording of the fix. Its result
 * steers what follows: the problem folders are looked for below the file area unless that area is
 * Unusable.
 */
#include "quarvel/tools/check_folders.h"

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/safe_folders.h"

namespace quarvel {

// Tests existence, then kind, then write access, and stops at the first failure, so each call adds
// exactly one line. The tests use the full path, while the messages show the path as it was given.
// NotWritable is kept apart from Unusable because a caller can still look at what such a folder
// holds.
FolderState CheckFolder(const RunState& state, CheckLines& check, const std::string& what, const std::string& pathText,
                        const std::string& fix) {
  const std::string full = FullPathText(state, pathText);
  if (!common::FileExists(full)) {
    if (const char drive = common::DriveWithoutMap(pathText); drive != 0) {
      check.Problem(what, pathText + " does not exist: drive " + std::string(1, drive) + ": has no DOSDRIVE_" + drive,
                    SetDriveFix(drive));
    } else {
      check.Problem(what, pathText + " does not exist", "make it (mkdir -p), " + fix);
    }
    return FolderState::Unusable;
  }
  if (!common::DirectoryExists(full)) {
    check.Problem(what, pathText + " is not a folder", fix);
    return FolderState::Unusable;
  }
  if (!common::MayWrite(full)) {
    check.Problem(what, pathText + " is not writable by this user", "give this user the right to write there, " + fix);
    return FolderState::NotWritable;
  }
  check.Ok(what, pathText);
  return FolderState::Usable;
}

std::string SetDriveFix(char drive) {
  const std::string d(1, drive);
  return "set DOSDRIVE_" + d + " to the Linux folder that the emulator shows as drive " + d +
         ": (for every run, in the script that starts the emulator)";
}

void CheckUploadFolders(const RunState& state, CheckLines& check) {
  const std::string& destination = state.config.DestinationDirectory.str();
  const std::string& virus = state.config.VirusDirectory.str();
  const std::string screen1 = "or set it with \"" + state.ProgramBaseName.str() + " /INSTALL\", screen 1";
  // A refusal ends the check with one problem, and the two skipped lines keep both folders in the
  // list.
  if (std::string refused = CheckUploadTargets(state, ConfigurationPath(state)); !refused.empty()) {
    check.Problem("file area and virus directory", refused,
                  "set other folders with \"" + state.ProgramBaseName.str() + " /INSTALL\", screen 1");
    check.Skipped("file area (DestinationDirectory)", "refused above");
    check.Skipped("virus directory (VirusDirectory)", "refused above");
    return;
  }
  if (destination.empty()) {
    check.Problem("file area (DestinationDirectory)", "not set: checked uploads stay in the upload directory",
                  "set it with \"" + state.ProgramBaseName.str() + " /INSTALL\", screen 1");
  } else if (CheckFolder(state, check, "file area (DestinationDirectory)", destination, screen1) !=
             FolderState::Unusable) {
    for (std::string_view sub : kProblemDirectories) {
      const std::string path = common::EnsureTrailingSeparator(destination) + std::string(sub);
      // An absent problem folder gets no line. A plain file of that name passes this test too,
      // which lets CheckFolder report it as not a folder.
      if (common::FileExists(FullPathText(state, path)))
        CheckFolder(state, check, "problem folder " + std::string(sub), path, "or remove it");
    }
  }
  if (virus.empty()) {
    // An unset directory is a problem only while rejected uploads are kept, since they then need
    // somewhere to go.
    if (!state.config.EraseRejected)
      check.Problem("virus directory (VirusDirectory)",
                    "not set, and EraseRejected is off: infected uploads have no place",
                    "set it with \"" + state.ProgramBaseName.str() + " /INSTALL\", screen 1");
    else
      check.Ok("virus directory (VirusDirectory)", "not set; EraseRejected erases infected uploads");
  } else {
    CheckFolder(state, check, "virus directory (VirusDirectory)", virus, screen1);
  }
}

void CheckProgramDirectory(const RunState& state, CheckLines& check) {
  CheckFolder(state, check, "program directory", state.ProgramDirectory.str(),
              "the logs, the letters and QUARVEL.T2M are written there");
}

}  // namespace quarvel
