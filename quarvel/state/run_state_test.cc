#include "quarvel/state/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/testing/scoped_temp_dir.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {
namespace {

// One step of a run: either a SetOutcome call or the start of the next upload (FileOutcome = 0).
constexpr int kNextUpload = -1;

TEST(SetOutcome, KeepsPassedExclusiveAndProblemBitsAcrossUploads) {
  struct Case {
    const char* note;
    std::vector<int> steps;
    uint8_t file, run;
  };
  const Case cases[] = {
      {"one passed upload", {Passed}, 32, 32},
      {"a problem clears Passed", {Passed, NoDocs}, 1, 1},
      {"Passed clears problems of the same set", {NotPd, Passed}, 32, 32},
      {"problem bits add up", {NotPd, VirusFound}, 10, 10},
      {"passed upload, then one without docs: 1, not 33", {Passed, kNextUpload, NoDocs}, 1, 1},
      {"SetOutcome(Passed) makes both sets 32 whatever they held", {UnwantedFile, kNextUpload, Passed}, 32, 32},
      {"every problem bit", {NoDocs, NotPd, UnpackFailed, VirusFound, UnwantedFile}, 31, 31},
      {"bits 6 and 7 are set as asked", {6, 7}, 192, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    for (int step : c.steps) {
      if (step == kNextUpload) state.FileOutcome = 0;
      else SetOutcome(state, static_cast<uint8_t>(step));
    }
    EXPECT_EQ(state.FileOutcome, c.file);
    EXPECT_EQ(state.RunOutcome, c.run);
  }
}

class FatalStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(SetHostDirectory(state_, dir_.path(), message));
    SetUpWorkRoot(state_, true);
    work_ = state_.WorkRootDirectory + "/GAME.ZIP";
    std::filesystem::create_directories(work_ + "/SUB");
    common::testing::WriteFileBytes(work_ + "/README.TXT", "unpacked");
    common::testing::WriteFileBytes(work_ + "/SUB/INNER.EXE", "unpacked");
    common::testing::WriteFileBytes(dir_ / "OUTSIDE/KEEP.TXT", "not ours");
    std::filesystem::create_directory_symlink(dir_ / "OUTSIDE", work_ + "/LINK");
  }
  common::testing::ScopedTempDir dir_;
  RunState state_;
  std::string work_;
};

TEST_F(FatalStopTest, ErasesTheStoppedUploadsWorkDirectoryAndTheWorkRoot) {
  state_.WorkDirectory = work_;
  EXPECT_EXIT(FatalStop(state_, 255, true), ::testing::ExitedWithCode(255), "");
  EXPECT_FALSE(std::filesystem::exists(state_.WorkRootDirectory));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT")) << "a link is removed, never followed";
}

TEST_F(FatalStopTest, LeavesEverythingWhenAskedToOrWhenTheWorkDirectoryIsNotInTheWorkRoot) {
  state_.WorkDirectory = work_;
  EXPECT_EXIT(FatalStop(state_, 0, false), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(work_ + "/README.TXT"));

  for (const std::string& outside : {dir_ / "OUTSIDE", state_.WorkRootDirectory + "/GAME.ZIP/..",
                                     state_.WorkRootDirectory + "/GAME.ZIP/SUB"}) {
    SCOPED_TRACE(outside);
    state_.WorkDirectory = outside;
    EXPECT_EXIT(FatalStop(state_, 255, true), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT"));
    EXPECT_TRUE(std::filesystem::exists(work_ + "/SUB/INNER.EXE"));
  }
}

// A run that was killed in the middle of a check left GAME.ZIP's work directory, and one of
// an upload long gone: the next run starts with an empty work root.
TEST_F(FatalStopTest, LeftoversOfACutOffRunAreErasedFromTheWorkRoot) {
  std::filesystem::create_directories(state_.WorkRootDirectory + "/OLD.ARJ/DEEP/DEEPER");
  common::testing::WriteFileBytes(state_.WorkRootDirectory + "/OLD.ARJ/DEEP/DEEPER/X.EXE", "unpacked");
  common::testing::WriteFileBytes(state_.WorkRootDirectory + "/STRAY.TMP", "left over");
  EraseWorkRootLeftovers(state_);
  EXPECT_TRUE(std::filesystem::is_directory(state_.WorkRootDirectory));
  EXPECT_TRUE(std::filesystem::is_empty(state_.WorkRootDirectory));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT")) << "a link is removed, never followed";
}

TEST_F(FatalStopTest, AWorkRootThatIsALinkIsNotFollowedWhenLeftoversAreErased) {
  std::filesystem::remove_all(state_.WorkRootDirectory);
  std::filesystem::create_directory_symlink(dir_ / "OUTSIDE", state_.WorkRootDirectory);
  EraseWorkRootLeftovers(state_);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT"));
}

}  // namespace
}  // namespace quarvel
