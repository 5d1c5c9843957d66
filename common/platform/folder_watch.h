// The kernel's notes (inotify) of what happens to the names of one folder, for a program that
// waits for files that others put there: it sleeps until a note comes, and never reads the
// folder again and again to look for news.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "common/platform/internal/note_queue.h"

namespace common {

/// One note of a watched folder.
struct FolderNote {
  enum class Kind {
    Written,     ///< a file was closed after writing, or a name was moved in
    Made,        ///< an entry was made (a file still open for writing, a link, a folder...)
    Removed,     ///< an entry was deleted or moved out
    Overflow,    ///< notes were lost: read the folder again
    FolderGone,  ///< the folder itself was removed, moved or unmounted
  };
  Kind kind = Kind::Written;
  std::string name;  ///< the entry's name ("" for Overflow and FolderGone)
};

class FolderWatch {
 public:
  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// Starts watching the folder at the host path `folder`; Failed (and nothing watched)
  /// when the kernel cannot watch it.
  FileResult Open(std::string_view folder);
  /// The descriptor that becomes readable when notes wait (-1 before Open).
  int Descriptor() const { return notes_.get(); }
  /// The notes that came since the last call, in order; none when none wait.
  std::vector<FolderNote> Take();

 private:
  NoteQueue notes_;
};

}  // namespace common
