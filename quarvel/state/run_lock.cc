/*
 * Waits for locks that other runs may hold, and shares folder locks within one run. The file locks
 * and the folder locks go through the same polling loop, WaitForLock, which calls a try function
 * until it succeeds, fails or runs out of time. ListsLock adds a table in RunState, ListLocks,
 * where each slot holds a folder's identity, its lock and a count of users. Its objects refer to
 * slots by index, so the RunState must outlive them.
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
constexpr unsigned kLongestPauseMs = 500;

}  // namespace

std::string RunLockPath(const RunState& state) {
  return state.ProgramDirectory.str() + state.ProgramBaseName.str() + ".LCK";
}

std::string HostRunLockPath(const RunState& state) { return state.WorkRootDirectory + ".LCK"; }

RunLockWait TakeRunLock(common::FileLock& lock, const std::string& path, uint32_t waitSeconds,
                        const std::function<void(const std::string&)>& notice) {
  RunLockWait wait = WaitForLock([&](bool& taken) { return lock.TryLock(path, taken); }, path, waitSeconds, notice);
  if (wait.status == RunLockWait::Status::StillBusy) wait.message += "; this run did nothing";
  return wait;
}

RunLockWait WaitForLock(const std::function<common::FileResult(bool& taken)>& tryOnce, const std::string& what,
                        uint32_t waitSeconds, const std::function<void(const std::string&)>& notice) {
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps the wait's length right even if the system time is changed meanwhile.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  unsigned pause = kFirstPauseMs;
  bool noticed = false;
  for (;;) {
    bool taken = false;
    common::FileResult tried = tryOnce(taken);
    if (!tried.ok()) return {RunLockWait::Status::Failed, "cannot take the lock: " + tried.message};
    if (taken) return {};
    const Clock::time_point now = Clock::now();
    // Checked only after a try, so a wait of 0 seconds still makes one attempt.
    if (now >= deadline) {
      return {RunLockWait::Status::StillBusy, "another run still holds " + what + " after " +
                                                  common::Decimal(static_cast<long long>(waitSeconds)) +
                                                  " s"};
    }
    if (!noticed && notice) {
      notice("another run holds " + what + "; waiting for it up to " +
             common::Decimal(static_cast<long long>(waitSeconds)) + " s");
      noticed = true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The pause is cut to the time left, so one last try falls at the deadline: with a 1 s wait
    // the pauses are about 50, 100, 200, 400 and 250 ms. The floor of 1 ms keeps a remainder
    // rounded down to 0 from becoming a pause of 0.
    common::Delay(static_cast<unsigned>(std::min<long long>(pause, std::max<long long>(left, 1))));
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

}  // namespace quarvel

namespace quarvel {

ListsLock::ListsLock(RunState& state, const std::string& folder) : state_(state) {
  common::FileIdentity identity;
  // Leaves why_ empty and index_ at -1: held() is true, yet the destructor has nothing to release.
  if (!common::IdentityOf(folder, identity, true).ok() || !common::DirectoryExists(folder)) return;
  auto& held = state.ListLocks;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // A released slot keeps its old device and inode, so the match counts only while users is
    // above 0.
    if (held[i].users > 0 && held[i].device == identity.device && held[i].inode == identity.inode) {
      ++held[i].users;
      index_ = i;
      return;
    }
  }
  auto lock = std::make_unique<common::FolderLock>();
  const std::string what = "the lists of " + folder;
  const auto started = std::chrono::steady_clock::now();
  bool waited = false;
  const RunLockWait wait = WaitForLock([&](bool& taken) { return lock->TryLock(folder, taken); }, what,
                                       state.config.RunWaitLimit, [&](const std::string&) {
                                         waited = true;
                                         LogActivity(state, "waiting    for " + what + " (another run holds them), up to " +
                                                                common::Decimal(state.config.RunWaitLimit) + " s");
                                       });
  if (wait.status != RunLockWait::Status::Taken) {
    why_ = wait.message;
    LogActivity(state, "not locked " + what + " (" + wait.message + ")");
    return;
  }
  if (waited) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    LogActivity(state, "waited     " + common::Decimal(static_cast<long long>(seconds)) + " s for " + what);
  }
  // Released slots are reused but not erased, because erasing one would shift the indexes that
  // other live ListsLock objects keep.
  std::size_t free = 0;
  while (free < held.size() && held[free].users > 0) ++free;
  if (free == held.size()) held.emplace_back();
  held[free] = {identity.device, identity.inode, std::move(lock), 1};
  index_ = free;
}

ListsLock::~ListsLock() {
  // An object that took no lock still has index_ at -1, the largest size_t, and stops here.
  if (index_ >= state_.ListLocks.size()) return;
  RunState::HeldFolderLock& held = state_.ListLocks[index_];
  if (--held.users == 0) held.lock.reset();
}

}  // namespace quarvel
