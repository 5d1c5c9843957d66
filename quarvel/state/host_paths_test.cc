/*
 * Checks how a run settles its directories, first as plain text and then with real files and
 * folders. The tests without a fixture give texts to a new RunState and compare what comes out,
 * some right at a length limit. Those on HostConfiguration point HostDirectory at a temporary
 * folder, put a GT.CNF there and look at the status, message and fields that ReadHostConfiguration
 * leaves. Those on WorkRootTest watch what making and destroying a WorkRoot does to S.zup and to a
 * folder outside it. Both fixtures call SetHostDirectory first, because the later steps take their
 * paths from it.
 */
#include "quarvel/state/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

TEST(SetHostDirectory, AppendsTheTextsOwnSeparatorOnlyWhenMissing) {
  struct Case {
    const char* gtpath;
    const char* host;
  };
  // The separator added follows the text: "/srv/gt" gets "/", while "C:\GT" and the empty text get
  // "\". WorkRootDirectory is joined without a separator of its own, so it relies on the one added
  // here.
  const Case cases[] = {
      {"/srv/gt", "/srv/gt/"},
      {"/srv/gt/", "/srv/gt/"},
      {"C:\\GT", "C:\\GT\\"},
      {"C:\\GT\\", "C:\\GT\\"},
      {"", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gtpath);
    RunState state;
    std::string message;
    ASSERT_TRUE(SetHostDirectory(state, c.gtpath, message));
    EXPECT_EQ(state.HostDirectory, c.host);
    EXPECT_EQ(state.WorkRootDirectory, std::string(c.host) + "S.zup");
  }
}

TEST(SetHostDirectory, AValueTooLongForItsSeparatorIsRefused) {
  RunState state;
  std::string message;
  // "/" and 253 letters make 254 characters, and the separator fills the 255 exactly. One letter
  // more needs 256 and is refused, although the value alone would still fit.
  EXPECT_TRUE(SetHostDirectory(state, "/" + std::string(253, 'a'), message));
  EXPECT_FALSE(SetHostDirectory(state, "/" + std::string(254, 'a'), message));
  EXPECT_NE(message.find("GTPATH"), std::string::npos);
}

TEST(FullPathText, TakesOnlyRelativeTextsAgainstTheStartDirectory) {
  RunState state;
  state.StartDirectory = "/srv/bbs";
  // "c:UPLOAD\" has no separator after the colon and still counts as full: a drive letter and ":"
  // are enough. StartDirectory is given without a closing separator, so the join has to supply the
  // "/" seen in the last two rows.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"C:\\GT\\UPLOAD\\", "C:\\GT\\UPLOAD\\"},
      {"c:UPLOAD\\", "c:UPLOAD\\"},
      {"\\GT\\FILES\\", "\\GT\\FILES\\"},
      {"/srv/files/", "/srv/files/"},
      {"FILES\\", "/srv/bbs/FILES\\"},
      {"files/", "/srv/bbs/files/"},
  };
  for (const auto& [text, full] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FullPathText(state, text), full);
  }
}

TEST(SetProgramLocation, TakesDirectoryAndBaseNameFromTheProgramPath) {
  RunState state;
  std::string message;
  ASSERT_TRUE(SetProgramLocation(state, "/home/bbs/quarvel", message));
  EXPECT_EQ(state.ProgramDirectory, "/home/bbs/");
  EXPECT_EQ(state.ProgramBaseName, "quarvel");
  EXPECT_EQ(state.ActivityLogFile, "/home/bbs/quarvel.LOG");
  EXPECT_EQ(state.CallerLogFile, "/home/bbs/quarvel.TMP");
  EXPECT_EQ(state.SysopLogFile, "/home/bbs/quarvel.sop");
  EXPECT_EQ(ConfigurationPath(state), "/home/bbs/quarvel.CFG");

  ASSERT_TRUE(SetProgramLocation(state, "/home/bbs/quarvel-checker.bin", message));
  // The base name of "quarvel-checker.bin" stops after eight characters, which also drops the
  // extension.
  EXPECT_EQ(state.ProgramBaseName, "quarvel-");
  // The directory part alone is 257 characters here: 255 letters and a separator on each side.
  EXPECT_FALSE(SetProgramLocation(state, "/" + std::string(255, 'd') + "/quarvel", message));
}

class HostConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(SetHostDirectory(state_, dir_.path(), message));
    // With FirstRun set, "/O" would not be taken as the option, so the tests start with it clear
    // and set it only where that matters.
    state_.config.FirstRun = false;
  }
  void WriteGtCnf(std::string_view bytes) { WriteFileBytes(dir_ / "GT.CNF", bytes); }
  ScopedTempDir dir_;
  RunState state_;
};

