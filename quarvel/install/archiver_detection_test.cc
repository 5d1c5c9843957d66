/*
 * Checks how installed archivers are found, turned into a proposal and stored in a configuration.
 * The tests of ProposeArchivers and ApplyProposal work on made-up lists of programs, so they need
 * no archiver on the machine. DetectArchivers alone is run against real files, in a temporary
 * folder that stands in for PATH. The expected commands are written out in full, so a change to a
 * preset's arguments has to be made here too.
 */
#include "quarvel/install/archiver_detection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace quarvel::install {
namespace {

using common::test_support::ScopedEnvironment;
using common::test_support::ScopedTempDir;

// Places each program in /usr/bin. The order of the names does not affect a proposal, because
// ProposeArchivers follows the order of the presets and looks programs up by name.
std::vector<FoundProgram> Found(std::initializer_list<const char*> names) {
  std::vector<FoundProgram> found;
  for (const char* n : names) found.push_back({n, std::string("/usr/bin/") + n});
  return found;
}

// With everything installed nomarch serves both ARC and PAK, and 7zz both LZH and 7Z. With 7zz
// alone it also takes over ZIP and ARJ, while ARC, PAK and ZOO are switched off. The last slot has
// no preset type: it expects an empty command, which is not the same as being switched off.
TEST(ProposeArchivers, FillsEachSlotWithTheBestFoundUnpackerAndSwitchesOffTheRest) {
  struct Case {
    const char* note;
    std::vector<FoundProgram> found;
    std::array<const char*, kArchiverSlots> commands;  // nullptr: switched off
  };
  const std::string z7 = "/usr/bin/7zz e -y -bd -aou -p- -bso0 -bsp0";
  // Points into z7, which therefore has to outlive the table below.
  const char* z = z7.c_str();
  const Case cases[] = {
      {"everything",
       Found({"unzip", "zip", "arj", "lhasa", "arc", "nomarch", "7zz", "unar"}),
       {"/usr/bin/unzip -j -B -qq", "/usr/bin/arj e -y -jo1", "/usr/bin/nomarch -U", z, "/usr/bin/nomarch -U",
        "/usr/bin/unar -D -r -nr -q -k skip", z, ""}},
      {"only 7zz reads several types", Found({"7zz"}), {z, z, nullptr, z, nullptr, nullptr, z, ""}},
      {"neither lhasa nor arc is offered", Found({"lhasa", "arc"}),
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""}},
      {"nothing", {}, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""}},
  };
  const char* types[] = {"ZIP", "ARJ", "ARC", "LZH", "PAK", "ZOO", "7Z", "   "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ArchiverProposal p = ProposeArchivers(c.found, "ZIP", "/bbs/");
    for (int slot = 0; slot < kArchiverSlots; ++slot) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(p.extensions[slot], types[slot]);
      EXPECT_EQ(p.commands[slot], c.commands[slot] ? std::string(c.commands[slot]) : kSlotNotUsed);
    }
  }
}

