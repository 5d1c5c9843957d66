#include "quarvel/state/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {
namespace {

// One value for the whole run, handed on by reference: a copy would share the logs held open.
static_assert(!std::is_copy_constructible_v<RunState> && !std::is_copy_assignable_v<RunState>);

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

// An earlier call's upload checked again: its bits stay out of RunOutcome (the caller is
// not thanked, billed or lettered for it) but reach the exit code, so the batch file hears
// of a virus whoever uploaded it; its pass adds nothing.
TEST(SetOutcome, AnEarlierCallsUploadCountsInTheExitCodeOnly) {
  // One step: an upload of this call (false) or of an earlier call (true), with its bits.
  struct Upload {
    bool earlier;
    std::vector<uint8_t> bits;  // none: it passed
  };
  struct Case {
    const char* note;
    std::vector<Upload> uploads;
    uint8_t run, earlier, exitCode;
  };
  const Case cases[] = {
      {"only an earlier one, infected", {{true, {VirusFound}}}, 0, 8, 8},
      {"only an earlier one, without documentation", {{true, {NoDocs}}}, 0, 1, 1},
      {"only an earlier one, passed", {{true, {}}}, 0, 32, 0},
      {"this call's passed, an earlier one infected: 8, not 40", {{false, {}}, {true, {VirusFound}}}, 32, 8, 8},
      {"an earlier one infected first, then this call's passed", {{true, {VirusFound}}, {false, {}}}, 32, 8, 8},
      {"problems of both add up", {{false, {NotPd}}, {true, {VirusFound, UnwantedFile}}}, 2, 24, 26},
      {"this call's passed, an earlier one passed", {{false, {}}, {true, {}}}, 32, 32, 32},
      {"this call's without documentation, an earlier one passed", {{false, {NoDocs}}, {true, {}}}, 1, 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    for (const Upload& upload : c.uploads) {
      state.FileOutcome = 0;
      state.LeftBehind.currentIsEarlier = upload.earlier;
      for (uint8_t bit : upload.bits) SetOutcome(state, bit);
      EndUploadChecks(state);
      state.LeftBehind.currentIsEarlier = false;
    }
    EXPECT_EQ(state.RunOutcome, c.run);
    EXPECT_EQ(state.EarlierOutcome, c.earlier);
    EXPECT_EQ(RunExitCode(state), c.exitCode);
  }
}

}  // namespace
}  // namespace quarvel
