// The host of "quarvel --check": GTPATH and the host directory, GT.CNF and the upload
// directory it names (with its description lists), and the host's user files.
#pragma once

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// Sets HostDirectory from GTPATH and UploadDirectory from GT.CNF as a run does, and
/// checks them: the host directory as a folder a run writes into, the upload directory
/// as one the run accepts (apart from the folders uploads go to), then its description
/// lists (check_description_lists.h) and the user files (check_user_files.h). A check
/// that needs what an earlier one refused says "skipped".
void CheckHost(RunState& state, CheckLines& check);

}  // namespace quarvel
