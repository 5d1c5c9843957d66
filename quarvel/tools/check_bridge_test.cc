#include "quarvel/tools/check_bridge.h"

#include <gtest/gtest.h>

#include "common/platform/shared_folder.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/text/bridge_protocol.h"

namespace quarvel {
namespace {

// Without a bridge the DOS programs in an emulator end with 255 at every call; a BBS that
// runs on Linux itself needs none. Which of the two a host is tells its GTPATH.
TEST(BridgeCheckLine, NoBridgeIsAProblemOnlyForAHostInADosEmulator) {
  common::test_support::ScopedTempDir temp;
  const std::string folder = temp.path() + "/";
  struct Case {
    const char* note;
    bool served;
    std::string gtpath;
    std::string line;
  };
  const Case cases[] = {
      {"served", true, "C:\\GT", "ok       quarvel-bridge: serves " + folder +
                                     ": the DOS programs QUARVEL.COM and GTUSERNU.COM reach it"},
      {"none, a Linux host", false, "/srv/gt/",
       "ok       quarvel-bridge: none serves " + folder + " (a BBS in a DOS emulator needs one: quarvel-bridge " +
           temp.path() + ")"},
      {"none, a host in an emulator", false, "C:\\GT",
       "PROBLEM  quarvel-bridge: none serves " + folder + ": QUARVEL and GTUSERNUM in the emulator end with 255; "
           "start \"quarvel-bridge " + temp.path() + "\" before the emulator (README: a BBS in a DOS emulator)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    common::HeldFile lock;
    bool taken = false;
    if (c.served) {
      ASSERT_TRUE(lock.OpenAndLock(folder + std::string(common::kBridgeLockFile), taken).ok());
      ASSERT_TRUE(taken);
    }
    EXPECT_EQ(CheckLineText(BridgeCheckLine(folder, c.gtpath)), c.line);
  }
}

}  // namespace
}  // namespace quarvel
