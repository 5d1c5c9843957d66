// The repack command over an upload that is already of RepackType (a processed upload):
// run where the upload lies, to give it its comment, while the upload is kept as it came
// under a hidden name beside it (kept_copies.h), since a packer that replaces an archive
// deletes it first.
#pragma once

#include <string>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// True when RepackCommand is empty (or only blanks): nothing is run.
bool RepackTemplateIsEmpty(const RunState& state);

/// Runs the repack command over the file `fileName` in the folder `where` (a directory path
/// text), the name token `where` + `fileName` + " ", the file token " ", " >nul" after it,
/// through the command interpreter in the folder at the host path `workHost`; its result is
/// not looked at. The file is kept as it came under its hidden name while the command runs:
/// the host path of that copy, to be deleted once the file's new form is on the disk, or ""
/// when none is kept (no command, no copy could be made, or the command took the file away
/// and the copy was put back under its name).
std::string RunProcessingCommand(RunState& state, const std::string& where, const std::string& fileName,
                                 const std::string& workHost);

}  // namespace quarvel