TEST_F(HostConfiguration, TheFirstTpLineNamesTheUploadDirectory) {
  struct Case {
    const char* note;
    std::string gtcnf;
    std::string upload;
  };
  // The two longest rows below use 122 of these letters. "TP=" (3), "/" (1), the letters (122) and
  // the closing separator make 127, whether that separator is added or already in the line.
  const std::string long124(124, 'A');
  const Case cases[] = {
      {"native path", "SN=BBS\r\nTP=/srv/gt/upload\r\nDL=x\r\n", "/SRV/GT/UPLOAD/"},
      {"lower case line, DOS path", "tp=c:\\upload\r\n", "C:\\UPLOAD\\"},
      {"separator already there", "TP=/srv/up/\r\n", "/SRV/UP/"},
      {"first TP= line wins", "TP=/one\r\nTP=/two\r\n", "/ONE/"},
      {"TP= not at the start does not count", "XTP=/no\r\nTP=/yes\r\n", "/YES/"},
      {"exactly TP=", "TP=\r\n", "\\"},
      {"lone LF line ends, no line end at the end", "SN=BBS\nTP=/srv/up", "/SRV/UP/"},
      {"code page 437 letters are upper-cased by the table", "TP=/up/\x81\x84\r\n", "/UP/\x9A\x8E/"},
      {"123 characters and the separator fill 127 with TP=", "TP=/" + long124.substr(2) + "\r\n",
       "/" + long124.substr(2) + "/"},
      {"124 characters ending in the separator fill 127", "TP=/" + long124.substr(2) + "/\r\n",
       "/" + long124.substr(2) + "/"},
  };
  // All cases share one state_, so each read must replace the UploadDirectory that the case before
  // it left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    WriteGtCnf(c.gtcnf);
    HostConfigurationRead read = ReadHostConfiguration(state_);
    EXPECT_EQ(read.status, HostConfigurationRead::Status::Read) << read.message;
    EXPECT_EQ(state_.UploadDirectory, c.upload);
  }
}

TEST_F(HostConfiguration, MissingFileOrNoTpLineStopsWithTheFileAndReason) {
  // Must come before the first WriteGtCnf: the temporary folder holds no GT.CNF yet, which is the
  // case wanted here.
  HostConfigurationRead read = ReadHostConfiguration(state_);
  EXPECT_EQ(read.status, HostConfigurationRead::Status::CannotOpen);
  EXPECT_NE(read.message.find(state_.HostDirectory + "GT.CNF"), std::string::npos) << read.message;

  // Near misses: an empty file, no such line, "TP=" split by a line end, a space before it, and a
  // line after byte 1A, which ends a DOS text. None may count as a TP= line.
  const char* noTp[] = {"", "SN=BBS\r\nDL=/srv\r\n", "T\r\nP=/x\r\n", " TP=/x\r\n",
                        "SN=BBS\x1ATP=/after/end/of/file\r\n"};
  for (const char* bytes : noTp) {
    SCOPED_TRACE(bytes);
    WriteGtCnf(bytes);
    read = ReadHostConfiguration(state_);
    EXPECT_EQ(read.status, HostConfigurationRead::Status::NoTpLine);
    EXPECT_NE(read.message.find("TP="), std::string::npos) << read.message;
  }
}

TEST_F(HostConfiguration, ATpLineTooLongForItsSeparatorIsRefusedNotCut) {
  // Cut to 127, the text names another folder; without its separator, the upload
  // directory would be glued to every name put after it.
  const std::string long124(124, 'A');
  const std::string lines[] = {
      "TP=/" + long124.substr(1) + "\r\n",          // 127 characters: no room for the separator
      "TP=/" + long124 + "BBBB\r\n",                // 132
      "TP=/" + std::string(400, 'C') + "\r\n",      // longer than a line is read
      "TP=/" + long124.substr(1) + "/\r\n",         // 128 with the separator it has
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.size());
    WriteGtCnf("SN=BBS\r\n" + line);
    // Cleared for each line, so that the last check proves a refused line leaves the field
    // untouched rather than showing an older value.
    state_.UploadDirectory = "";
    HostConfigurationRead read = ReadHostConfiguration(state_);
    EXPECT_EQ(read.status, HostConfigurationRead::Status::TpLineTooLong);
    EXPECT_EQ(read.message, "Host configuration " + state_.HostDirectory + "GT.CNF cannot be used: its TP= line is "
                            "longer than 127 characters with the closing separator; cut, it would name another folder");
    EXPECT_EQ(state_.UploadDirectory, "");
  }
}

TEST_F(HostConfiguration, AGtCnfThatIsNoFileCannotBeOpened) {
  std::filesystem::create_directory(dir_ / "GT.CNF");
  // The entry inside is named like the line that is searched for, so a directory taken for a file
  // could not pass unnoticed as one without a TP= line.
  WriteFileBytes(dir_ / "GT.CNF/TP=", "TP=/srv/up\r\n");
  HostConfigurationRead read = ReadHostConfiguration(state_);
  EXPECT_EQ(read.status, HostConfigurationRead::Status::CannotOpen);
  EXPECT_NE(read.message.find("GT.CNF cannot be used: "), std::string::npos) << read.message;
}

