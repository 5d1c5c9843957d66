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

class CleanUpAfterStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(SetHostDirectory(state_, dir_.path(), message));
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

TEST_F(CleanUpAfterStopTest, ErasesTheStoppedUploadsWorkDirectory) {
  state_.WorkDirectory = work_;
  CleanUpAfterStop(state_);
  EXPECT_FALSE(std::filesystem::exists(work_));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT")) << "a link is removed, never followed";
}

TEST_F(CleanUpAfterStopTest, LeavesAWorkDirectoryThatIsNotInTheWorkRoot) {
  for (const std::string& outside : {dir_ / "OUTSIDE", state_.WorkRootDirectory + "/GAME.ZIP/..",
                                     state_.WorkRootDirectory + "/GAME.ZIP/SUB"}) {
    SCOPED_TRACE(outside);
    state_.WorkDirectory = outside;
    CleanUpAfterStop(state_);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "OUTSIDE/KEEP.TXT"));
    EXPECT_TRUE(std::filesystem::exists(work_ + "/SUB/INNER.EXE"));
  }
}

}  // namespace
}  // namespace quarvel
