/*
 * Checks LoadConfiguration and SaveConfiguration on real files in a temporary folder. The reading
 * tests write TOML text to QUARVEL.CFG and look at the status, the message and the settings in
 * config_; the saving tests read the file back, as bytes or into a fresh record. The defaults of a
 * new Configuration are the yardstick for settings that a file leaves out or that a refused file
 * must not touch.
 */
#include "quarvel/state/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// GoogleTest makes a new fixture for each test, so no setting passes from one test to the next; a
// test that loads several files in a loop has to reset config_ itself.
class ConfigurationFile : public ::testing::Test {
 protected:
  ConfigurationLoad LoadText(std::string_view toml) {
    WriteFileBytes(path_, toml);
    return LoadConfiguration(path_, config_);
  }
  // Stays above path_, whose initializer uses it: members are made in the order of their
  // declaration.
  ScopedTempDir dir_;
  std::string path_ = dir_ / "QUARVEL.CFG";
  Configuration config_;
};

TEST_F(ConfigurationFile, MissingFileKeepsEveryDefault) {
  ConfigurationLoad load = LoadConfiguration(path_, config_);
  EXPECT_EQ(load.status, ConfigurationLoad::Status::Missing);
  EXPECT_TRUE(config_.FirstRun);
  EXPECT_EQ(config_.RepackType, "ZIP");
  EXPECT_EQ(config_.UnpackCommands[0], "PkUnzip.exe ");
  EXPECT_EQ(config_.NestedArchiveDepth, 0u) << "an archive inside an upload is scanned as a file";
}

TEST_F(ConfigurationFile, PresentKeysAreReadAndAbsentKeysKeepTheirDefaults) {
  // The array names eight slots because another length is refused. UnpackCommands is left out to
  // show that one archiver array can be set while the other keeps its defaults.
  ConfigurationLoad load = LoadText(
      "FirstRun = false\n"
      "DestinationDirectory = \"/srv/files/\"\n"
      "ArchiverExtensions = [\"ZIP\", \"ARJ\", \"ARC\", \"LZH\", \"PAK\", \"ZOO\", \"7Z \", \"   \"]\n"
      "DescriptionLists = [\"FILES.BBS\", \"FILES.CBS\"]\n"
      "ProgramTimeLimit = 0\n");
  ASSERT_EQ(load.status, ConfigurationLoad::Status::Loaded) << load.message;
  EXPECT_FALSE(config_.FirstRun);
  EXPECT_EQ(config_.DestinationDirectory, "/srv/files/");
  EXPECT_EQ(config_.ArchiverExtensions[6], "7Z ");
  EXPECT_EQ(config_.DescriptionLists[0], "FILES.BBS");
  EXPECT_EQ(config_.ProgramTimeLimit, 0u);
  EXPECT_EQ(config_.UnpackCommands[1], "ARJ.exe e");
  EXPECT_TRUE(config_.VerboseLog);
}

TEST_F(ConfigurationFile, ATextLongerThanItsFieldKeepsItsFirstCharacters) {
  // RepackType holds 3 characters, so "ZIPX" becomes "ZIP"; ProgramName holds 10, so "QUARVEL 2000
  // " ends after "QUARVEL 20". The file still counts as loaded, unlike those of the next test.
  ConfigurationLoad load = LoadText("RepackType = \"ZIPX\"\nProgramName = \"QUARVEL 2000 \"\n");
  ASSERT_EQ(load.status, ConfigurationLoad::Status::Loaded) << load.message;
  EXPECT_EQ(config_.RepackType, "ZIP");
  EXPECT_EQ(config_.ProgramName, "QUARVEL 20");
}

