// The letters to the caller and the sysop, the message control file and the upload figures.
#pragma once

#include "quarvel/run/run_state.h"

namespace quarvel {

/// Writes this run's letters and the message control file, and corrects the caller's
/// upload figures.
void WriteLetters(RunState& state);

}  // namespace quarvel
