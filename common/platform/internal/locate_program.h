// The platform's own (see descriptor.h).
//
// The program lookup of a run, with the reason when nothing is found.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/program_lookup.h"

namespace common {

/// FindProgram with the reason: 0 with `found` the host path, or the errno of the failure
/// (ENOENT nothing of that name, EACCES only files of that name that cannot be run, ENOTDIR
/// ...), `found` "" then.
int LocateProgram(std::string_view name, std::string_view startDirectory, ProgramsFound* kept, std::string& found);

}  // namespace common
