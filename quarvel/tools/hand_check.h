// "quarvel --test FILE...": the named files checked by hand, exactly as a call checks its
// uploads, and nothing touched. The files are copied into the upload directory of a
// private host in a temporary folder of their own, beside a private file area, virus
// directory and program directory holding copies of the signature file (and a waiting
// ZUP.UPD) and the public-domain phrases; there the call's own walk runs on them with the
// installation's settings: unpack, entry check, table scan, clamd when ClamdSocket is set,
// documentation, public-domain phrase, unwanted files, repack. What it logged is shown,
// with the private folders' paths told as the installation's own, and for each file where
// a call would put it. Then the private folder goes, with everything in it. The pieces: the
// private host (private_host.h), its folders told as the installation's (telling.h), the
// console that keeps the walk's lines (kept_console.h) and the verdict on each file
// (hand_check_verdict.h).
//
// Nothing of the installation or the host is written: no upload is moved or erased, no
// description list, letter, control file, log, ledger or user file is touched, no caller
// is billed, no lock is taken, no signature update installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// Checks `files` (path texts) of the installation of the program started as `argv0`;
/// shows what the walk logged and a line a file on the console. The exit code a call
/// would end with for these uploads (RunExitCode), 255 when the check cannot be made (a
/// file that is not there, no signature file, ...), after saying why.
int RunHandCheck(RunState& state, std::string_view argv0, const std::vector<std::string>& files);

}  // namespace quarvel
