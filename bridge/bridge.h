// quarvel-bridge: the Linux side of the DOS programs QUARVEL.COM and GTUSERNU.COM.
//
//   quarvel-bridge [--once] FOLDER
//
// Serves the installation folder FOLDER (the one that the DOS emulator shows as a drive and
// that quarvel-setup made): each request that a DOS program writes there (see
// common/text/bridge_protocol.h) runs the installation's own FOLDER/quarvel or
// FOLDER/gtusernum, from an argument vector: the words of the DOS command tail as DOS
// programs read them, in the DOS side's current directory, with this program's environment
// (GTPATH, the DOSDRIVE_ map, PATH) and standard input empty. Its output goes back as it
// comes, then its exit code. It waits on the kernel's notes of the folder and never reads
// the folder over and over.
//
// What it refuses, with a log line, running nothing: a request file that is malformed,
// larger than 512 bytes, a link, of more than one name or not a regular file; a program
// other than the two; "/INSTALL" (the installation mode needs a Linux terminal) and a first
// parameter beginning with "-" (an option of the Linux command line); a name that is no
// request name. A refused request that a DOS program may wait for is answered with a line
// and exit code 255.
//
// It runs until SIGTERM, SIGINT or SIGHUP (a run still going is stopped: SIGTERM to its
// process group, SIGKILL after 5 s, and exit code 255 with a line for the DOS side), or with
// --once until it has answered one request. Exit codes: 0 after a stop or the one request,
// 1 when it cannot serve the folder, 2 usage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/output_streams.h"

namespace bridge {

/// Runs quarvel-bridge with the arguments after the program name; log lines go to
/// `streams.err`, --help and --version to `streams.out`. Returns the exit code.
int RunBridge(const std::vector<std::string>& args, const common::OutputStreams& streams);

/// The request text of a log line: code page 437 as UTF-8, control characters as \xNN.
std::string ShownText(std::string_view bytes);

}  // namespace bridge
