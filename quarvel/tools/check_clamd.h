// clamd in "quarvel --check": when ClamdSocket names one, whether it answers PING.
#pragma once

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// Ok "not used" when ClamdSocket is empty; else asks clamd for PING, for no longer than
/// ProgramTimeLimit and at most 15 seconds: ok with its version, or a problem (every upload
/// would be held unchecked) that names why it did not answer.
void CheckClamd(const RunState& state, CheckLines& check);

}  // namespace quarvel
