/*
 * Exercises the Linux presets as they land in a configuration, then the search for missing
 * programs against a PATH holding just two small scripts.
 */
#include "quarvel/upload/archivers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/scoped_environment.h"
#include "common/testing/scoped_temp_dir.h"

namespace quarvel {
namespace {

TEST(LinuxArchivers, FillTheWholeTableAndTheRepackCommand) {
  Configuration config;
  ApplyLinuxArchivers(config, "/srv/quarvel/ZIPHEAD.TXT");
  EXPECT_EQ(config.ArchiverExtensions[0].str(), "ZIP");
  EXPECT_EQ(config.UnpackCommands[3].str(), "7zz e -y -bd -aou -p- -bso0 -bsp0");
  EXPECT_EQ(config.RepackType.str(), "ZIP");
  EXPECT_EQ(config.RepackCommand.str(), "zip -j -q -X -nw -z %n %f </srv/quarvel/ZIPHEAD.TXT");
  EXPECT_EQ(CommandProgram(config.UnpackCommands[1].str()), "arj");
}

// The result follows slot order. unzip and zip are found in the temporary directory, so neither is
// listed, and the switched-off slot 2 adds nothing.
TEST(LinuxArchivers, MissingProgramsAreNamedOnce) {
  common::testing::ScopedTempDir bin;
  for (const char* name : {"unzip", "zip"}) {
    std::filesystem::path file = bin / name;
    common::testing::WriteFileBytes(file, "#!/bin/true\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  // Replacing PATH keeps archivers installed on the host from being found, which would change the
  // expected list.
  common::testing::ScopedEnvironment path("PATH", bin.path());
  Configuration config;
  ApplyLinuxArchivers(config, "ZIPHEAD.TXT");
  config.UnpackCommands[2] = kSlotNotUsed;
  EXPECT_EQ(MissingArchivers(config, bin.path()), (std::vector<std::string>{"arj", "7zz", "nomarch", "unar"}));
}

}  // namespace
}  // namespace quarvel
