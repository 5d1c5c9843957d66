// The installation mode and the "/O" routine.
#pragma once

#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// The sysop's editor of the configuration record; returns when the sysop leaves it.
void RunInstallation(RunState& state);

/// Used instead of reading GT.CNF when "/O" is given: leaves `state.UploadDirectory` set,
/// ending with a separator. Stops the run (kFatalExitCode) when no upload directory is
/// given or kept, after saying so.
Stop RunOptionO(RunState& state);

}  // namespace quarvel
