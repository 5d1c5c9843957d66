// Names looked up again and again in one folder, answered from what was found before as
// long as the kernel reports no change to an entry of that name. ToHostPath finds a name
// that is not there exactly as written by reading the whole folder; a run that asks after
// the same missing names (the description lists) for every upload in a folder of thousands
// of uploads would read it once per question. Here it is read once, and again only when an
// entry whose name equals the one asked after (ignoring case, as ToHostPath does) is made,
// removed or renamed, or the folder itself is moved, removed or replaced.
//
// The kernel's change notes (inotify) see every change made through this machine. A folder
// on a file system that other machines may change behind them (a network share), or that
// cannot be watched, is looked at every time, as ToHostPath does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class WatchedFolder {
 public:
  WatchedFolder() = default;
  ~WatchedFolder();
  WatchedFolder(const WatchedFolder&) = delete;
  WatchedFolder& operator=(const WatchedFolder&) = delete;

  /// ToHostPath(folder + name, exists) as it answers now. `folder` is a host path ending
  /// with "/" (an existing folder, named exactly); `name` one name. A folder not watched
  /// yet is watched from this call on (one folder at a time: another folder ends the watch
  /// of the last one).
  std::string LookUp(std::string_view folder, std::string_view name, bool& exists);

  /// True while the answers come from the kernel's notes (for tests).
  bool Watching() const { return fd_ >= 0; }

 private:
  struct Answer {
    std::string name;    // as asked
    std::string folded;  // upper-cased
    std::string hostPath;
    bool exists = false;
  };

  void Watch(std::string_view folder);
  void StopWatching();
  // Reads the kernel's notes and forgets the answers they may have changed. False when the
  // watch is over (the folder moved or removed, notes lost).
  bool ReadChanges();

  int fd_ = -1;
  std::string folder_;  // the folder watched (or tried), as given
  uint64_t device_ = 0, inode_ = 0;
  std::vector<Answer> answers_;
};

}  // namespace common
