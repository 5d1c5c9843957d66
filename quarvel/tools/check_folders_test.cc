#include "quarvel/tools/check_folders.h"

#include <gtest/gtest.h>

#include "common/test_support/scoped_environment.h"
#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using common::test_support::ScopedEnvironment;
using namespace quarvel::test_support;

// The ways a folder a run writes into can be wrong, each with the fix the sysop needs. A
// DOS path on a drive without its DOSDRIVE_ variable would name a folder below "/": what
// is missing is the variable, not the folder.
TEST(CheckFolder, AMissingFolderAFileAndAnUnmappedDriveEachSayWhatToDo) {
  ScopedTempDir temp;
  WriteFileBytes(temp / "afile", "x");
  ScopedEnvironment unmapped("DOSDRIVE_Q");
  struct Case {
    const char* note;
    std::string path;
    FolderState state;
    std::string line;
  };
  const Case cases[] = {
      {"a folder", temp.path() + "/", FolderState::Usable, "ok       virus: " + temp.path() + "/"},
      {"missing", temp / "none/", FolderState::Unusable,
       "PROBLEM  virus: " + temp / "none/" + " does not exist; make it (mkdir -p), or set it"},
      {"a file", temp / "afile", FolderState::Unusable,
       "PROBLEM  virus: " + temp / "afile" + " is not a folder; or set it"},
      {"a drive without DOSDRIVE_", "Q:\\VIRUS\\", FolderState::Unusable,
       "PROBLEM  virus: Q:\\VIRUS\\ does not exist: drive Q: has no DOSDRIVE_Q; set DOSDRIVE_Q to the Linux folder "
       "that the emulator shows as drive Q: (for every run, in the script that starts the emulator)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    CheckLines check = QuietLines();
    EXPECT_EQ(CheckFolder(state, check, "virus", c.path, "or set it"), c.state);
    EXPECT_EQ(TextsOf(check), std::vector<std::string>{c.line});
  }
}

// The folders uploads go to: a problem folder is checked only when it is there, and only
// below a file area that can be used; an unset virus folder is a problem only when the
// rejected uploads are not erased.
TEST(CheckUploadFolders, ProblemFoldersAndAnUnsetVirusFolderAsARunMeetsThem) {
  ScopedTempDir temp;
  WriteFileBytes(temp / "FILES/BADFI", "a file where a folder belongs");
  WriteFileBytes(temp / "FILES/NODOC/keep", "");
  WriteFileBytes(temp / "PROG/quarvel.CFG", "");
  struct Case {
    const char* note;
    std::string files;
    bool eraseRejected;
    std::vector<std::string> lines;
  };
  const std::string files = temp / "FILES/";
  const Case cases[] = {
      {"problem folders that are there", files, true,
       {"ok       file area (DestinationDirectory): " + files,
        "PROBLEM  problem folder BADFI: " + files + "BADFI is not a folder; or remove it",
        "ok       problem folder NODOC: " + files + "NODOC",
        "ok       virus directory (VirusDirectory): not set; EraseRejected erases infected uploads"}},
      {"no file area, and infected uploads kept", "", false,
       {"PROBLEM  file area (DestinationDirectory): not set: checked uploads stay in the upload directory; set it "
        "with \"quarvel /INSTALL\", screen 1",
        "PROBLEM  virus directory (VirusDirectory): not set, and EraseRejected is off: infected uploads have no place; "
        "set it with \"quarvel /INSTALL\", screen 1"}},
      {"a missing file area hides its problem folders", temp / "NONE/", true,
       {"PROBLEM  file area (DestinationDirectory): " + temp / "NONE/" +
            " does not exist; make it (mkdir -p), or set it with \"quarvel /INSTALL\", screen 1",
        "ok       virus directory (VirusDirectory): not set; EraseRejected erases infected uploads"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    state.ProgramDirectory = temp / "PROG/";
    state.ProgramBaseName = "quarvel";
    state.config.DestinationDirectory = c.files;
    state.config.VirusDirectory = "";
    state.config.EraseRejected = c.eraseRejected;
    CheckLines check = QuietLines();
    CheckUploadFolders(state, check);
    EXPECT_EQ(TextsOf(check), c.lines);
  }
}

}  // namespace
}  // namespace quarvel
