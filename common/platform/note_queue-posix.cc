/*
 * Sets up inotify on a non-blocking descriptor and drains its events: after Open, watches are
 * added, and TakeWaiting hands over what has gathered until a read finds nothing.
 */
#include "common/platform/internal/note_queue.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

int NoteQueue::Open() {
  fd_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  return fd_.valid() ? 0 : errno;
}

int NoteQueue::Watch(const std::string& folder, uint32_t mask) {
  return inotify_add_watch(fd_.get(), folder.c_str(), mask);
}

void NoteQueue::Unwatch(int watch) { inotify_rm_watch(fd_.get(), watch); }

void NoteQueue::TakeWaiting(const std::function<void(const Note&)>& take) {
  if (!fd_.valid()) return;
  alignas(struct inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      // The kernel pads names with NULs up to event.len, so strnlen cuts them; the view points
      // into buffer, so take must copy a name it keeps.
      take({event.wd, event.mask, std::string_view(name, strnlen(name, event.len))});
    }
  }
}

}  // namespace common
