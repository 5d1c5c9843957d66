/*
 * Builds a small host in a temporary directory and holds each check to the exact line it returns,
 * the empty one included. The fixture lays out real folders and symbolic links, since the checks
 * compare what paths lead to and not their spelling. The rows of each table then change the
 * settings alone, over one unchanged tree.
 */
#include "quarvel/state/safe_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/text/text.h"

namespace quarvel {
namespace {

using common::test_support::ScopedEnvironment;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;
namespace fs = std::filesystem;

TEST(CheckGtpath, AnEmptyGtpathStopsUnlessADriveMapNamesTheRoot) {
  // Clears the drive maps of all 26 letters for the length of the test, so a map in the
  // environment of whoever runs it cannot change the answers. They are kept in a vector because
  // each holds its variable until it is destroyed.
  std::vector<std::unique_ptr<ScopedEnvironment>> unset;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    unset.push_back(std::make_unique<ScopedEnvironment>(std::string("DOSDRIVE_") + letter));
  EXPECT_EQ(CheckGtpath(""), "GTPATH is not set");
  EXPECT_EQ(CheckGtpath("/srv/gt"), "");
  EXPECT_EQ(CheckGtpath("C:\\GT"), "");
  {
    // A map to some other folder is not enough; the inner scope ends it before the variable is set
    // again below.
    ScopedEnvironment drive("DOSDRIVE_C", "/srv/dos/c");
    EXPECT_EQ(CheckGtpath(""), "GTPATH is not set");
  }
  ScopedEnvironment drive("DOSDRIVE_C", "/");
  EXPECT_EQ(CheckGtpath(""), "");
}

// A host with its program folder, an upload folder, a file area and folders that only
// look harmless: a link to the host directory, a path through "..", a folder of host files.
class SafeFoldersTest : public ::testing::Test {
 protected:
  // "copy" and "cnf" each hold one host file in a different case from the name looked for, so the
  // checks have to find it whatever its case.
  void SetUp() override {
    for (const char* folder : {"gt/upload", "prog", "files", "virus", "area", "copy"}) fs::create_directories(temp_ / folder);
    WriteFileBytes(temp_ / "gt/GT.CNF", "TP=\r\n");
    WriteFileBytes(temp_ / "gt/USER.CTL", "");
    WriteFileBytes(temp_ / "copy/user.ctl", "");
    fs::create_directories(temp_ / "cnf");
    WriteFileBytes(temp_ / "cnf/Gt.Cnf", "");
    ASSERT_EQ(symlink((temp_ / "gt").c_str(), (temp_ / "link").c_str()), 0);
    // A link with the name of a problem folder: "area" itself is harmless, but uploads sorted into
    // area/BADFI would land in the host directory.
    ASSERT_EQ(symlink((temp_ / "gt").c_str(), (temp_ / "area/BADFI").c_str()), 0);
    ASSERT_EQ(symlink("/", (temp_ / "root").c_str()), 0);
    state_.HostDirectory = temp_ / "gt/";
    state_.ProgramDirectory = temp_ / "prog/";
    // The start directory is the host directory, so "./" and "." name a forbidden folder, while
    // "UPLOAD\" names gt/upload.
    state_.StartDirectory = temp_ / "gt";
  }
  ScopedTempDir temp_;
  // Without a map for C, "C:\" means "/", which the table's second row relies on.
  ScopedEnvironment noDriveC_{"DOSDRIVE_C"};
  RunState state_;
};

TEST_F(SafeFoldersTest, TheUploadDirectoryIsNoneOfTheFoldersOfTheSystemOrTheHost) {
  struct Row {
    std::string upload;
    std::string why;  // "" when it may be walked
  };
  // In the expected texts "/" joins paths and binds before "+", so temp_ / "gt/" is complete
  // before it is appended. The first eight rows name a forbidden folder in different spellings,
  // and the next two fail for a file found inside. The upper-case rows show that letter case does
  // not hide a folder. A folder that does not exist matches nothing and passes.
  const Row rows[] = {
      {"\\", ", which is the system root"},
      {"C:\\", ", which is the system root"},  // no drive map: "C:" is "/"
      {temp_ / "root/", ", which is the system root"},
      {temp_ / "gt/", ", which is the host directory " + temp_ / "gt/"},
      {temp_ / "link/", ", which is the host directory " + temp_ / "gt/"},
      {temp_ / "gt/upload/../", ", which is the host directory " + temp_ / "gt/"},
      {"./", ", which is the host directory " + temp_ / "gt/"},  // taken against the start directory
      {common::UpperCase(temp_ / "prog/"), ", which is the program directory " + temp_ / "prog/"},
      {temp_ / "copy/", ", which holds USER.CTL, a file of the host"},
      {temp_ / "cnf/", ", which holds GT.CNF, a file of the host"},
      {temp_ / "gt/upload/", ""},
      {common::UpperCase(temp_ / "gt/upload/"), ""},
      {"UPLOAD\\", ""},
      {temp_ / "not/there/", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.upload);
    state_.UploadDirectory = row.upload;
    const std::string line = CheckUploadDirectory(state_, "the TP= line of GT.CNF");
    if (row.why.empty()) {
      EXPECT_EQ(line, "");
    } else {
      // The line repeats the upload text as set, but names the forbidden folder as the state holds
      // it: for "link/" it quotes the link first and then gt/.
      EXPECT_EQ(line, "the TP= line of GT.CNF names the upload directory " + row.upload + row.why +
                          "; the run stops and touches nothing");
    }
  }
}

// Each refused row has one bad setting, and the line names that one, so a good destination must
// not end the check before VirusDirectory is looked at.
TEST_F(SafeFoldersTest, TheFileAreaAndTheVirusFolderAreNoneOfTheFoldersOfTheSystemOrTheHost) {
  struct Row {
    std::string destination, virus;
    std::string line;  // "" when both may receive uploads
  };
  const std::string cfg = " in /prog/quarvel.CFG names ";
  const std::string end = "; the run stops and touches nothing";
  // "FILES\" is completed to a folder below gt that was never made, and passes. The last row is
  // refused for its subfolder, so its line names both the setting's folder and the problem folder.
  const Row rows[] = {
      {temp_ / "files/", temp_ / "virus/", ""},
      {"", "", ""},
      {"FILES\\", "", ""},
      {temp_ / "gt/", "", "DestinationDirectory" + cfg + temp_ / "gt/, which is the host directory " + temp_ / "gt/" + end},
      {temp_ / "link", "", "DestinationDirectory" + cfg + temp_ / "link, which is the host directory " + temp_ / "gt/" + end},
      {"/", "", "DestinationDirectory" + cfg + "/, which is the system root" + end},
      {temp_ / "files/", temp_ / "prog",
       "VirusDirectory" + cfg + temp_ / "prog, which is the program directory " + temp_ / "prog/" + end},
      {temp_ / "files/", ".", "VirusDirectory" + cfg + "., which is the host directory " + temp_ / "gt/" + end},
      {temp_ / "area/", "", "DestinationDirectory" + cfg + temp_ / "area/, whose problem folder " + temp_ / "area/BADFI" +
                                " is the host directory " + temp_ / "gt/" + end},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.destination + " " + row.virus);
    state_.config.DestinationDirectory = row.destination;
    state_.config.VirusDirectory = row.virus;
    EXPECT_EQ(CheckUploadTargets(state_, "/prog/quarvel.CFG"), row.line);
  }
}

}  // namespace
}  // namespace quarvel
