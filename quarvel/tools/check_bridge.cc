/*
 * Makes one check line from two facts: whether the bridge's lock file in the folder is held, and
 * whether GTPATH has a DOS form. A held lock settles it; without one, GTPATH chooses between ok
 * and problem.
 */
#include "quarvel/tools/check_bridge.h"

#include <string>

#include "common/platform/dos_path.h"
#include "common/platform/shared_folder.h"
#include "common/text/bridge_protocol.h"

namespace quarvel {

CheckLine BridgeCheckLine(std::string_view programDirectory, std::string_view gtpath) {
  const std::string folder(programDirectory);
  const std::string lock = common::ToHostPath(folder + std::string(common::kBridgeLockFile));
  if (common::FileIsHeld(lock))
    return {CheckLine::Kind::Ok, "quarvel-bridge",
            "serves " + folder + ": the DOS programs QUARVEL.COM and GTUSERNU.COM reach it", ""};
  // "C:\GT" counts as DOS style, "/srv/gt/" and an empty GTPATH do not. The size is tested first
  // so that index 1 is not read past the end.
  const bool dosStyle = gtpath.size() >= 2 && gtpath[1] == ':';
  std::string shown = common::ToHostPath(folder);
  if (!dosStyle)
    return {CheckLine::Kind::Ok, "quarvel-bridge",
            "none serves " + folder + " (a BBS in a DOS emulator needs one: quarvel-bridge " + shown + ")", ""};
  return {CheckLine::Kind::Problem, "quarvel-bridge",
          "none serves " + folder + ": QUARVEL and GTUSERNUM in the emulator end with 255",
          "start \"quarvel-bridge " + shown + "\" before the emulator (README: a BBS in a DOS emulator)"};
}

}  // namespace quarvel
