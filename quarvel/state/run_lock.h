// One run at a time. On a BBS with several nodes two calls can end at once, and each
// node's batch file starts quarvel; two runs over one installation would walk the same
// upload directory, work root, lists and logs together. So a run takes an exclusive lock on
// a file beside the program (ProgramDirectory + ProgramBaseName + ".LCK") before it touches
// anything, and holds it to its end. Nodes may also run installations of their own over one
// host: a run takes a second lock, on a file beside the work root in the host directory
// (WorkRootDirectory + ".LCK"), once its folders are accepted and before it makes or cleans
// anything there, so that only one run at a time, of whichever installation, works on a
// host's work root, uploads, lists and user file. The installation's lock is always taken
// first, so two runs never wait for each other. A second run waits for each lock, up to
// RunWaitLimit seconds, and then ends with exit code 255 without having touched anything.
// A lock goes with the process, so a run that crashed or was killed never blocks the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/platform/run_guard.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The lock file of the installation: ProgramDirectory + ProgramBaseName + ".LCK".
std::string RunLockPath(const RunState& state);

/// The lock file of the host directory: WorkRootDirectory + ".LCK" (HostDirectory +
/// "S.zup.LCK"), whichever installation runs.
std::string HostRunLockPath(const RunState& state);

/// How taking the run lock went.
struct RunLockWait {
  enum class Status { Taken, StillBusy, Failed };
  Status status = Status::Taken;
  std::string message;  ///< for StillBusy and Failed: the lock file and what happened
};

/// Takes `lock` on the lock file `path`. While another run holds it, calls `notice` once
/// with a line saying so, and tries again until `waitSeconds` have passed (0: only once).
/// Failed when the lock file cannot be opened or made.
RunLockWait TakeRunLock(common::FileLock& lock, const std::string& path, uint32_t waitSeconds,
                        const std::function<void(const std::string&)>& notice);

/// Waits for a lock as TakeRunLock does: `tryOnce` tries it once (as FileLock::TryLock),
/// and `what` names it in the lines ("another run holds " + what + ...).
RunLockWait WaitForLock(const std::function<common::FileResult(bool& taken)>& tryOnce, const std::string& what,
                        uint32_t waitSeconds, const std::function<void(const std::string&)>& notice);

/// The lock of one destination folder's lists (the file area, a problem folder, the virus
/// folder). Several hosts may share a file area, each with a run lock of its own: a run
/// reads a folder's description list, adds its entries and writes it back, and decides the
/// names it puts there, only while it holds that folder's lock (common::FolderLock, on the
/// folder itself: one lock for every path that names it). A run waits for another run's
/// lock up to RunWaitLimit seconds, and the wait is logged (activity log only):
///   "waiting    for the lists of DIR (another run holds them), up to N s"
///   "waited     N s for the lists of DIR"
/// A folder this run holds already (through any path) is not locked again: the object only
/// counts as one more holder, and the lock goes with the last.
class ListsLock {
 public:
  /// Takes the lock of the folder at the path text `folder`. One that does not exist (yet)
  /// needs none: nothing can be read or written there.
  ListsLock(RunState& state, const std::string& folder);
  ~ListsLock();
  ListsLock(const ListsLock&) = delete;
  ListsLock& operator=(const ListsLock&) = delete;

  /// False when another run held the lock past the wait, or it could not be taken: `why`
  /// says so, and nothing may be read or written in the folder's lists now.
  bool held() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  RunState& state_;
  std::size_t index_ = static_cast<std::size_t>(-1);  // the run's held lock counted by this object
  std::string why_;
};

}  // namespace quarvel