TEST_F(HostConfiguration, OptionOSkipsTheFileUnlessFirstRunIsSet) {
  // No GT.CNF is written in this test, so the status tells which way was taken: OptionO means the
  // file was not tried, CannotOpen that it was. The lower case letter shows that case does not
  // matter.
  state_.Arguments = {"/o"};
  HostConfigurationRead read = ReadHostConfiguration(state_);
  EXPECT_EQ(read.status, HostConfigurationRead::Status::OptionO);
  EXPECT_TRUE(state_.config.HostDirectorySetting.empty());

  state_.config.FirstRun = true;
  read = ReadHostConfiguration(state_);
  EXPECT_EQ(read.status, HostConfigurationRead::Status::CannotOpen);

  // "/OX" only begins like the option; the whole parameter has to match.
  state_.Arguments = {"/OX"};
  state_.config.FirstRun = false;
  read = ReadHostConfiguration(state_);
  EXPECT_EQ(read.status, HostConfigurationRead::Status::CannotOpen);
}

TEST_F(HostConfiguration, HostDirectorySettingIsFilledOnlyWhenEmpty) {
  WriteGtCnf("TP=/up\r\n");
  ReadHostConfiguration(state_);
  EXPECT_EQ(state_.config.HostDirectorySetting, state_.HostDirectory.str());
  // A value already set differs from HostDirectory here, so an overwrite by the second read would
  // show.
  state_.config.HostDirectorySetting = "C:\\GT\\";
  ReadHostConfiguration(state_);
  EXPECT_EQ(state_.config.HostDirectorySetting, "C:\\GT\\");
}

class WorkRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(SetHostDirectory(state_, dir_.path(), message));
    // This file stands for data that does not belong to the run. The link tests point into its
    // folder and expect it to survive.
    WriteFileBytes(dir_ / "OUTSIDE/KEEP.TXT", "not ours");
  }
  ScopedTempDir dir_;
  RunState state_;
  // Has to name the same folder as WorkRootDirectory, which is HostDirectory + "S.zup". It is
  // declared after dir_ because members are initialized in that order and it is built from dir_.
  const std::string root_ = dir_ / "S.zup";
};

TEST_F(WorkRootTest, IsMadeForTheRunAndGoesWithIt) {
  {
    // The inner block ends the object's life, so the destructor has run before the folder is
    // looked for again.
    WorkRoot workRoot(state_);
    EXPECT_TRUE(std::filesystem::is_directory(root_));
  }
  EXPECT_FALSE(std::filesystem::exists(root_));
  {
    WorkRoot workRoot(state_);
    workRoot.Keep();  // a run that ends at once
  }
  EXPECT_TRUE(std::filesystem::is_directory(root_));
}

TEST_F(WorkRootTest, OneThatIsNotEmptyAtTheEndStays) {
  {
    WorkRoot workRoot(state_);
    // Written after the constructor has emptied the folder, so it is still there when the
    // destructor tries to remove the work root. That removal must not take contents with it.
    WriteFileBytes(root_ + "/LEFT.OVR", "x");
  }
  EXPECT_TRUE(std::filesystem::exists(root_ + "/LEFT.OVR"));
}

// A run that was killed in the middle of a check left GAME.ZIP's work directory, and one of
// an upload long gone: the next run starts with an empty work root.
TEST_F(WorkRootTest, LeftoversOfACutOffRunAreErasedWhenItIsMade) {
  std::filesystem::create_directories(root_ + "/OLD.ARJ/DEEP/DEEPER");
  WriteFileBytes(root_ + "/OLD.ARJ/DEEP/DEEPER/X.EXE", "unpacked");
  WriteFileBytes(root_ + "/STRAY.TMP", "left over");
  // The link sits inside a leftover folder, so the erasing meets it on the way down and not just
  // at the top level.
  std::filesystem::create_directory_symlink(dir_ / "OUTSIDE", root_ + "/OLD.ARJ/LINK");
  WorkRoot workRoot(state_);
  EXPECT_TRUE(std::filesystem::is_directory(root_));
  EXPECT_TRUE(std::filesystem::is_empty(root_));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT")) << "a link is removed, never followed";
}

TEST_F(WorkRootTest, AWorkRootThatIsALinkIsNotFollowedWhenLeftoversAreErased) {
  // Here S.zup itself is the link, made before the WorkRoot. Emptying it would delete the files of
  // OUTSIDE, so both the constructor and the destructor must leave them alone.
  std::filesystem::create_directory_symlink(dir_ / "OUTSIDE", root_);
  { WorkRoot workRoot(state_); }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT"));
}

}  // namespace
}  // namespace quarvel
