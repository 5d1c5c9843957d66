/*
 * Runs the phrase list loader and the whole upload check on real files in test directories. Each
 * test sets up the configuration and files, makes one call, then compares the directories, the run
 * state and the activity log. A false result from CheckUploads means the run goes on, not that the
 * check failed.
 */
#include "quarvel/upload/check_uploads.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::kPdDocument;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

class PdListTest : public UploadTest {
 protected:
  Lines Entries() const {
    Lines entries;
    for (const auto& e : state.PdList) entries.push_back(e.str());
    return entries;
  }
};

// Trimming comes before the cut: ten blanks and 300 letters give 80 letters, where cutting first
// would leave 70. The empty file gives one entry because the loader reads a line before it tests
// for the end.
TEST_F(PdListTest, EntriesAreTrimmedUpperCasedAndCut) {
  struct Row {
    const char* note;
    std::string bytes;
    Lines entries;
  };
  const Row rows[] = {
      {"two phrases", Dos({"  shareware\t ", "Public Domain"}), {"SHAREWARE", "PUBLIC DOMAIN"}},
      {"a long line", Dos({std::string(10, ' ') + std::string(300, 'p')}), {std::string(80, 'P')}},
      {"an empty file still gives one empty entry", "", {""}},
      {"a last line without its line end", "free\r\nware", {"FREE", "WARE"}},
  };
  // All rows load into the same state, so the counts hold only because LoadPdList clears the list
  // and the count first.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    Write(scan.ProgramDir() + "PD-LIST.zup", row.bytes);
    LoadPdList(state);
    EXPECT_EQ(Entries(), row.entries);
    EXPECT_EQ(state.PdCount, static_cast<int>(row.entries.size()));
    EXPECT_TRUE(state.config.PdTestEnabled);
  }
}

TEST_F(PdListTest, TheListHoldsAtMost255Entries) {
  Lines lines;
  for (int i = 0; i < 300; ++i) lines.push_back("phrase " + std::to_string(i));
  Write(scan.ProgramDir() + "PD-LIST.zup", Dos(lines));
  LoadPdList(state);
  EXPECT_EQ(state.PdCount, 255);
  // Reading stops after 255 of the 300 lines; numbering starts at 0, so the last one kept is
  // phrase 254.
  EXPECT_EQ(state.PdList.back().str(), "PHRASE 254");
}

// The missing list turns off the phrase test alone; the upload check still runs to its end.
TEST_F(PdListTest, AMissingListSwitchesTheTestOffWithOneLine) {
  std::filesystem::remove(scan.ProgramDir() + "PD-LIST.zup");
  EXPECT_FALSE(CheckUploads(state));
  EXPECT_FALSE(state.config.PdTestEnabled);
  EXPECT_EQ(state.PdCount, 0);
  EXPECT_EQ(Activity(), (Lines{"no p/d test (" + scan.ProgramDir() + "PD-LIST.zup missing)"}));
}

class CheckUploadsTest : public UploadTest {};

TEST_F(CheckUploadsTest, DirectModeChecksArchivesFirstThenWhatIsLeft) {
  // With its unpacker off, UnpackSlotOf gives -1 for this slot although its extension is still in
  // the table.
  state.config.UnpackCommands[2] = kSlotNotUsed;
  MakeZip(UploadDir() + "GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"PROG.EXE", test_support::Noise(100)}});
  Write(UploadDir() + "NOTES.TXT", "plain notes");
  Write(UploadDir() + "OLD.ARC", "an archive of a switched-off type");
  EXPECT_FALSE(CheckUploads(state));

  EXPECT_EQ(Names(UploadDir()), Lines{});
  EXPECT_EQ(Names(FilesDir()), (Lines{"GAME.ZIP", "NOTES.TXT", "OLD.ARC"}));
  // Cleared between the two walks, so false here shows that the archive walk ended without a stop.
  EXPECT_FALSE(state.ExtensionRenameAllowed);
  EXPECT_EQ(LoggedWith("THANKS for"), (Lines{"THANKS for GAME.ZIP 0 Kb", "THANKS for NOTES.TXT 0 Kb",
                                             "THANKS for OLD.ARC 0 Kb"}));
  EXPECT_EQ(state.RunOutcome, kPassedValue);
}

TEST_F(CheckUploadsTest, ListModeChecksASnapshotInPlaceAndErasesTheList) {
  state.config.MoveUploads = false;
  state.config.DestinationDirectory = state.UploadDirectory.str();
  state.config.UnpackCommands[1] = "unzip -j -B -qq";  // the ARJ upload is a ZIP inside
  MakeZip(UploadDir() + "GAME.ARJ", {{"README.TXT", std::string(kPdDocument)}});
  Write(UploadDir() + "NOTES.TXT", "not an archive");
  EXPECT_FALSE(CheckUploads(state));

  // GAME.ZIP, made by the repack, is not checked a second time; NOTES.TXT is not touched.
  EXPECT_EQ(Names(UploadDir()), (Lines{"GAME.ZIP", "NOTES.TXT"}));
  EXPECT_EQ(LoggedWith("Repacked").size(), 1u);
  EXPECT_TRUE(LoggedWith("processed").empty());
  // The list file is removed only after the loop has gone through every entry without a stop.
  EXPECT_FALSE(Exists(scan.ProgramDir() + "CheckLIS.t"));
  EXPECT_EQ(state.UploadSizeText.str(), "");
}

// The directory is tested once, before the walks, and its absence is logged without ending the
// run. Comparing the full set of matching lines makes a second message from a later walk fail the
// test.
TEST_F(CheckUploadsTest, AMissingUploadDirectoryIsSaidOnce) {
  std::filesystem::remove_all(UploadDir());
  EXPECT_FALSE(CheckUploads(state));
  EXPECT_EQ(LoggedWith("not found"), (Lines{"not found  " + state.UploadDirectory.str() + " (the upload directory)"}));
}

}  // namespace
}  // namespace quarvel
