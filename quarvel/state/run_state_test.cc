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

// Each upload's part in the run's outcome, from the start of its check to its end: one the
// run held without rejecting it went nowhere and counts in neither set, whatever its checks
// had found (a pass, or a bit set before they could end); one rejected and held (its move
// failed) keeps its problem bits, as its caller is told and billed for it. List mode keeps
// every upload's bits.
TEST(UploadOutcome, AHeldUploadThatWasNotRejectedCountsNowhere) {
  // One upload: of an earlier call?, the bits its checks set, whether they ended, held?
  struct Upload {
    bool earlier;
    std::vector<uint8_t> bits;
    bool ended;
    bool held;
  };
  struct Case {
    const char* note;
    std::vector<Upload> uploads;
    uint8_t run, earlier, exitCode;
    uint16_t heldAfterChecks;
    bool listMode = false;
  };
  const Case cases[] = {
      {"passed, then held: no 32", {{false, {}, true, true}}, 0, 0, 0, 1},
      {"passed and put away", {{false, {}, true, false}}, 32, 0, 32, 0},
      {"one put away, one held after its checks: 32 for the one", {{false, {}, true, false}, {false, {}, true, true}},
       32, 0, 32, 1},
      {"held after its checks, then one without docs: 1", {{false, {}, true, true}, {false, {NoDocs}, true, false}}, 1,
       0, 1, 1},
      {"without docs, then one held after its checks: 1", {{false, {NoDocs}, true, false}, {false, {}, true, true}}, 1,
       0, 1, 1},
      {"rejected and held (its move failed): its bits stay", {{false, {NoDocs, NotPd}, true, true}}, 3, 0, 3, 0},
      {"a bit set before its checks could end, then held", {{false, {UnpackFailed}, false, true}}, 0, 0, 0, 0},
      {"held before its checks began", {{false, {}, false, true}}, 0, 0, 0, 0},
      {"an earlier call's, passed, held again", {{true, {}, true, true}}, 0, 0, 0, 0},
      {"an earlier call's, passed, put away", {{true, {}, true, false}}, 0, 32, 0, 0},
      {"an earlier call's, infected and held (not moved): 8", {{true, {VirusFound}, true, true}}, 0, 8, 8, 0},
      {"list mode: a held one keeps its pass", {{false, {}, true, true}}, 32, 0, 32, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    state.config.MoveUploads = !c.listMode;
    int n = 0;
    for (const Upload& upload : c.uploads) {
      state.UploadName = "UPLOAD" + std::to_string(++n) + ".ZIP";
      state.FileOutcome = 0;
      BeginUploadOutcome(state);
      state.LeftBehind.currentIsEarlier = upload.earlier;
      for (uint8_t bit : upload.bits) SetOutcome(state, bit);
      if (upload.ended) EndUploadChecks(state);
      if (upload.held) state.LeftBehind.held.push_back({LeftBehindUpload::Kind::Held, 1, 2, "", "", state.UploadName, "x"});
      EndUploadOutcome(state);
      state.LeftBehind.currentIsEarlier = false;
    }
    EXPECT_EQ(state.RunOutcome, c.run);
    EXPECT_EQ(state.EarlierOutcome, c.earlier);
    EXPECT_EQ(RunExitCode(state), c.exitCode);
    EXPECT_EQ(state.HeldAfterChecks, c.heldAfterChecks);
  }
}

}  // namespace
}  // namespace quarvel
