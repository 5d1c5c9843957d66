// "quarvel --check": the installation looked over as a call would use it, touching nothing.
// One line a check, in the order a call meets them, each group in a file of its own:
// - the program's location, the configuration file and FirstRun (check_configuration.h);
// - GTPATH and the host directory, GT.CNF and the upload directory, its description lists,
//   the host's user files GTUSER.BBS and USER.CTL (check_host.h,
//   check_description_lists.h, check_user_files.h);
// - the folders uploads go to and the program directory (check_folders.h);
// - every unpacker of the archiver table and the packer, and what NestedArchiveDepth does
//   with archives inside uploads (check_archivers.h);
// - the comment header file, the signature file (and an update waiting to replace it),
//   the public-domain phrases, the letter templates (check_program_files.h);
// - the message control file, with the letters its lines 1 and 9 name
//   (check_control_file.h);
// - clamd when ClamdSocket names one (check_clamd.h), and whether quarvel-bridge serves
//   the folder (check_bridge.h).
// Each line says "ok" and what was found, "PROBLEM", what is wrong and how to put it right,
// or "WARNING" for what a call does but the sysop would not want; a check that cannot be
// made for an earlier problem says "skipped" and why (check_lines.h).
//
// Nothing is written, made, renamed, locked or logged: the configuration and the host's
// files are only read, programs are only looked up, clamd is only asked for PING.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// Checks the installation of the program started as `argv0`; every line is handed to
/// `show` as soon as it is known. The lines, in order.
std::vector<CheckLine> CheckInstallation(RunState& state, std::string_view argv0,
                                         const std::function<void(const CheckLine&)>& show);

/// What the lines of a check come to.
struct CheckEnd {
  /// "Everything checked is in order." (with ", but see the line(s) marked WARNING." when
  /// there are warnings), or "N problem(s): see the lines marked PROBLEM.".
  std::string line;
  int exitCode = 0;  ///< 1 when a line says PROBLEM, else 0
};
CheckEnd EndOfCheck(const std::vector<CheckLine>& lines);

/// "quarvel --check" as a program: the lines and the closing line on the console; the exit
/// code of EndOfCheck.
int RunCheck(RunState& state, std::string_view argv0);

}  // namespace quarvel
