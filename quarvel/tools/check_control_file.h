// The message control file in "quarvel --check" (QUARVEL.T2M, in its two-letter form): the
// host's own lines, which it needs to send the letters, and lines 1 and 9, which must name
// the caller's letter and the sysop's letter as the host finds them.
#pragma once

#include <string>
#include <vector>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// True when one of the lines a run never writes (1 to 3, 6 to 10: the host's own) holds
/// something other than blanks or a lone "|".
bool HoldsHostLines(const std::vector<std::string>& text);

/// The control file of the program directory, read as a run reads it
/// (TwoLetterControlLines): there, at least 13 lines with some of the host's own, and lines
/// 1 and 9 naming ProgramDirectory + LetterFileName + ".zup" and ".sys" as the host sees
/// them (a DOS path through its drive's DOSDRIVE_ variable). One ok line, or one problem
/// line for each that is wrong.
void CheckControlFile(const RunState& state, CheckLines& check);

}  // namespace quarvel
