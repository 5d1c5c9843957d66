#include "common/platform/watched_folder.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "common/platform/dos_path.h"
#include "common/text/text.h"

namespace common {

namespace {

// File systems whose every change goes through this machine's kernel, so that its notes
// miss none: local disks, memory. Not network shares (their other clients change them
// unseen), nor overlays and FUSE (their layers and servers may change underneath).
bool ChangesAreAllSeen(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  for (unsigned long local : {0xEF53ul,        // ext2, ext3, ext4
                              0x58465342ul,    // xfs
                              0x9123683Eul,    // btrfs
                              0x01021994ul,    // tmpfs
                              0x858458F6ul,    // ramfs
                              0xF2F52010ul,    // f2fs
                              0x2FC12FC1ul,    // zfs
                              0xCA451A4Eul,    // bcachefs
                              0x3153464Aul,    // jfs
                              0x52654973ul,    // reiserfs
                              0x4D44ul,        // msdos, vfat
                              0x2011BAB0ul,    // exfat
                              0x7366746Eul}) {  // ntfs3
    if (type == local) return true;
  }
  return false;
}

bool SameIdentity(const struct stat& st, uint64_t device, uint64_t inode) {
  return static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}

// A name whose answer depends on this folder's entries alone: one component, no separator
// a path text would split at.
bool IsOneName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// A host path of a folder as the watch takes it: absolute, ending with "/", holding nothing
// a path text would read otherwise.
bool IsPlainFolder(std::string_view folder) {
  return folder.size() >= 2 && folder.front() == '/' && folder.back() == '/' && folder[1] != '/' &&
         folder.find('\\') == std::string_view::npos;
}

}  // namespace

WatchedFolder::~WatchedFolder() { StopWatching(); }

void WatchedFolder::StopWatching() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  answers_.clear();
}

void WatchedFolder::Watch(std::string_view folder) {
  StopWatching();
  folder_ = std::string(folder);
  const std::string path = folder_.substr(0, folder_.size() - 1);
  struct stat before, after;
  if (stat(path.c_str(), &before) != 0 || !S_ISDIR(before.st_mode) || !ChangesAreAllSeen(path)) return;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR;
  // The folder watched must be the one looked at: the path may have been given to another
  // folder in between.
  if (inotify_add_watch(fd_, path.c_str(), kChanges) < 0 || stat(path.c_str(), &after) != 0 ||
      !SameIdentity(after, static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino))) {
    StopWatching();
    return;
  }
  device_ = static_cast<uint64_t>(after.st_dev);
  inode_ = static_cast<uint64_t>(after.st_ino);
}

bool WatchedFolder::ReadChanges() {
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) return false;
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        answers_.clear();  // notes were lost: every answer may be stale
        continue;
      }
      if (event.len == 0) {
        answers_.clear();  // the folder's own permissions or owner: whether it can be read
        continue;
      }
      const std::string folded = UpperCase(std::string_view(name, strnlen(name, event.len)));
      std::erase_if(answers_, [&](const Answer& answer) { return answer.folded == folded; });
    }
  }
}

std::string WatchedFolder::LookUp(std::string_view folder, std::string_view name, bool& exists) {
  const std::string text = std::string(folder) + std::string(name);
  if (!IsPlainFolder(folder) || !IsOneName(name)) return ToHostPath(text, exists);
  if (folder != folder_) Watch(folder);
  if (fd_ < 0) return ToHostPath(text, exists);
  // Still the folder watched under that path (not one renamed or mounted into its place)?
  struct stat st;
  if (stat(folder_.substr(0, folder_.size() - 1).c_str(), &st) != 0 || !SameIdentity(st, device_, inode_)) {
    Watch(folder);
    if (fd_ < 0) return ToHostPath(text, exists);
  }
  if (!ReadChanges()) {
    // The folder moved or went: looked at every time until another folder is asked after.
    StopWatching();
    return ToHostPath(text, exists);
  }
  for (const Answer& answer : answers_) {
    if (answer.name == name) {
      exists = answer.exists;
      return answer.hostPath;
    }
  }
  Answer answer{std::string(name), UpperCase(name), ToHostPath(text, exists), exists};
  // Kept only when it names an entry of the folder itself, which the notes are about.
  const std::size_t slash = answer.hostPath.rfind('/');
  if (slash + 1 == folder_.size() && answer.hostPath.compare(0, slash + 1, folder_) == 0) answers_.push_back(answer);
  return answer.hostPath;
}

}  // namespace common
