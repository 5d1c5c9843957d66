#include "common/platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

FileResult FolderWatch::Open(std::string_view folder) {
  const std::string path(folder);
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return {FileResult::Status::Failed, errno, "inotify_init1 " + path + ": " + std::strerror(errno)};
  constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
  if (inotify_add_watch(fd, path.c_str(), kMask) < 0) {
    const int error = errno;
    close(fd);
    return {error == ENOENT ? FileResult::Status::Missing : FileResult::Status::Failed, error,
            "inotify_add_watch " + path + ": " + std::strerror(error)};
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return {};
}

std::vector<FolderNote> FolderWatch::Take() {
  std::vector<FolderNote> notes;
  if (fd_ < 0) return notes;
  alignas(struct inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t pos = 0; pos < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + pos);
      pos += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      FolderNote note;
      if (event->mask & IN_Q_OVERFLOW) {
        note.kind = FolderNote::Kind::Overflow;
      } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        note.kind = FolderNote::Kind::FolderGone;
      } else {
        if (event->len == 0) continue;
        note.name = std::string(event->name, strnlen(event->name, event->len));
        if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) note.kind = FolderNote::Kind::Written;
        else if (event->mask & IN_CREATE) note.kind = FolderNote::Kind::Made;
        else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) note.kind = FolderNote::Kind::Removed;
        else continue;
      }
      notes.push_back(std::move(note));
    }
  }
  return notes;
}

}  // namespace common
