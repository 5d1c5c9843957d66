// The host's user files in "quarvel --check", which every call reads: the caller file
// (GTUSER.BBS, or UserFileName) names the last caller, USER.CTL holds the callers' figures
// in records of 176 bytes.
#pragma once

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// One line for the caller file (readable, and the caller its first line names) and one
/// for USER.CTL (readable, whole records, writable), both in HostDirectory.
void CheckUserFiles(const RunState& state, CheckLines& check);

}  // namespace quarvel
