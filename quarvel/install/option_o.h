// The "/O" routine: the upload directory is asked for instead of read from GT.CNF.
//
// The sysop is asked for the upload directory, with the one given last time (kept in the
// configuration as LastUploadDirectory) offered: Enter takes it. When nothing can be read
// (standard input is not a terminal and gives no line, or an empty one) the kept directory
// is used. A directory that does not exist is used all the same from a pipe; at a terminal
// the sysop is asked whether to use it.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/console.h"
#include "common/platform/terminal_input.h"

namespace quarvel::install {

/// The directory the sysop chose, as typed and ending with a separator, at most 127
/// characters (a longer answer is refused, never cut: asked again at a terminal, "" from a
/// pipe); "" when none was given and none is kept, or when the sysop pressed Ctrl-C.
std::string AskUploadDirectory(std::string_view kept, common::TerminalInput& in, common::Console& out);

/// The run's UploadDirectory for a chosen directory, treated like the "TP=" line of GT.CNF:
/// upper case, ending with a separator (AskUploadDirectory keeps it within 127 characters).
std::string UploadDirectoryText(std::string_view directory);

/// Keeps `directory` as LastUploadDirectory in the configuration file: the file is read,
/// the one field changed and the whole record written back. False (with `message`) when
/// the file cannot be read or written.
bool KeepUploadDirectory(std::string_view configPath, std::string_view directory, std::string& message);

}  // namespace quarvel::install
