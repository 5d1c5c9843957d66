// The installation mode's editor of the configuration record.
//
// The sysop moves through screens by keys: on the main menu 1 to 7 open a screen of
// settings, D fills the archiver table from the archivers found on the machine (and
// offers the socket of a clamd that answers), S saves
// and leaves, Q leaves without saving. On a screen a letter (the archiver table: a slot's
// digit) changes that setting, X goes back, S and Q work as on the main menu. In a
// terminal the cursor keys move the marker and Enter chooses the marked line; Escape and
// the left cursor key go back. A new value is typed as a line: Enter alone keeps the old
// value, a single "-" empties it. Switches take Y or N.
//
// From a pipe the same keys do the same: a key may stand alone on its line ("1\n" is the
// key 1), and the lines that follow are the values, so a session can be scripted as
// lines of keys and values.
#pragma once

#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/terminal_input.h"
#include "quarvel/install/value_checks.h"
#include "quarvel/state/configuration.h"

namespace quarvel::install {

/// Where the editor saves, and where relative names are looked for.
struct EditorPlaces {
  std::string configPath;  ///< the configuration file (path text)
  CheckPlaces places;
  /// The sockets where a clamd may listen, asked for PING in this order when the archivers
  /// are detected (ClamdSocketCandidates()).
  std::vector<std::string> clamdSockets;
};

enum class EditorEnd {
  Saved,        ///< written to the configuration file
  Quit,         ///< the sysop left without saving
  InputEnded,   ///< the input ended before the sysop saved or left
  Interrupted,  ///< Ctrl-C
};

/// Runs the editor on `config`. Saved: `config` is the record written to the file (with
/// `FirstRun` cleared unless the sysop set it in this session). Otherwise `config` and
/// the file are untouched.
EditorEnd RunEditor(Configuration& config, const EditorPlaces& where, common::TerminalInput& in,
                    common::Console& out);

}  // namespace quarvel::install
