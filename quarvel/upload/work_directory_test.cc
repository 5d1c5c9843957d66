#include "quarvel/upload/work_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::UploadTest;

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
