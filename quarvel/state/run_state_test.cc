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

}  // namespace
}  // namespace quarvel
