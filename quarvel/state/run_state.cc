/*
 * Gathers outcome bits for each upload and for the run, and turns them into the exit code.
 * BeginUploadOutcome saves the run's sets, SetOutcome and EndUploadChecks change them, and
 * EndUploadOutcome keeps the result or puts the saved sets back. FileOutcome is not reset here, so
 * the caller must zero it before each upload.
 */
#include "quarvel/state/run_state.h"

#include "quarvel/state/activity_log.h"
#include "quarvel/state/left_behind.h"

namespace quarvel {

// Defaulted here because deleting HeldLogs needs the complete HeldLogFiles type, which the header
// only declares.
RunState::RunState() = default;
RunState::~RunState() = default;
RunState::RunState(RunState&&) noexcept = default;
RunState& RunState::operator=(RunState&&) noexcept = default;

namespace {

// Bits 0 to 4, NoDocs to UnwantedFile; Passed is outside.
constexpr uint8_t kProblemBits = 0x1F;

// The run's set the current upload's bits count in.
uint8_t& RunSetOf(RunState& state) {
  return state.LeftBehind.currentIsEarlier ? state.EarlierOutcome : state.RunOutcome;
}

}  // namespace

void SetOutcome(RunState& state, uint8_t bit) {
  uint8_t& run = RunSetOf(state);
  if (bit == Passed) {
    state.FileOutcome = kPassedValue;
    run = kPassedValue;
    return;
  }
  // A bit of 8 or more adds nothing but still clears Passed. After a pass, NoDocs gives (32 | 1) &
  // 223 = 1.
  const auto mask = static_cast<uint8_t>(bit < 8 ? 1u << bit : 0u);
  constexpr uint8_t kClearPassed = 0xFF & ~kPassedValue;  // 223
  state.FileOutcome = static_cast<uint8_t>((state.FileOutcome | mask) & kClearPassed);
  run = static_cast<uint8_t>((run | mask) & kClearPassed);
}

void EndUploadChecks(RunState& state) {
  if (state.FileOutcome == 0) state.FileOutcome = kPassedValue;
  if (uint8_t& run = RunSetOf(state); run == 0) run = kPassedValue;
  state.UploadChecksEnded = true;
}

void BeginUploadOutcome(RunState& state) {
  state.RunOutcomeBeforeUpload = state.RunOutcome;
  state.EarlierOutcomeBeforeUpload = state.EarlierOutcome;
  state.UploadChecksEnded = false;
  KeepCallerLines(state);
}

void EndUploadOutcome(RunState& state) {
  // Problem bits are a rejection only once the checks have ended.
  const bool rejected = state.UploadChecksEnded && (state.FileOutcome & kProblemBits) != 0;
  const bool wentNowhere = state.config.MoveUploads && !rejected && IsHeldThisRun(state, state.UploadName);
  if (wentNowhere) {
    state.RunOutcome = state.RunOutcomeBeforeUpload;
    state.EarlierOutcome = state.EarlierOutcomeBeforeUpload;
    if (state.UploadChecksEnded && state.FileOutcome == kPassedValue && !state.LeftBehind.currentIsEarlier)
      ++state.HeldAfterChecks;
  }
  ReleaseCallerLines(state, !wentNowhere);
  state.UploadChecksEnded = false;
}

uint8_t RunExitCode(const RunState& state) {
  const uint8_t earlierProblems = state.EarlierOutcome & kProblemBits;
  if (earlierProblems == 0) return state.RunOutcome;
  return static_cast<uint8_t>((state.RunOutcome & kProblemBits) | earlierProblems);
}

}  // namespace quarvel
