// The first lines of "quarvel --check": where the program lives, its configuration file and
// FirstRun.
#pragma once

#include <string_view>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// Sets the program's location from `argv0` as a run does. False, after a problem line,
/// when its path is too long: nothing else can be checked then.
bool CheckProgramLocation(RunState& state, std::string_view argv0, CheckLines& check);

/// Loads the configuration file into state.config as a run does; a file that is missing
/// or invalid is a problem, and the checks after it use the built-in defaults. A set
/// FirstRun is a problem too: every run would enter the installation mode.
void CheckConfigurationFile(RunState& state, CheckLines& check);

}  // namespace quarvel
