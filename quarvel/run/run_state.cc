/*
 * Records outcomes in two bit sets, one for the file and one for the run, and ends the program
 * after tidying up.
 */
#include "quarvel/run/run_state.h"

#include <cstdio>
#include <cstdlib>

#include "quarvel/run/host_paths.h"

namespace quarvel {

void SetOutcome(RunState& state, uint8_t bit) {
  if (bit == Passed) {
    state.FileOutcome = kPassedValue;
    state.RunOutcome = kPassedValue;
    return;
  }
  // A number of 8 or more sets no bit but still clears Passed. With 32 stored, bit 1 gives (32 |
  // 2) & 223 = 2.
  const auto mask = static_cast<uint8_t>(bit < 8 ? 1u << bit : 0u);
  constexpr uint8_t kClearPassed = 0xFF & ~kPassedValue;  // 223
  state.FileOutcome = static_cast<uint8_t>((state.FileOutcome | mask) & kClearPassed);
  state.RunOutcome = static_cast<uint8_t>((state.RunOutcome | mask) & kClearPassed);
}

void FatalStop(RunState& state, int exitCode, bool removeWorkRoot) {
  // std::exit does not unwind the stack, so the tidying is done by hand first.
  if (removeWorkRoot && !state.WorkRootDirectory.empty()) SetUpWorkRoot(state, false);
  if (state.console != nullptr) state.console->ShowCursor();
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace quarvel
