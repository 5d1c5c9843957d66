// The correction of the caller's upload figures in the host's user file.
#pragma once

#include "quarvel/state/run_state.h"

namespace quarvel {

/// Finds the caller's record through HostDirectory + "GT_USER.REC" and USER.CTL. When the
/// record is the caller's and some upload had a problem, deducts RejectedKb and
/// RejectedCount from its upload figures (never below 0) and writes the whole record back;
/// then logs the upload and download figures. A record of someone else is never written:
/// the conflict is logged. Without GT_USER.REC nothing happens.
void UpdateUploadStats(RunState& state);

}  // namespace quarvel
