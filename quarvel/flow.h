// The run of quarvel: start-up, banner, host set-up, the installation mode or the normal
// run (last caller, upload walk, letters), the end-of-run line and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/banner.h"
#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// The identification texts that follow the program name and version.
/// They are short enough for the widest line they are part of: the archive comment's
/// "This file checked by " + ProgramName + ProgramVersion + A + " " + B, which must fit the
/// 75 columns of its box with the longest name (10) and version (5) the settings allow.
inline constexpr std::string_view kIdentTextA = "GT POWER upload checker";
inline constexpr std::string_view kIdentTextB = "Linux edition";
static_assert(std::string_view("This file checked by ").size() + decltype(Configuration::ProgramName)::max_size() +
                  decltype(Configuration::ProgramVersion)::max_size() + kIdentTextA.size() + 1 + kIdentTextB.size() <=
              75);

/// True when the folder `directory` (a path text) holds programs rather than an
/// installation of quarvel: one of the folders of PATH, or a folder named "bin" or "sbin".
bool IsFolderOfPrograms(const std::string& directory);

/// True when the first parameter is "/INSTALL" (any case, the whole parameter).
bool AskedForInstallation(const RunState& state);
/// True when the run goes into the installation mode: FirstRun is set, or the first
/// parameter is "/INSTALL".
bool WantsInstallation(const RunState& state);

/// The status line: "Searching for defaults" for the installation mode, else
/// "DOS/Work memory " + memoryBytes in megabytes (10^6 bytes) in "###,###" + heapFreeBytes
/// in megabytes in "/###,### MB".
std::string MakeStatusLine(const RunState& state, uint64_t memoryBytes, uint64_t heapFreeBytes);

/// The user file the run reads: with "/U" in the first parameter, parameters 1 and 2
/// upper-cased and joined, less their first two characters, trimmed; otherwise
/// HostDirectory + UserFileName.
std::string ChooseUserFile(const RunState& state);

/// The exit code of a run whose user file cannot be opened: it checked nothing.
inline constexpr int kNoUserFileExitCode = 0;

/// Removes the previous caller log, reads the caller's name from the user file (which
/// replaces UserFileName) and fills CallerFullName, CallerFirstName and LogTitle; shows
/// "last user was " + the name. A user file that cannot be opened stops the run with
/// kNoUserFileExitCode, after "ERROR: User File " + path + " not found".
Stop ReadLastCaller(RunState& state);

/// What every run does first, touching nothing: the parameters, the identification texts,
/// the start directory, the program's location and its configuration file (a stop, said on
/// standard error, when the file is not valid or the program lies in a folder of programs
/// with no configuration), the country setting and the date text of the log.
Stop StartUp(RunState& state, std::string_view argv0, const std::vector<std::string>& args);

/// The whole run. `argv0` is the path by which the program was started, `args` the
/// parameters after it. Returns the exit code: RunExitCode, or the exit code of a stop.
/// This is the one place a run ends; nothing below it ends the process.
int RunQuarvel(RunState& state, std::string_view argv0, const std::vector<std::string>& args);

}  // namespace quarvel
