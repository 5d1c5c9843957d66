/*
 * Builds the two lock paths and takes a lock by asking again and again until it is free or the
 * time is up. TakeRunLock tells its caller by status how it went; the lock itself stays in the
 * caller's FileLock, which must live as long as the lock is needed.
 */
#include "quarvel/state/run_lock.h"

#include <algorithm>
#include <chrono>

#include "common/platform/system_info.h"
#include "common/text/text.h"

namespace quarvel {

namespace {

// Tries again at first soon, then every half second: a run that ends frees the lock for the
// next one quickly, and a long wait costs next to nothing.
constexpr unsigned kFirstPauseMs = 50;
// Doubling from 50 gives pauses of 50, 100, 200, 400 and then 500 ms.
constexpr unsigned kLongestPauseMs = 500;

}  // namespace

std::string RunLockPath(const RunState& state) {
  return state.ProgramDirectory.str() + state.ProgramBaseName.str() + ".LCK";
}

// WorkRootDirectory ends without a separator, so the suffix makes a neighbour of that folder, not
// a file within it that cleaning would reach.
std::string HostRunLockPath(const RunState& state) { return state.WorkRootDirectory + ".LCK"; }

RunLockWait TakeRunLock(common::FileLock& lock, const std::string& path, uint32_t waitSeconds,
                        const std::function<void(const std::string&)>& notice) {
  using Clock = std::chrono::steady_clock;
  // A steady clock keeps the wait its full length when the system time is changed.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  unsigned pause = kFirstPauseMs;
  bool noticed = false;
  for (;;) {
    bool taken = false;
    common::FileResult tried = lock.TryLock(path, taken);
    // An error is not a busy lock: waiting would not help, so it ends the loop at once.
    if (!tried.ok()) return {RunLockWait::Status::Failed, "cannot take the run lock: " + tried.message};
    if (taken) return {};
    const Clock::time_point now = Clock::now();
    // Checked after the try, so a wait of 0 still tries once, and before the notice, so it
    // announces no wait.
    if (now >= deadline) {
      return {RunLockWait::Status::StillBusy, "another run still holds " + path + " after " +
                                                  common::Decimal(static_cast<long long>(waitSeconds)) +
                                                  " s; this run did nothing"};
    }
    if (!noticed && notice) {
      notice("another run holds " + path + "; waiting for it up to " +
             common::Decimal(static_cast<long long>(waitSeconds)) + " s");
      noticed = true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Sleeps no longer than the time left: with 500 ms due and 120 left it sleeps 120, then tries
    // a last time. The floor of 1 ms stops a remainder cut down to 0 from spinning.
    common::Delay(static_cast<unsigned>(std::min<long long>(pause, std::max<long long>(left, 1))));
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

}  // namespace quarvel
