// The check of a normal run's uploads, from start to end: the public-domain phrase list,
// then every upload of the upload directory through the pipeline (in direct mode an
// archive walk and a remaining-files walk, in list mode through the list file).
#pragma once

#include <string_view>

#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// The public-domain phrase list, in ProgramDirectory.
inline constexpr std::string_view kPdListName = "PD-LIST.zup";
/// Entries the phrase list holds at most; further lines are not read.
inline constexpr int kMaxPdEntries = 255;

/// Loads PdList and PdCount from ProgramDirectory + "PD-LIST.zup": one entry a line,
/// trimmed, upper-cased, cut to 80 characters; at least one (empty) entry from an empty
/// file, at most 255. A list that cannot be opened clears PdTestEnabled and is logged.
void LoadPdList(RunState& state);

/// Loads the phrase list, then checks every upload of UploadDirectory: in direct mode
/// (MoveUploads) an archive walk and a remaining-files walk, in list mode through the list
/// file CheckLIS.t, which is erased at the end. Stops only where the signature load stops.
Stop CheckUploads(RunState& state);

}  // namespace quarvel
