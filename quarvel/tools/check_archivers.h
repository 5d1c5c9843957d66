// The archivers of "quarvel --check": every unpacker of the archiver table, whether its
// uploads' entries can be counted, the packer of RepackCommand, and what NestedArchiveDepth
// does with archives inside uploads.
#pragma once

#include <string>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// The program of the archiver command `command`, about `what`: ok with where it was found
/// (on PATH, or where the command names it), else a problem: an empty command, a named
/// file that is not executable, or a program not there; the problem ends in `fix`, after
/// the Debian package of a program of the presets.
void CheckArchiverProgram(const RunState& state, CheckLines& check, const std::string& what,
                          const std::string& command, const std::string& fix);

/// The program of each slot in use (a command other than "*" with an extension), and a
/// problem when its entries cannot be counted (UnpackerEntriesCanBeCounted, which starts
/// the unpacker in a folder of its own); then RepackCommand's program and the
/// NestedArchiveDepth line.
void CheckArchivers(RunState& state, CheckLines& check);

}  // namespace quarvel
