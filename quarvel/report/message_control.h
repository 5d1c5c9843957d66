// The message control file QUARVEL.T2M: the header lines through which the host sends the
// letters of a run, eight lines a letter (its text file, area, sender, addressee, subject,
// private flag and two fields of the host's own). Each run rewrites five of its fields and
// copies the rest. A run that writes no caller's letter (its caller had nothing checked,
// only earlier calls' uploads were checked again or held) sends the sysop's letter alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// How the control file sends the letters of a run.
enum class ControlForm {
  BothLetters,  ///< the caller's letter (lines 1 to 8) and the sysop's (lines 9 and on)
  SysopOnly,    ///< the sysop's letter only: no caller's letter was written
};

/// The file that keeps the two-letter form of the control file while QUARVEL.T2M sends the
/// sysop's letter only, so that the next run that writes both letters finds the host's
/// lines of the caller's letter (1 to 3, 6 to 8) again.
inline constexpr std::string_view kKeptControlFileName = "QUARVEL.T2K";

/// True for the sysop's line 5 and 13: no upload checked in the run (this call's, or an
/// earlier call's checked again) had a problem, and one passed.
bool SysopLetterPassed(const RunState& state);

/// The lines of the new control file made from the lines of the previous copy: lines 4, 5,
/// 11, 12 and 13 carry this run's addressees and subjects, every other line is copied, a
/// missing line reads as empty, and at least one line follows line 13. SysopOnly: those
/// lines from line 9 on, so that the sysop's letter is the file's only one.
std::vector<std::string> RewriteControlLines(const RunState& state, const std::vector<std::string>& previous,
                                             ControlForm form = ControlForm::BothLetters);

/// The control file in its two-letter form, in the program directory `programDirectory`,
/// read through `disk`:
/// QUARVEL.T2M; while that sends the sysop's letter only (its line 1 is line 9 of
/// QUARVEL.T2K), QUARVEL.T2K. When QUARVEL.T2M is missing, a QUARVEL.T2O left by an
/// interrupted rewrite, else QUARVEL.T2K. `source` gets the path read ("" when none: no
/// lines). `kept` tells whether that was QUARVEL.T2K.
std::vector<std::string> TwoLetterControlLines(common::Disk& disk, const std::string& programDirectory,
                                               std::string& source, bool& kept);

/// Rewrites ProgramDirectory + "QUARVEL.T2M" from its two-letter form
/// (TwoLetterControlLines). The new file is written whole under a temporary name and then
/// put in place, so the host never finds a half-written control file. SysopOnly first keeps
/// the two-letter form as QUARVEL.T2K (and writes nothing when that fails); BothLetters
/// removes QUARVEL.T2K once the new file is in place. When no control file exists, the
/// fields are written with empty lines around them. QUARVEL.T2O is gone afterwards. Errors
/// are dropped; the old file stays when the new one cannot be written.
void RewriteControlFile(const RunState& state, ControlForm form = ControlForm::BothLetters);

}  // namespace quarvel
