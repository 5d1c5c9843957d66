// "quarvel --check": the installation looked over as a call would use it, touching nothing.
// One line a check, in the order a call meets them: the configuration file, GTPATH and the
// host directory, GT.CNF and the upload directory (with its description lists), the host's
// user files GTUSER.BBS and USER.CTL, the folders uploads go to, the program directory,
// every unpacker of the archiver table and the packer, the comment header file, the
// signature file (and an update waiting to replace it), the public-domain phrases, the
// letter templates, the message control file (with the letters its lines 1 and 9 name),
// clamd when ClamdSocket names one, and whether quarvel-bridge serves the folder
// (check_bridge.h). Each line says "ok" and what was found, "PROBLEM", what is wrong and
// how to put it right, or "WARNING" for what a call does but the sysop would not want; a
// check that cannot be made for an earlier problem says "skipped" and why.
//
// Nothing is written, made, renamed, locked or logged: the configuration and the host's
// files are only read, programs are only looked up, clamd is only asked for PING.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// One line of the check.
struct CheckLine {
  enum class Kind { Ok, Problem, Warning, Skipped };
  Kind kind = Kind::Ok;
  std::string what;    ///< what was checked: "configuration file", "unpacker ARJ (slot 1)"
  std::string found;   ///< Ok: what was found; Problem, Warning: what is wrong; Skipped: why
  std::string fix;     ///< Problem, Warning: how to put it right ("" when the problem says it)
};

/// The line as shown: "ok       " + what + ": " + found; "PROBLEM  " or "WARNING  " + what +
/// ": " + found + "; " + fix; "skipped  " + what + ": " + found.
std::string CheckLineText(const CheckLine& line);

/// Checks the installation of the program started as `argv0`; every line is handed to
/// `show` as soon as it is known. The lines, in order.
std::vector<CheckLine> CheckInstallation(RunState& state, std::string_view argv0,
                                         const std::function<void(const CheckLine&)>& show);

/// "quarvel --check" as a program: the lines and a closing line on the console; exit code
/// 1 when a line says PROBLEM, else 0 (warnings are named in the closing line).
int RunCheck(RunState& state, std::string_view argv0);

}  // namespace quarvel
