// The run of quarvel: start-up, banner, host set-up, the installation mode or the normal
// run (last caller, upload walk, letters), the end-of-run line and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/banner.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The identification texts that follow the program name and version.
inline constexpr std::string_view kIdentTextA = "Upload checker for GT POWER hosts";
inline constexpr std::string_view kIdentTextB = "Linux edition";

/// True when the run goes into the installation mode: FirstRun is set, or the first
/// parameter is "/INSTALL" (any case, the whole parameter).
bool WantsInstallation(const RunState& state);

/// The status line: "Searching for defaults" for the installation mode, else
/// "DOS/Work memory " + memoryBytes/1000 in "###,###" + heapFreeBytes/1000 in "/###,### bytes".
std::string MakeStatusLine(const RunState& state, uint64_t memoryBytes, uint64_t heapFreeBytes);

/// The user file the run reads: with "/U" in the first parameter, parameters 1 and 2
/// upper-cased and joined, less their first two characters, trimmed; otherwise
/// HostDirectory + UserFileName.
std::string ChooseUserFile(const RunState& state);

/// Removes the previous caller log, reads the caller's name from the user file (which
/// replaces UserFileName) and fills CallerFullName, CallerFirstName and LogTitle; shows
/// "last user was " + the name. A user file that cannot be opened ends the program at once
/// with exit code 0, after "ERROR: User File " + path + " not found".
void ReadLastCaller(RunState& state);

/// The whole run. `argv0` is the path by which the program was started, `args` the
/// parameters after it. Returns the exit code (fatal stops end the program themselves).
int RunQuarvel(RunState& state, std::string_view argv0, const std::vector<std::string>& args);

}  // namespace quarvel
