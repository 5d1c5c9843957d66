/*
 * Keeps the outcome sets of the current file and of the whole run, and defines RunState's special
 * members here, where activity_log.h is included, because destroying HeldLogs needs the complete
 * type that the header only declares.
 */
#include "quarvel/state/run_state.h"

#include "quarvel/state/activity_log.h"

namespace quarvel {

RunState::RunState() = default;
RunState::~RunState() = default;
RunState::RunState(RunState&&) noexcept = default;
RunState& RunState::operator=(RunState&&) noexcept = default;

void SetOutcome(RunState& state, uint8_t bit) {
  const bool thisCall = !state.LeftBehind.currentIsEarlier;
  if (bit == Passed) {
    state.FileOutcome = kPassedValue;
    if (thisCall) state.RunOutcome = kPassedValue;
    return;
  }
  // A bit of 8 or more gives an empty mask, which adds nothing but still clears Passed.
  const auto mask = static_cast<uint8_t>(bit < 8 ? 1u << bit : 0u);
  constexpr uint8_t kClearPassed = 0xFF & ~kPassedValue;  // 223
  // Passed followed by NoDocs gives (32 | 1) & 223 = 1, so a problem never stands beside Passed.
  state.FileOutcome = static_cast<uint8_t>((state.FileOutcome | mask) & kClearPassed);
  if (thisCall) state.RunOutcome = static_cast<uint8_t>((state.RunOutcome | mask) & kClearPassed);
}

}  // namespace quarvel
