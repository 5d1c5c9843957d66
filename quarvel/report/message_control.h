// The message control file QUARVEL.T2M: the header lines through which the host sends the
// letters of a run. Each run rewrites five of its fields and copies the rest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// The lines of the new control file made from the lines of the previous copy: lines 4, 5,
/// 11, 12 and 13 carry this run's addressees and subjects, every other line is copied, a
/// missing line reads as empty, and at least one line follows line 13.
std::vector<std::string> RewriteControlLines(const RunState& state, const std::vector<std::string>& previous);

/// Rewrites ProgramDirectory + "QUARVEL.T2M" from its previous content. The new file is
/// written whole under a temporary name and then put in place, so the host never finds a
/// half-written control file. When QUARVEL.T2M is missing, a QUARVEL.T2O left by an
/// interrupted rewrite serves as the previous copy; when neither exists, the five fields
/// are written with empty lines around them. QUARVEL.T2O is gone afterwards. Errors are
/// dropped; the old file stays when the new one cannot be written.
void RewriteControlFile(const RunState& state);

}  // namespace quarvel
