// The letters to the caller and the sysop, the message control file and the upload figures.
#pragma once

#include "quarvel/state/run_state.h"

namespace quarvel {

/// Writes this run's letters and the message control file, and corrects the caller's
/// upload figures. Does nothing but remove the comment file when uploads are not moved, or
/// when nothing was checked (RunOutcome and EarlierOutcome 0) and nothing held. A run that
/// checked no upload of its caller writes no caller's letter (the previous one is removed),
/// leaves the caller's figures alone and sends the sysop's letter alone
/// (ControlForm::SysopOnly). Each letter replaces its old version whole. File errors are
/// dropped; the sysop log is kept for the next letter when the sysop letter cannot be written.
void WriteLetters(RunState& state);

}  // namespace quarvel
