// The entry check of one unpack as a run makes it (entry_check.h): the work directory the
// unpacker has just filled looked at and made safe to scan, the archive listed by its
// unpacker's own lister when that shows nothing, and every finding logged. An upload's
// own unpack and the unpack of an archive inside it (nested_archives.h) are checked alike.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// What keeps the unpack into the work directory at the host path `workHost`, by the
/// unpacker of archiver slot `slot`, of the archive `sourceName` in `sourceDirectory` (as
/// its unpack command named it) from being checked, each finding logged through FindingLine
/// for `loggedName` ("GAME.ZIP", or "GAME.ZIP:INNER.ZIP" for an archive inside it): what the
/// work directory holds (links, devices, fifos and second names of files are deleted there
/// unread), and, when that shows nothing, the archive's listing by its unpacker's own
/// lister. An unpacker whose entries cannot be listed makes the unpack one that cannot be
/// checked, unless the sysop takes such unpackers at their word (TrustUnlistedUnpackers).
/// True when anything does.
bool FindUncheckableEntries(RunState& state, int slot, const std::string& workHost, std::string_view sourceDirectory,
                            std::string_view sourceName, std::string_view loggedName);

}  // namespace quarvel
