/*
 * Translates inotify events on one folder into FolderNote values. Open sets up the watch, and Take
 * drains the waiting events, giving each at most one note.
 */
#include "common/platform/folder_watch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

namespace common {

FileResult FolderWatch::Open(std::string_view folder) {
  const std::string path(folder);
  NoteQueue notes;
  if (const int error = notes.Open(); error != 0) {
    return {FileResult::Status::Failed, error, "inotify_init1 " + path + ": " + std::strerror(error)};
  }
  constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
  // Watched through a local queue, so a failed Open leaves the member as it was.
  if (notes.Watch(path, kMask) < 0) {
    const int error = errno;
    return {error == ENOENT ? FileResult::Status::Missing : FileResult::Status::Failed, error,
            "inotify_add_watch " + path + ": " + std::strerror(error)};
  }
  notes_ = std::move(notes);
  return {};
}

std::vector<FolderNote> FolderWatch::Take() {
  std::vector<FolderNote> notes;
  notes_.TakeWaiting([&notes](const NoteQueue::Note& event) {
    FolderNote note;
    // Tested first because an overflow event belongs to no entry and carries no name.
    if (event.mask & IN_Q_OVERFLOW) {
      note.kind = FolderNote::Kind::Overflow;
    } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      // Deleting the folder raises both IN_DELETE_SELF and IN_IGNORED, so one removal can give two
      // FolderGone notes.
      note.kind = FolderNote::Kind::FolderGone;
    } else {
      if (event.name.empty()) return;
      note.name = std::string(event.name);
      // A file moved in counts as written because its content arrives with the name, with no close
      // to wait for.
      if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) note.kind = FolderNote::Kind::Written;
      else if (event.mask & IN_CREATE) note.kind = FolderNote::Kind::Made;
      else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) note.kind = FolderNote::Kind::Removed;
      else return;
    }
    notes.push_back(std::move(note));
  });
  return notes;
}

}  // namespace common