TEST_F(ConfigurationFile, AFolderOrFileNameLongerThanItsFieldIsRefusedNotCut) {
  // Cut, such a text names another folder: a 148-character virus folder would become a
  // 127-character one that the run makes itself.
  const std::string virus = "/srv/" + std::string(143, 'v');
  struct Case {
    std::string toml;
    int line;
    const char* field;
  };
  // The texts for the 255-character fields are one too long: "/" with 255 letters, or "/run/" with
  // 251, makes 256. Blank or good lines before a bad one show that lines are counted from the top.
  const Case cases[] = {
      {"FirstRun = false\nVirusDirectory = \"" + virus + "\"\n", 2, "field VirusDirectory: longer than 127 characters (148)"},
      {"DestinationDirectory = \"/" + std::string(255, 'd') + "\"\n", 1, "field DestinationDirectory: longer than 255"},
      {"\n\nUserFileName = \"/" + std::string(255, 'u') + "\"\n", 3, "field UserFileName: longer than 255"},
      {"DescriptionLists = [\"Files.bbs\", \"Files.cbs2\"]\n", 1, "field DescriptionLists: longer than 9 characters (10)"},
      {"ThanksTemplate = \"THANKS2\"\n", 1, "field ThanksTemplate: longer than 6"},
      {"SignatureExtension = \".SIGNATURE\"\n", 1, "field SignatureExtension: longer than 4"},
      {"ClamdSocket = \"/run/" + std::string(251, 'c') + "\"\n", 1, "field ClamdSocket: longer than 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    config_ = Configuration();
    ConfigurationLoad load = LoadText(c.toml);
    EXPECT_EQ(load.status, ConfigurationLoad::Status::Invalid);
    // With position 0, rfind finds the text only at the very start of the message, so this
    // compares a beginning and leaves open what follows.
    EXPECT_EQ(load.message.rfind(path_ + ":" + std::to_string(c.line) + ": " + c.field, 0), 0u) << load.message;
    // The first case sets FirstRun to false before its bad line, so a reader that stored values as
    // it went would fail here.
    EXPECT_TRUE(config_.FirstRun);
    EXPECT_EQ(config_.VirusDirectory, "");
  }
  // Exactly at the limit is a value like any other.
  ConfigurationLoad load = LoadText("VirusDirectory = \"" + virus.substr(0, 127) + "\"\n");
  ASSERT_EQ(load.status, ConfigurationLoad::Status::Loaded) << load.message;
  EXPECT_EQ(config_.VirusDirectory, virus.substr(0, 127));
}

TEST_F(ConfigurationFile, SavedRecordReadsBackUnchangedWithCodePage437Texts) {
  Configuration saved;
  saved.FirstRun = false;
  saved.UnpackCommands[6] = kSlotNotUsed;                       // character 255
  saved.SysopName = "J\x81rgen M\x94ller";                     // ü, ö
  // Both characters need escapes in a quoted TOML string: written raw, the quote would end the
  // text early and the backslash would begin an escape.
  saved.RepackCommand = "zip -q \"%n\" %f <C:\\GT\\HEAD.TXT";    // quotes and backslashes
  saved.DestinationDirectory = std::string("\xC9\xCD\xBB\x01\x7F", 5);  // box bytes, control codes
  // The largest 32-bit value, which must not come back as -1 or be refused; one more is among the
  // bad files below.
  saved.ProgramTimeLimit = 4294967295u;
  saved.NestedArchiveDepth = 3;
  saved.VirusDirectory = "/srv/virus/";
  std::string message;
  ASSERT_TRUE(SaveConfiguration(path_, saved, message)) << message;

  // Looks at the stored bytes themselves, because a writer and a reader that shared the same wrong
  // character mapping would still agree in the round trip.
  const std::string text = ReadFileBytes(path_);
  EXPECT_NE(text.find("\xC2\xA0not used"), std::string::npos) << "character 255 is stored as U+00A0\n" << text;
  EXPECT_NE(text.find("J\xC3\xBCrgen"), std::string::npos) << text;

  Configuration loaded;
  ConfigurationLoad load = LoadConfiguration(path_, loaded);
  ASSERT_EQ(load.status, ConfigurationLoad::Status::Loaded) << load.message;
  EXPECT_EQ(loaded.UnpackCommands[6], kSlotNotUsed);
  EXPECT_EQ(loaded.SysopName, saved.SysopName.str());
  EXPECT_EQ(loaded.RepackCommand, saved.RepackCommand.str());
  EXPECT_EQ(loaded.DestinationDirectory, saved.DestinationDirectory.str());
  EXPECT_EQ(loaded.ProgramTimeLimit, saved.ProgramTimeLimit);
  EXPECT_EQ(loaded.NestedArchiveDepth, 3u);
  EXPECT_EQ(loaded.VirusDirectory, "/srv/virus/");
  EXPECT_FALSE(loaded.FirstRun);
  EXPECT_EQ(loaded.DocumentExtensions, saved.DocumentExtensions.str());
}

TEST_F(ConfigurationFile, SaveReplacesTheOldFileWhole) {
  // Bogus is an unknown field, which makes a file invalid: had the save merged into the old text
  // or left a tail of it, the load below would fail.
  WriteFileBytes(path_, "FirstRun = true\nBogus = 1\n");
  Configuration saved;
  saved.FirstRun = false;
  std::string message;
  ASSERT_TRUE(SaveConfiguration(path_, saved, message)) << message;
  Configuration loaded;
  ASSERT_EQ(LoadConfiguration(path_, loaded).status, ConfigurationLoad::Status::Loaded);
  EXPECT_FALSE(loaded.FirstRun);
}

TEST_F(ConfigurationFile, SaveIntoAMissingDirectoryFailsWithAMessage) {
  std::string message;
  EXPECT_FALSE(SaveConfiguration(dir_ / "no/such/QUARVEL.CFG", Configuration(), message));
  EXPECT_NE(message.find("QUARVEL.CFG"), std::string::npos) << message;
}

TEST_F(ConfigurationFile, BadFilesNameTheFileTheLineAndTheField) {
  struct Case {
    const char* note;
    const char* toml;
    int line;
    const char* mentions;
  };
  // 4294967296 is 2^32, one more than ProgramTimeLimit holds; a plain cast would turn it into 0,
  // which means no limit. UnpackCommands needs eight texts, not one. E2 82 AC is the UTF-8 form of
  // the euro sign, which code page 437 lacks.
  const Case cases[] = {
      {"not TOML", "FirstRun = false\nthis is not toml\n", 2, "TOML"},
      {"binary garbage", "FirstRun = false\n\x01\x02\xFF\xFE garbage\n", 2, "TOML"},
      {"wrong type: text for a boolean", "FirstRun = false\n\nVerboseLog = \"yes\"\n", 3, "field VerboseLog"},
      {"wrong type: number for a text", "RepackType = 7\n", 1, "field RepackType"},
      {"unknown field", "FirstRun = false\nFirstRunn = true\n", 2, "unknown field FirstRunn"},
      {"unknown table", "FirstRun = false\n[Archivers]\nZIP = \"unzip\"\n", 2, "unknown field Archivers"},
      {"array of the wrong length", "UnpackCommands = [\"unzip\"]\n", 1, "field UnpackCommands"},
      {"array holding a number", "DescriptionLists = [\"Files.bbs\", 3]\n", 1, "field DescriptionLists"},
      {"negative time limit", "FirstRun = false\nProgramTimeLimit = -1\n", 2, "field ProgramTimeLimit"},
      {"time limit out of range", "ProgramTimeLimit = 4294967296\n", 1, "field ProgramTimeLimit"},
      {"character without a code page 437 form", "SysopName = \"\xE2\x82\xAC\"\n", 1, "U+20AC"},
      // Letters such as these, where a blank may stand, once sent the TOML library into
      // undefined behaviour (found by fuzz/configuration_fuzz.cc).
      {"accented letter after a value", "FirstRun = false\nVerboseLog = true \xC3\xA9\n", 2, "TOML"},
      {"Greek letters instead of a key", "\xCF\xBE\xC5\xBE", 1, "TOML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Configuration before;
    config_ = before;
    ConfigurationLoad load = LoadText(c.toml);
    EXPECT_EQ(load.status, ConfigurationLoad::Status::Invalid);
    const std::string expectedStart = path_ + ":" + std::to_string(c.line) + ":";
    EXPECT_EQ(load.message.rfind(expectedStart, 0), 0u) << load.message;
    EXPECT_NE(load.message.find(c.mentions), std::string::npos) << load.message;
    // Nothing of a bad file is taken, not even its good lines.
    EXPECT_TRUE(config_.FirstRun);
    EXPECT_EQ(config_.UnpackCommands[0], "PkUnzip.exe ");
  }
}

TEST_F(ConfigurationFile, AFileThatCannotBeReadIsBadNotMissing) {
  std::filesystem::create_directory(path_);  // a folder where the file should be
  // Reported as Missing, the file would pass for one not yet made, and the defaults would stand in
  // for real settings. The message has no line number because no line was read.
  ConfigurationLoad load = LoadConfiguration(path_, config_);
  EXPECT_EQ(load.status, ConfigurationLoad::Status::Invalid);
  EXPECT_EQ(load.message.rfind(path_ + ": cannot be read", 0), 0u) << load.message;
}

TEST_F(ConfigurationFile, TheFirstProblemByLineIsReported) {
  ConfigurationLoad load = LoadText("RepackType = \"ZIP\"\nZzz = 1\nAaa = 2\nVerboseLog = 1\n");
  EXPECT_EQ(load.status, ConfigurationLoad::Status::Invalid);
  EXPECT_NE(load.message.find(":2: unknown field Zzz"), std::string::npos) << load.message;
}

}  // namespace
}  // namespace quarvel
