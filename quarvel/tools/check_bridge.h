// The line of "quarvel --check" about quarvel-bridge: whether one serves the installation
// folder, so that QUARVEL and GTUSERNUM in a DOS emulator's batch file reach this program.
#pragma once

#include <string_view>

#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// The check line for the installation folder `programDirectory` (a path text ending with
/// a separator). Without a bridge it is a problem only for a BBS in a DOS emulator, known
/// by its DOS-style `gtpath` ("C:\GT"). Looks at the bridge's lock only; takes none.
CheckLine BridgeCheckLine(std::string_view programDirectory, std::string_view gtpath);

}  // namespace quarvel
