// Names looked up again and again in a few folders, answered from the folders' names read
// once and kept up to date by the kernel's notes of every change (inotify). ToHostPath and
// NameInDirectory find a name that is not there exactly as written by reading the whole
// folder: a run that asks after the description lists in an upload directory of thousands
// of uploads, and after each upload's name in a file area of thousands of files, would read
// them once for every upload. Here each folder is read once, and its names follow every
// entry made, removed or renamed in it; a folder moved, removed or replaced is read again.
// A folder is known by its identity (device and inode), however many paths name it (a
// link to it, a path through ".."): the kernel keeps one watch for it, and all its paths
// share that watch and one set of names, so none of them goes stale.
//
// The kernel's notes see every change made through this machine. A folder on a file system
// that other machines may change behind them (a network share), or that cannot be watched,
// is read every time, as ToHostPath and NameInDirectory do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/internal/note_queue.h"

namespace common {

class WatchedFolders {
 public:
  WatchedFolders();
  ~WatchedFolders();
  WatchedFolders(const WatchedFolders&) = delete;
  WatchedFolders& operator=(const WatchedFolders&) = delete;

  /// ToHostPath(folder + name, exists) as it answers now. `folder` is a host path ending
  /// with "/" (an existing folder, named exactly); `name` one name.
  std::string LookUp(std::string_view folder, std::string_view name, bool& exists);

  /// NameInDirectory(directory, name) as it answers now.
  std::string NameIn(std::string_view directory, std::string_view name);

  /// True while the names of the folder the host path `folder` names now come from the
  /// kernel's notes (for tests).
  bool Watching(std::string_view folder) const;

 private:
  struct Folder;
  // The watched folder at the host path `folder` (no "/" at the end) with its names up to
  // date; nullptr when it cannot be watched.
  Folder* Watched(const std::string& folder);
  void ReadChanges();

  NoteQueue notes_;
  std::vector<std::unique_ptr<Folder>> folders_;
};

}  // namespace common
