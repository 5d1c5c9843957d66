// The installation mode and the "/O" routine.
#pragma once

#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// The sysop's editor of the configuration record, until the sysop saves or leaves it.
/// `idleLimitSeconds` (0 for none) ends it when no key comes for so long. A session the
/// sysop did not end (Ctrl-C, the end of the input, the idle limit) stops the run
/// (kFatalExitCode) after saying so; with `startedByTheRun` (not asked for by "/INSTALL")
/// the line also says how to set the installation up.
Stop RunInstallation(RunState& state, bool startedByTheRun, unsigned idleLimitSeconds);

/// Used instead of reading GT.CNF when "/O" is given: leaves `state.UploadDirectory` set,
/// ending with a separator. Stops the run (kFatalExitCode) when no upload directory is
/// given or kept, after saying so.
Stop RunOptionO(RunState& state);

}  // namespace quarvel
