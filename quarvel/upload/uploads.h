// The upload queue walk: the entry point of the checking steps of a normal run.
#pragma once

#include "quarvel/run/run_state.h"

namespace quarvel {

/// Walks the upload queue of `state.UploadDirectory` and checks every upload.
void CheckUploads(RunState& state);

}  // namespace quarvel
