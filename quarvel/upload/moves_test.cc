/*
 * Tests the moves on real files: where the upload ends up, what happens to its list entry, the
 * rejected counts and the log lines. Handle writes an upload and sets the state fields a move
 * reads; each case then calls MoveUpload or MoveUploadToVirusDirectory and looks at the
 * directories. The last case tests the sweep of stale temporaries, which needs no upload.
 */
#include "quarvel/upload/moves.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

// In the packed DOS form the high half is the date: 0x1795 is 11 years after 1980, month 12, day
// 21. The low half, 0x53C0, is hour 10, minute 30, second 0.
constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00

class MoveTest : public UploadTest {
 protected:
  // An upload of 3 Kb named `name`, being handled: not passed (NODOC) unless said.
  void Handle(const std::string& name, uint8_t outcome = 1) {
    // The five bytes over 3 Kb give the upload a size that the shorter texts other cases write
    // under the same name do not have, so a size check tells which file is there.
    Write(UploadDir() + name, std::string(3 * 1024 + 5, 'u'));
    // Upper case for the log lines only; the two names set next keep the case of the file, which
    // is what the move works with.
    state.CurrentUpload = common::UpperCase(UploadPath(name));
    state.UploadName = name;
    state.UploadHostPath = common::JoinHost(UploadDir(), name);
    // Cleared so that one test can handle several uploads in turn.
    state.UploadHandled = false;
    state.FileOutcome = outcome;
    state.UploadTime = kUploadTime;
    state.UploadSizeKb = 3;
  }
  uint32_t TimeOf(const std::string& path) {
    std::vector<common::DirEntry> entries;
    common::SearchDirectory(common::DirectoryPart(path), common::FileNamePart(path), entries);
    // 0 stands for a file that was not found, which cannot equal kUploadTime.
    return entries.empty() ? 0 : entries[0].dosTime;
  }
};

TEST_F(MoveTest, ARejectedUploadGoesToItsProblemDirectoryWithItsTimeAndEntry) {
  Handle("game.arj");
  // OTHER.ZIP is the line right after the entry line, and that line is carried whatever it holds,
  // so both lines are expected in the NODOC list.
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ARJ  A game", "OTHER.ZIP"}));
  MoveUpload(state, "NODOC");

  EXPECT_FALSE(Exists(UploadDir() + "game.arj"));
  EXPECT_EQ(Read(FilesDir() + "NODOC/game.arj").size(), 3u * 1024 + 5);
  EXPECT_EQ(TimeOf(FilesDir() + "NODOC/game.arj"), kUploadTime);
  // The entry names the file as it lies.
  EXPECT_EQ(Read(FilesDir() + "NODOC/Files.bbs"), Dos({"game.arj  A game", "OTHER.ZIP"}));
  EXPECT_EQ(state.RejectedCount, 1);
  EXPECT_EQ(state.RejectedKb, 3);
  EXPECT_TRUE(Logged("moved      " + state.CurrentUpload.str() + " to " + FilesDir() + "NODOC"));
  EXPECT_TRUE(scan.console.HasLine("moving     GAME.ARJ to " + FilesDir() + "NODOC"));

  MoveUpload(state, "NOTPD");  // the same upload again: nothing, not counted
  EXPECT_EQ(state.RejectedCount, 1);
  // The second call returns before it makes a directory, so not even an empty NOTPD appears.
  EXPECT_FALSE(Exists(FilesDir() + "NOTPD"));
}

TEST_F(MoveTest, APassedUploadIsNotCounted) {
  Handle("GAME.ZIP", kPassedValue);
  MoveUpload(state, "");
  EXPECT_TRUE(Exists(FilesDir() + "GAME.ZIP"));
  EXPECT_EQ(state.RejectedCount, 0);
  EXPECT_EQ(state.RejectedKb, 0);
}

TEST_F(MoveTest, TwoUploadsDifferingInCaseAreNeverConfused) {
  Handle("game.zip", kPassedValue);
  // Needs a file system that tells the two names apart. The move must take the file by its exact
  // host path; a search ignoring case could pick this one.
  Write(UploadDir() + "GAME.ZIP", "the other one");
  MoveUpload(state, "");
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "the other one");
  EXPECT_EQ(Names(FilesDir()), (Lines{"game.zip"}));
}

TEST_F(MoveTest, ListModeOnlyLogsExceptForAnInfectedUpload) {
  state.config.MoveUploads = false;
  Handle("GAME.ZIP");
  MoveUpload(state, "NODOC");
  EXPECT_TRUE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_TRUE(Logged("updated    " + state.CurrentUpload.str()));
  // List mode leaves the upload where it is but still counts it as rejected.
  EXPECT_EQ(state.RejectedCount, 1);

  state.config.VirusDirectory = Root() + "/VIRUS/";
  // The outcome is a set of bits, and VirusFound is the number of one. Passed is not set, so this
  // upload is counted as well.
  Handle("BAD.ZIP", 1 << VirusFound);
  MoveUploadToVirusDirectory(state);
  EXPECT_TRUE(Exists(Root() + "/VIRUS/BAD.ZIP"));
  EXPECT_EQ(state.RejectedCount, 2);
}

