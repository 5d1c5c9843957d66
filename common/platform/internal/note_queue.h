// The platform's own (see descriptor.h).
//
// The kernel's notes of what happens in watched folders (inotify), read without ever
// waiting: the one piece under FolderWatch (a folder that others put files into) and
// WatchedFolders (names kept up to date), which read the notes each in its own way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/platform/internal/descriptor.h"

namespace common {

class NoteQueue {
 public:
  /// One note: of the watch `watch`, with the kernel's event bits `mask` (IN_*), about the
  /// entry `name` of the folder ("" when it is about the folder itself, or about no entry).
  struct Note {
    int watch = -1;
    uint32_t mask = 0;
    std::string_view name;
  };

  /// Makes the queue (non-blocking, close-on-exec): 0, or the errno of the failure.
  int Open();
  bool IsOpen() const { return fd_.valid(); }
  /// The descriptor that becomes readable when notes wait (-1 before Open).
  int get() const { return fd_.get(); }
  /// Watches the folder at the host path `folder` for `mask`: the watch, or -1 with errno set.
  int Watch(const std::string& folder, uint32_t mask);
  /// Ends the watch `watch`.
  void Unwatch(int watch);
  /// Hands every note that waits now to `take`, in order, and returns once none waits.
  void TakeWaiting(const std::function<void(const Note&)>& take);

 private:
  Descriptor fd_;
};

}  // namespace common