// The current type is compared without regard to case, so "arj" keeps ARJ. With LZH and only zip
// installed the first pass finds nothing, and the second takes the first preset whose packer is
// there. Both zip and 7zz can make ZIP; zip wins when both are found. Without a packer the type
// and the command stay empty.
TEST(ProposeArchivers, RepacksIntoTheCurrentTypeWhenAPackerForItIsFoundElseIntoTheFirstFound) {
  struct Case {
    const char* note;
    std::vector<FoundProgram> found;
    const char* currentType;
    bool repackFound;
    const char* type;
    const char* command;
    const char* header;
  };
  const Case cases[] = {
      {"zip with its comment", Found({"zip", "7zz"}), "ZIP", true, "ZIP",
       "/usr/bin/zip -j -q -X -nw -z %n %f </bbs/ZIPHEAD.TXT", "/bbs/ZIPHEAD.TXT"},
      {"7zz makes zip archives without a comment", Found({"7zz"}), "ZIP", true, "ZIP",
       "/usr/bin/7zz a -tzip -bso0 -bsp0 %n %f", ""},
      {"the current type is kept", Found({"zip", "arj"}), "arj", true, "ARJ", "/usr/bin/arj a -e -y %n %f", ""},
      {"no packer for the current type", Found({"zip"}), "LZH", true, "ZIP",
       "/usr/bin/zip -j -q -X -nw -z %n %f </bbs/ZIPHEAD.TXT", "/bbs/ZIPHEAD.TXT"},
      {"no packer at all", Found({"unzip", "unar"}), "ZIP", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ArchiverProposal p = ProposeArchivers(c.found, c.currentType, "/bbs/");
    EXPECT_EQ(p.repackFound, c.repackFound);
    EXPECT_EQ(p.repackType, c.type);
    EXPECT_EQ(p.repackCommand, c.command);
    EXPECT_EQ(p.headerFile, c.header);
  }
}

// A command is run up to its first blank, so "/opt/my tools/unzip" would start "/opt/my"; the bare
// name is used instead. The path of zip has no blank and is kept whole.
TEST(ProposeArchivers, PathsWithBlanksAreLeftToThePathLookUp) {
  std::vector<FoundProgram> found = {{"unzip", "/opt/my tools/unzip"}, {"zip", "/usr/bin/zip"}};
  ArchiverProposal p = ProposeArchivers(found, "ZIP", "/my bbs/");
  EXPECT_EQ(p.commands[0], "unzip -j -B -qq");
  EXPECT_EQ(p.repackCommand, "/usr/bin/zip -j -q -X -nw -z %n %f") << "no header file in a directory with a blank";
  EXPECT_EQ(p.headerFile, "");
}

// The first proposal has no packer, so the repack command must still equal that of a fresh
// Configuration, although the slots have been filled. The second one brings zip and replaces the
// repack settings as well.
TEST(ApplyProposal, StoresTheTableAndKeepsTheRepackSettingsWhenNoPackerWasFound) {
  Configuration config;
  ApplyProposal(ProposeArchivers(Found({"unzip"}), "ZIP", "/bbs/"), config);
  EXPECT_EQ(config.ArchiverExtensions[0], "ZIP");
  EXPECT_EQ(config.UnpackCommands[0], "/usr/bin/unzip -j -B -qq");
  EXPECT_EQ(config.UnpackCommands[1], kSlotNotUsed);
  EXPECT_EQ(config.ArchiverExtensions[6], "7Z");
  EXPECT_EQ(config.RepackCommand, Configuration().RepackCommand.str());

  ApplyProposal(ProposeArchivers(Found({"unzip", "zip"}), "ZIP", "/bbs/"), config);
  EXPECT_EQ(config.RepackCommand, "/usr/bin/zip -j -q -X -nw -z %n %f </bbs/ZIPHEAD.TXT");
  EXPECT_EQ(config.RepackType, "ZIP");
}

TEST(DetectArchivers, FindsTheInstalledProgramsOnPathOnceEach) {
  ScopedTempDir bin;
  for (const char* name : {"unzip", "7zz", "notanarchiver"}) {
    std::string path = bin / name;
    common::test_support::WriteFileBytes(path, "#!/bin/false\n");
    // Gives the owner the right to execute. The arj file below goes without it and must not be
    // found, although its name is in the presets.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  common::test_support::WriteFileBytes(bin / "arj", "not executable");
  // Hides the machine's own PATH, so that an archiver installed there cannot turn up in the
  // result.
  ScopedEnvironment path("PATH", bin.path());
  std::vector<FoundProgram> found = DetectArchivers(bin.path());
  // Fatal on purpose: the lines below index both elements. The presets name 7zz for several types,
  // yet it is listed once, and the order is theirs.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "unzip");
  EXPECT_EQ(found[0].path, bin / "unzip");
  EXPECT_EQ(found[1].name, "7zz");
  EXPECT_EQ(found[1].path, bin / "7zz");
}

}  // namespace
}  // namespace quarvel::install
