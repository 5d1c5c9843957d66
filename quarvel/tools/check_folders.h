// The folders of "quarvel --check" that a run writes into: the rule one folder is checked
// by, and the folders uploads go to (the file area with its problem folders, the virus
// directory) and the program directory.
#pragma once

#include <string>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// What a folder a run writes into is.
enum class FolderState { Usable, NotWritable, Unusable };

/// Checks a folder a run writes into, named by the path text `pathText`: there, a folder,
/// writable. One line about `what`: ok with the path, or a problem that ends in `fix`. A DOS
/// path whose drive no DOSDRIVE_ variable maps names a folder below "/": the problem is
/// the variable that is missing.
FolderState CheckFolder(const RunState& state, CheckLines& check, const std::string& what, const std::string& pathText,
                        const std::string& fix);

/// How to map the DOS drive `drive` that no DOSDRIVE_ variable maps.
std::string SetDriveFix(char drive);

/// The folders uploads go to: DestinationDirectory and the problem folders below it that
/// exist, and VirusDirectory (which EraseRejected may leave unset). Nothing is checked of
/// them when the run would refuse them (CheckUploadTargets).
void CheckUploadFolders(const RunState& state, CheckLines& check);

/// The program directory, where the logs, the letters and QUARVEL.T2M are written.
void CheckProgramDirectory(const RunState& state, CheckLines& check);

}  // namespace quarvel
