#include "quarvel/state/archiver_presets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/configuration.h"

namespace quarvel {
namespace {

TEST(LinuxArchivers, FillTheWholeTableAndTheRepackCommand) {
  Configuration config;
  ApplyLinuxArchivers(config, "/srv/quarvel/ZIPHEAD.TXT");
  const char* extensions[] = {"ZIP", "ARJ", "ARC", "LZH", "PAK", "ZOO", "7Z", "   "};
  const char* commands[] = {"unzip -j -B -qq", "arj e -y", "nomarch -U", "7zz e -y -bd -aou -p- -bso0 -bsp0",
                            "nomarch -U", "unar -D -r -nr -q -k skip", "7zz e -y -bd -aou -p- -bso0 -bsp0", ""};
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(config.ArchiverExtensions[slot].str(), extensions[slot]);
    EXPECT_EQ(config.UnpackCommands[slot].str(), commands[slot]);
  }
  EXPECT_EQ(config.RepackType.str(), "ZIP");
  EXPECT_EQ(config.RepackCommand.str(), "zip -j -q -X -nw -z %n %f </srv/quarvel/ZIPHEAD.TXT");
  EXPECT_EQ(CommandProgram(config.UnpackCommands[1].str()), "arj");
}

TEST(LinuxArchivers, MissingProgramsAreNamedOnceWithTheirPackages) {
  common::test_support::ScopedTempDir bin;
  for (const char* name : {"unzip", "zip"}) {
    std::filesystem::path file = bin / name;
    common::test_support::WriteFileBytes(file, "#!/bin/true\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  common::test_support::ScopedEnvironment path("PATH", bin.path());
  Configuration config;
  ApplyLinuxArchivers(config, "ZIPHEAD.TXT");
  config.UnpackCommands[2] = kSlotNotUsed;
  const std::vector<std::string> missing = MissingArchivers(config, bin.path());
  EXPECT_EQ(missing, (std::vector<std::string>{"arj", "7zz", "nomarch", "unar"}));
  std::vector<std::string> packages;
  for (const std::string& program : missing) packages.emplace_back(PresetPackage(program));
  EXPECT_EQ(packages, (std::vector<std::string>{"arj", "7zip", "nomarch", "unar"}));
  EXPECT_EQ(PresetPackage("lhasa"), "");
}

}  // namespace
}  // namespace quarvel
