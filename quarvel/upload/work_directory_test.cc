#include "quarvel/upload/work_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::UploadTest;
using Lines = std::vector<std::string>;

constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00

class WorkDirectoryTest : public UploadTest {
 protected:
  // GAME.ZIP's work directory as an unpacker may leave it: files, a folder, a link out.
  std::string Unpacked() {
    const std::string work = WorkRoot() + "/GAME.ZIP";
    Write(work + "/README.TXT", "unpacked");
    Write(work + "/SUB/INNER.EXE", "unpacked");
    std::filesystem::create_directory_symlink(Root() + "/OUTSIDE", work + "/LINK");
    return work;
  }
  void SetUp() override { Write(Root() + "/OUTSIDE/KEEP.TXT", "not ours"); }
};

// A check that ends early (a stop in the middle of the scan) leaves the unpacked files: the
// object that goes removes them, and the run is back in the start directory.
TEST_F(WorkDirectoryTest, OneThatWasEnteredGoesWithAllItHoldsAndTheRunLeavesIt) {
  const std::string work = Unpacked();
  {
    WorkDirectory directory(state, "GAME.ZIP");
    bool fresh = true;
    ASSERT_EQ(directory.Enter(fresh), 0);
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), work));
  }
  EXPECT_FALSE(Exists(work));
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), Root()));
  EXPECT_TRUE(Exists(Root() + "/OUTSIDE/KEEP.TXT")) << "a link is removed, never followed";
}

// A work directory removed and made anew while it was the current directory is another
// folder: what lies in it now is not the upload's, and it stays.
TEST_F(WorkDirectoryTest, OneMadeAnewWhileItWasEnteredKeepsWhatItHoldsNow) {
  const std::string work = WorkRoot() + "/GAME.ZIP";
  {
    WorkDirectory directory(state, "GAME.ZIP");
    bool fresh = false;
    ASSERT_EQ(directory.Enter(fresh), 0);
    std::filesystem::remove_all(work);
    Write(work + "/OTHER.TXT", "someone else's");
  }
  EXPECT_TRUE(Exists(work + "/OTHER.TXT"));
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), Root()));
}

TEST_F(WorkDirectoryTest, OneThatWasNeitherMadeNorEnteredIsRemovedOnlyWhenEmpty) {
  const std::string work = Unpacked();
  { WorkDirectory directory(state, "GAME.ZIP"); }
  EXPECT_TRUE(Exists(work + "/SUB/INNER.EXE"));

  std::filesystem::create_directories(WorkRoot() + "/EMPTY.ZIP");
  { WorkDirectory directory(state, "EMPTY.ZIP"); }
  EXPECT_FALSE(Exists(WorkRoot() + "/EMPTY.ZIP"));
}

TEST_F(WorkDirectoryTest, MakeEmptyClearsWhatARunThatEndedEarlyLeft) {
  const std::string work = Unpacked();
  WorkDirectory directory(state, "GAME.ZIP");
  ASSERT_TRUE(directory.MakeEmpty());
  EXPECT_TRUE(Names(work).empty());
  EXPECT_TRUE(Exists(Root() + "/OUTSIDE/KEEP.TXT"));
}

// Only a directory directly in the work root is ever made, entered or removed.
TEST_F(WorkDirectoryTest, ANameThatIsNotOnePlainComponentTouchesNothing) {
  Unpacked();
  for (const char* name : {"", ".", "..", "GAME.ZIP/SUB", "GAME.ZIP\\SUB", "C:GAME.ZIP"}) {
    SCOPED_TRACE(name);
    {
      WorkDirectory directory(state, name);
      bool fresh = true;
      EXPECT_NE(directory.Enter(fresh), 0);
      EXPECT_FALSE(fresh);
      EXPECT_FALSE(directory.MakeEmpty());
    }
    EXPECT_TRUE(Exists(WorkRoot() + "/GAME.ZIP/SUB/INNER.EXE"));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), Root()));
  }
}