TEST_F(MoveTest, MovesThatWouldLoseTheUploadAreNotMade) {
  struct Row {
    const char* note;
    std::string destination, virusDirectory;
    bool virus;
    const char* why;
  };
  // The second row has a good destination directory but no virus directory: an infected upload
  // must not fall back to the file area.
  const Row rows[] = {
      {"no destination directory", "", "", false, "(no destination directory)"},
      {"no virus directory", FilesDir(), "", true, "(no virus directory)"},
      {"the upload directory itself, in another form", UploadDir() + "./", "", false, "(the upload's own directory)"},
      {"the work directory", WorkRoot() + "/", "", false, "(the work directory)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    state.config.DestinationDirectory = row.destination;
    state.config.VirusDirectory = row.virusDirectory;
    state.WorkDirectory = WorkRoot();
    // Writes the upload afresh and clears UploadHandled; without that, every row after the first
    // would return before reaching its check.
    Handle("GAME.ZIP", kPassedValue);
    if (row.virus) {
      MoveUploadToVirusDirectory(state);
    } else {
      MoveUpload(state, "");
    }
    EXPECT_EQ(Read(UploadDir() + "GAME.ZIP").size(), 3u * 1024 + 5);
    ASSERT_FALSE(LoggedWith("not moved").empty());
    // The log grows from row to row, so the last line is the one this row wrote.
    const std::string line = LoggedWith("not moved").back();
    EXPECT_NE(line.find(row.why), std::string::npos) << line;
    // A refused move counts as handled too, which keeps a later call from trying another
    // destination.
    EXPECT_TRUE(state.UploadHandled);
  }
}

TEST_F(MoveTest, ARelativeDestinationIsTakenAgainstTheStartDirectory) {
  state.config.DestinationDirectory = "AREA\\";
  std::filesystem::create_directories(Root() + "/AREA");
  // Taken against the current directory, AREA would now be looked for under the work root and not
  // where it was created.
  std::filesystem::current_path(WorkRoot());  // as during a check
  Handle("GAME.ZIP", kPassedValue);
  MoveUpload(state, "");
  EXPECT_TRUE(Exists(Root() + "/AREA/GAME.ZIP"));
}

TEST_F(MoveTest, AFileOfTheSameNameInTheTargetIsReplacedAndItsEntryStays) {
  Write(FilesDir() + "GAME.ZIP", "older upload");
  Write(FilesDir() + "Files.bbs", Dos({"GAME.ZIP  the old one"}));
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  the new one", " more"}));
  Handle("GAME.ZIP", kPassedValue);
  MoveUpload(state, "");
  EXPECT_EQ(Read(FilesDir() + "GAME.ZIP").size(), 3u * 1024 + 5);
  EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", "GAME.ZIP"}));
  // The replaced file's entry is not removed: the new one is added after it, and the list names
  // GAME.ZIP twice.
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"GAME.ZIP  the old one", "GAME.ZIP  the new one", " more"}));
}

TEST_F(MoveTest, ADirectoryInTheWayIsNotReplacedAndTheUploadStays) {
  // The folder inside keeps GAME.ZIP from being an empty directory, which some systems would let a
  // rename replace.
  std::filesystem::create_directories(FilesDir() + "GAME.ZIP/inside");
  Handle("GAME.ZIP", kPassedValue);
  MoveUpload(state, "");
  EXPECT_TRUE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_TRUE(Exists(FilesDir() + "GAME.ZIP/inside"));
  EXPECT_EQ(LoggedWith("not moved").size(), 1u);
}

TEST_F(MoveTest, TheStartUpSweepCoversEveryFolderAListIsWrittenIn) {
  // What a run killed while it rewrote a list left: a temporary of a process that is gone
  // (no process has so high a number), beside the list it was meant to replace.
  const std::string stale = ".Files.bbs.999999999-0.tmp";
  const std::string virus = Root() + "/VIRUS/";
  state.config.VirusDirectory = virus;
  // The file area, its four problem subdirectories and the virus directory, each given both a
  // stale temporary and a finished list that must survive.
  const std::vector<std::string> folders = {FilesDir(), FilesDir() + "BADFI/", FilesDir() + "IDIOT/",
                                            FilesDir() + "NODOC/", FilesDir() + "NOTPD/", virus};
  for (const std::string& folder : folders) {
    Write(folder + stale, "half a list");
    Write(folder + "Files.bbs", "GAME.ZIP  a game\r\n");
  }
  Write(UploadDir() + stale, "not a target: the upload directory has a sweep of its own");
  RemoveStaleTemporariesOfTargets(state);
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(Exists(folder + stale));
    EXPECT_TRUE(Exists(folder + "Files.bbs"));
  }
  EXPECT_TRUE(Exists(UploadDir() + stale));

  // Empty settings name no folder: nothing of the current directory goes.
  state.config.DestinationDirectory = "";
  state.config.VirusDirectory = "";
  // Without the checks for empty settings, an empty path could resolve to a real folder and this
  // file could be swept.
  Write(Root() + "/" + stale, "x");
  RemoveStaleTemporariesOfTargets(state);
  EXPECT_TRUE(Exists(Root() + "/" + stale));
}

}  // namespace
}  // namespace quarvel
