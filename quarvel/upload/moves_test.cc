/*
 * Checks where an upload ends up and what is recorded about it. The moving tests share one
 * pattern: Handle puts a file in the upload directory and fills in the state for it, a move is
 * called, and then the disk, the Files.bbs lists, the activity log and the rejection counts are
 * compared with what is expected. Handle has to run before each new move, since a move leaves the
 * upload marked as handled. The last two tests move nothing: one asks for free names in a folder
 * that already holds files, the other clears leftover temporaries from the target folders.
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

// Packed DOS date and time. The high word 0x1795 is year 11 counted from 1980, month 12, day 21;
// the low word 0x53C0 is hour 10, minute 30, second 0. Seconds are stored in steps of two, so an
// even value survives a round trip exactly.
constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00

class MoveTest : public UploadTest {
 protected:
  // An upload of 3 Kb named `name`, being handled: not passed (NODOC) unless said.
  void Handle(const std::string& name, uint8_t outcome = 1) {
    // The five bytes over 3 Kb let a size check tell the whole file from one cut to the rounded
    // UploadSizeKb.
    Write(UploadDir() + name, std::string(3 * 1024 + 5, 'u'));
    // Only CurrentUpload is put in upper case; UploadName and UploadHostPath keep the case on
    // disk. Log lines are therefore expected in upper case even for "game.arj".
    state.CurrentUpload = common::UpperCase(UploadPath(name));
    state.UploadName = name;
    state.UploadHostPath = common::JoinHost(UploadDir(), name);
    // Cleared so that a test can move several uploads in turn. A second move without this reset is
    // expected to do nothing.
    state.UploadHandled = false;
    state.FileOutcome = outcome;
    state.UploadTime = kUploadTime;
    state.UploadSizeKb = 3;
  }
  // Gives 0 when the file is not found, so a missing file also fails a comparison with
  // kUploadTime.
  uint32_t TimeOf(const std::string& path) {
    std::vector<common::DirEntry> entries;
    common::SearchDirectory(common::DirectoryPart(path), common::FileNamePart(path), entries);
    return entries.empty() ? 0 : entries[0].dosTime;
  }
};

TEST_F(MoveTest, ARejectedUploadGoesToItsProblemDirectoryWithItsTimeAndEntry) {
  Handle("game.arj");
  // The list has the name in upper case and the file has it in lower case, so the entry must be
  // found whatever its case. The OTHER.ZIP line has no description and is expected to travel with
  // the entry above it.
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
  EXPECT_FALSE(Exists(FilesDir() + "NOTPD"));
}

TEST_F(MoveTest, APassedUploadIsNotCounted) {
  Handle("GAME.ZIP", kPassedValue);
  // An empty folder name means the file area itself, not a problem folder below it.
  MoveUpload(state, "");
  EXPECT_TRUE(Exists(FilesDir() + "GAME.ZIP"));
  EXPECT_EQ(state.RejectedCount, 0);
  EXPECT_EQ(state.RejectedKb, 0);
}

TEST_F(MoveTest, TwoUploadsDifferingInCaseAreNeverConfused) {
  Handle("game.zip", kPassedValue);
  // Both names can exist together only on a file system that tells case apart.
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
  // The upload stays where it is but still counts as rejected.
  EXPECT_EQ(state.RejectedCount, 1);

  state.config.VirusDirectory = Root() + "/VIRUS/";
  // VirusFound is a bit number, so the outcome is built by shifting. MoveUploads is still false
  // here, yet this upload must leave the upload directory.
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
    // Makes the last row's destination the work directory, apart from its trailing separator.
    state.WorkDirectory = WorkRoot();
    Handle("GAME.ZIP", kPassedValue);
    if (row.virus) {
      MoveUploadToVirusDirectory(state);
    } else {
      MoveUpload(state, "");
    }
    EXPECT_EQ(Read(UploadDir() + "GAME.ZIP").size(), 3u * 1024 + 5);
    ASSERT_FALSE(LoggedWith("not moved").empty());
    // Nothing in the loop clears the log, so the newest line is taken. Each row has a different
    // reason, so a line left by an earlier row would not match.
    const std::string line = LoggedWith("not moved").back();
    EXPECT_NE(line.find(row.why), std::string::npos) << line;
    EXPECT_TRUE(state.UploadHandled);
  }
}

TEST_F(MoveTest, ARelativeDestinationIsTakenAgainstTheStartDirectory) {
  state.config.DestinationDirectory = "AREA\\";
  std::filesystem::create_directories(Root() + "/AREA");
  // The current directory belongs to the whole process. A destination resolved against it now
  // would point below WorkRoot() instead of at Root()/AREA.
  std::filesystem::current_path(WorkRoot());  // as during a check
  Handle("GAME.ZIP", kPassedValue);
  MoveUpload(state, "");
  EXPECT_TRUE(Exists(Root() + "/AREA/GAME.ZIP"));
}

// A name is one file in the file area, and nothing there is replaced: an upload whose name
// a file there has (in any case, or a folder) stays with its entry, held with a reason that
// names the file in the way, for the sysop to decide.
TEST_F(MoveTest, ANameTakenInTheFileAreaHoldsTheUploadAndNamesTheFileInTheWay) {
  struct Row {
    const char* note;
    std::string inTheWay;  // created in the file area
    bool folder;
  } rows[] = {
      {"the same name", "GAME.ZIP", false},
      {"the name in another case", "game.Zip", false},
      {"a folder of the name", "GAME.ZIP", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // Without this, the blocking file of one row would still be there in the next and upset the
    // exact listing below.
    std::filesystem::remove_all(FilesDir());
    if (row.folder) {
      std::filesystem::create_directories(FilesDir() + row.inTheWay + "/inside");
    } else {
      Write(FilesDir() + row.inTheWay, "older upload");
    }
    Write(FilesDir() + "Files.bbs", Dos({"GAME.ZIP  the old one"}));
    Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  the new one", " more"}));
    Handle("GAME.ZIP", kPassedValue);
    EXPECT_FALSE(MoveUpload(state, ""));
    EXPECT_EQ(Read(UploadDir() + "GAME.ZIP").size(), 3u * 1024 + 5);
    if (!row.folder) {
      EXPECT_EQ(Read(FilesDir() + row.inTheWay), "older upload");
    }
    // An exact listing also shows that the upload was not put there under a numbered name.
    EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", row.inTheWay}));
    EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"GAME.ZIP  the old one"}));
    EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  the new one", " more"}));
    const std::string why = "its name is taken in the file area by " + FilesDir() + row.inTheWay;
    EXPECT_TRUE(Logged("held       " + state.CurrentUpload.str() + " (" + why + ")"));
    EXPECT_TRUE(scan.console.HasLine("left       GAME.ZIP in the upload directory: " + why));
    ASSERT_FALSE(state.LeftBehind.held.empty());
    EXPECT_EQ(state.LeftBehind.held.back().reason, why);
    // Emptied so that the check above cannot be met by a hold from an earlier row.
    state.LeftBehind.held.clear();
  }
}

// In a problem folder or the virus folder nothing is published and the upload must not
// wait: the earlier file stays, and the upload goes beside it under the first free name of
// its shape, its entry naming it.
TEST_F(MoveTest, InAProblemFolderTheUploadGoesBesideAFileOfItsName) {
  Write(FilesDir() + "NODOC/game.zip", "an earlier reject");
  // GAME.ZIP clashes with game.zip despite the case, and GAME1.ZIP is taken too, so the first free
  // name is GAME2.ZIP.
  Write(FilesDir() + "NODOC/GAME1.ZIP", "another");
  Write(FilesDir() + "NODOC/Files.bbs", Dos({"game.zip  the earlier one"}));
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  the new one", " more"}));
  Handle("GAME.ZIP");
  EXPECT_TRUE(MoveUpload(state, "NODOC"));
  EXPECT_EQ(Read(FilesDir() + "NODOC/game.zip"), "an earlier reject");
  EXPECT_EQ(Read(FilesDir() + "NODOC/GAME2.ZIP").size(), 3u * 1024 + 5);
  EXPECT_EQ(Read(FilesDir() + "NODOC/Files.bbs"), Dos({"game.zip  the earlier one", "GAME2.ZIP  the new one", " more"}));
  EXPECT_TRUE(Logged("moved      " + state.CurrentUpload.str() + " to " + FilesDir() + "NODOC as GAME2.ZIP"));
  EXPECT_EQ(state.RejectedCount, 1);
}

TEST_F(MoveTest, AFreeNameKeepsTheUploadsShape) {
  Write(FilesDir() + "BADFI/GAME.ZIP", "x");
  Write(FilesDir() + "BADFI/LONGNAME.ARJ", "x");
  // A stem of eight characters gives up its end to the number: LONGNAM1 to LONGNAM9 are taken
  // here, so 10 needs two places and the result is LONGNA10.ARJ.
  for (int n = 1; n <= 9; ++n) Write(FilesDir() + "BADFI/LONGNAM" + std::to_string(n) + ".ARJ", "x");
  Write(FilesDir() + "BADFI/README", "x");
  Write(FilesDir() + "BADFI/a long name.tar.gz", "x");
  struct Row {
    const char* name;
    const char* free;
  } rows[] = {
      {"GAME.ZIP", "GAME1.ZIP"}, {"game.zip", "game1.zip"},         {"LONGNAME.ARJ", "LONGNA10.ARJ"},
      {"README", "README1"},     {"a long name.tar.gz", "a long name1.tar.gz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Asking for a name does not reserve it: GAME.ZIP gets GAME1.ZIP, and game.zip still gets
    // number 1 afterwards.
    EXPECT_EQ(FreeNameIn(state, FilesDir() + "BADFI", row.name), row.free);
  }
  // 250 characters and ".ZIP" make 254, so a single digit brings the name to exactly 255, the
  // usual limit for a file name.
  const std::string longest = std::string(250, 'b') + ".ZIP";
  Write(FilesDir() + "BADFI/" + longest, "x");
  const std::string free = FreeNameIn(state, FilesDir() + "BADFI", longest);
  EXPECT_LE(free.size(), 255u);
  EXPECT_TRUE(free.ends_with("1.ZIP")) << free;
}

TEST_F(MoveTest, TheStartUpSweepCoversEveryFolderAListIsWrittenIn) {
  // What a run killed while it rewrote a list left: a temporary of a process that is gone
  // (no process has so high a number), beside the list it was meant to replace.
  const std::string stale = ".Files.bbs.999999999-0.tmp";
  const std::string virus = Root() + "/VIRUS/";
  state.config.VirusDirectory = virus;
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
    // The sweep must take only the temporary and leave the finished list beside it.
    EXPECT_TRUE(Exists(folder + "Files.bbs"));
  }
  EXPECT_TRUE(Exists(UploadDir() + stale));

  // Empty settings name no folder: nothing of the current directory goes.
  state.config.DestinationDirectory = "";
  state.config.VirusDirectory = "";
  // An empty setting treated as a relative path would lead to the start directory, so a stale file
  // is placed there to show that it is left alone.
  Write(Root() + "/" + stale, "x");
  RemoveStaleTemporariesOfTargets(state);
  EXPECT_TRUE(Exists(Root() + "/" + stale));
}

}  // namespace
}  // namespace quarvel