// A walk makes two folders and renames them from upload to upload: the one that goes
// emptied becomes the spare, the next one made is the spare, empty as one made just now;
// the spare goes with its object.
TEST_F(WorkDirectoryTest, AnEmptiedWorkDirectoryIsTheNextOneMade) {
  const std::string spareHost = WorkRoot() + "/" + std::string(kSpareWorkName);
  {
    SpareWorkDirectory spare(state);
    {
      WorkDirectory first(state, "GAME.ZIP", &spare);
      bool fresh = false;
      ASSERT_EQ(first.Enter(fresh), 0);
      EXPECT_TRUE(fresh);
      Unpacked();  // as the unpacker leaves it
    }
    EXPECT_EQ(Names(WorkRoot()), (Lines{std::string(kSpareWorkName)}));
    EXPECT_TRUE(Names(spareHost).empty());
    EXPECT_TRUE(Exists(Root() + "/OUTSIDE/KEEP.TXT")) << "a link is removed, never followed";
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), Root()));
    for (const char* name : {"NEXT.ARJ", "LAST.LZH"}) {
      SCOPED_TRACE(name);
      Write(spareHost + "/STRAY.TXT", "written into the spare by a program that outlived its run");
      WorkDirectory next(state, name, &spare);
      ASSERT_TRUE(next.MakeEmpty());
      EXPECT_EQ(Names(WorkRoot()), (Lines{name}));
      EXPECT_TRUE(Names(next.host()).empty());
      Write(next.host() + "/UNPACKED.TXT", "unpacked");
    }
    EXPECT_EQ(Names(WorkRoot()), (Lines{std::string(kSpareWorkName)}));
  }
  EXPECT_TRUE(Names(WorkRoot()).empty());
}

// Only a folder as a new one is used again: not one whose permissions an unpacker changed,
// nor one that could not be emptied, nor someone else's; one spare at a time.
TEST_F(WorkDirectoryTest, OnlyAFolderAsANewOneIsKeptForTheNextUpload) {
  SpareWorkDirectory spare(state);
  const std::string work = WorkRoot() + "/GAME.ZIP";
  {
    WorkDirectory made(state, "GAME.ZIP", &spare);  // shows the spare a new folder's permissions
    ASSERT_TRUE(made.MakeEmpty());
    std::filesystem::permissions(work, std::filesystem::perms::sticky_bit, std::filesystem::perm_options::add);
  }
  EXPECT_TRUE(Names(WorkRoot()).empty()) << "permissions changed: removed";

  {
    WorkDirectory deep(state, "DEEP.ZIP", &spare);
    ASSERT_TRUE(deep.MakeEmpty());
    std::string folder = deep.host();
    for (int level = 0; level < 66; ++level) folder += "/D";
    Write(folder + "/TOO.DEEP", "beyond what is emptied");
  }
  EXPECT_EQ(Names(WorkRoot()), (Lines{"DEEP.ZIP"})) << "not emptied: it stays as it would";
  std::filesystem::remove_all(WorkRoot() + "/DEEP.ZIP");

  {
    WorkDirectory entered(state, "GAME.ZIP", &spare);
    bool fresh = false;
    ASSERT_EQ(entered.Enter(fresh), 0);
    std::filesystem::remove_all(work);
    std::filesystem::create_directory(work);  // another folder under its name, empty
  }
  EXPECT_TRUE(Names(WorkRoot()).empty()) << "someone else's empty folder is removed, not kept";

  {
    WorkDirectory a(state, "A.ZIP", &spare), b(state, "B.ZIP", &spare);
    ASSERT_TRUE(a.MakeEmpty());
    ASSERT_TRUE(b.MakeEmpty());
  }
  EXPECT_EQ(Names(WorkRoot()), (Lines{std::string(kSpareWorkName)})) << "one kept, the other removed";
}

TEST_F(WorkDirectoryTest, ItsFilesAreErasedOnlyWhenItIsTheCurrentDirectory) {
  state.WorkDirectory = WorkRoot() + "/GAME.ZIP";
  Write(state.WorkDirectory + "/SMALL.TXT", std::string(500, 's'), kUploadTime);
  EraseWorkDirectory(state);  // the test runs in the start directory
  EXPECT_TRUE(Exists(state.WorkDirectory + "/SMALL.TXT"));

  std::filesystem::current_path(state.WorkDirectory);
  EraseWorkDirectory(state);
  EXPECT_FALSE(Exists(state.WorkDirectory + "/SMALL.TXT"));
  EXPECT_TRUE(Logged("contains       SMALL.TXT 12/21/91 10:30       1 K"));
  EXPECT_TRUE(scan.console.HasLine("Erasing Work Directory and files:"));
}

}  // namespace
}  // namespace quarvel
