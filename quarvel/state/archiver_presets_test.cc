/*
 * Runs the Linux archiver presets against a PATH that holds just unzip and zip, then checks which
 * programs are reported missing and which package each belongs to.
 */
#include "quarvel/state/archiver_presets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/configuration.h"

namespace quarvel {
namespace {

TEST(LinuxArchivers, MissingProgramsAreNamedOnceWithTheirPackages) {
  common::test_support::ScopedTempDir bin;
  for (const char* name : {"unzip", "zip"}) {
    // The owner's execute bit is set so that these stubs can pass for installed programs.
    std::filesystem::path file = bin / name;
    common::test_support::WriteFileBytes(file, "#!/bin/true\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  common::test_support::ScopedEnvironment path("PATH", bin.path());
  Configuration config;
  ApplyLinuxArchivers(config, "ZIPHEAD.TXT");
  // With index 2 switched off, nomarch is still expected once in the list.
  config.UnpackCommands[2] = kSlotNotUsed;
  const std::vector<std::string> missing = MissingArchivers(config, bin.path());
  EXPECT_EQ(missing, (std::vector<std::string>{"arj", "7zz", "nomarch", "unar"}));
  std::vector<std::string> packages;
  for (const std::string& program : missing) packages.emplace_back(PresetPackage(program));
  EXPECT_EQ(packages, (std::vector<std::string>{"arj", "7zip", "nomarch", "unar"}));
  // A program outside the presets yields empty text, not an error.
  EXPECT_EQ(PresetPackage("lhasa"), "");
}

}  // namespace
}  // namespace quarvel
