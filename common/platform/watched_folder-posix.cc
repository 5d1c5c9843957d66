#include "common/platform/watched_folder.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include "common/platform/dos_path.h"
#include "common/text/text.h"

namespace common {

namespace {

// Folders watched at once; a run asks after a few (the upload directory, the file area and
// its problem folders, the virus folder). Any further one is read every time.
constexpr std::size_t kMostFolders = 8;

constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;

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

// A name whose answer depends on one folder's entries alone: one component, nothing a path
// text would split at.
bool IsOneName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// A host path of a folder, without "/" at the end, that ToHostPath gives back as it stands:
// absolute, no empty, "." or ".." component, nothing a path text would read otherwise.
bool IsPlainHostFolder(std::string_view folder) {
  if (folder.size() < 2 || folder.front() != '/' || folder.back() == '/') return false;
  if (folder.find('\\') != std::string_view::npos || folder.find("//") != std::string_view::npos) return false;
  const std::string padded = std::string(folder) + "/";
  return padded.find("/./") == std::string::npos && padded.find("/../") == std::string::npos;
}

}  // namespace

// One folder, known by its identity (device and inode), however many paths name it: the
// kernel gives one watch to one folder, so a second path to it (a link, a ".." path) must
// share that watch and these names, or its names would go stale.
struct WatchedFolders::Folder {
  int watch = -1;    // the kernel's watch; -1: none
  bool local = true;  // false: a file system the notes do not cover (never watched)
  uint64_t device = 0, inode = 0;
  bool read = false;  // `names` hold the folder's entries
  // The names of the entries, by their upper-cased form.
  std::unordered_map<std::string, std::vector<std::string>> names;

  void Add(const std::string& name) {
    std::vector<std::string>& same = names[UpperCase(name)];
    if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
  }
  void Remove(const std::string& name) {
    auto found = names.find(UpperCase(name));
    if (found == names.end()) return;
    std::erase(found->second, name);
    if (found->second.empty()) names.erase(found);
  }
  // `name` when an entry has it exactly, else the first name in byte order that equals it
  // ignoring case, "" when none does: as ToHostPath and NameInDirectory find it.
  std::string Find(std::string_view name) const {
    auto found = names.find(UpperCase(name));
    if (found == names.end()) return "";
    const std::vector<std::string>& same = found->second;
    if (std::find(same.begin(), same.end(), name) != same.end()) return std::string(name);
    return *std::min_element(same.begin(), same.end());
  }
  // Reads the names through `host`, a path that names this folder now.
  bool ReadNames(const std::string& host) {
    names.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(host.c_str()), closedir);
    if (!dir) return false;
    while (dirent* entry = readdir(dir.get())) Add(entry->d_name);
    read = true;
    return true;
  }
};

WatchedFolders::WatchedFolders() = default;

WatchedFolders::~WatchedFolders() = default;

void WatchedFolders::ReadChanges() {
  notes_.TakeWaiting([this](const NoteQueue::Note& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      for (auto& folder : folders_) folder->read = false;  // notes were lost: read again
      return;
    }
    auto folder = std::find_if(folders_.begin(), folders_.end(),
                               [&](const auto& f) { return f->watch >= 0 && f->watch == event.watch; });
    if (folder == folders_.end()) return;
    Folder& f = **folder;
    if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
      if ((event.mask & IN_IGNORED) == 0) notes_.Unwatch(f.watch);
      f.watch = -1;  // moved or gone: the path is looked at again
      f.read = false;
      return;
    }
    if (event.name.empty()) {
      f.read = false;  // the folder's own permissions or owner: whether it can be read
      return;
    }
    if (!f.read) return;
    const std::string entry(event.name);
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) f.Add(entry);
    if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) f.Remove(entry);
  });
}

WatchedFolders::Folder* WatchedFolders::Watched(const std::string& host) {
  ReadChanges();
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  const auto device = static_cast<uint64_t>(st.st_dev), inode = static_cast<uint64_t>(st.st_ino);
  auto known = std::find_if(folders_.begin(), folders_.end(),
                            [&](const auto& f) { return f->device == device && f->inode == inode; });
  if (known == folders_.end()) {
    if (folders_.size() == kMostFolders) {
      // Room for it where a folder that went (moved away, removed) was watched.
      known = std::find_if(folders_.begin(), folders_.end(), [](const auto& f) { return f->watch < 0 && f->local; });
      if (known == folders_.end()) return nullptr;
      **known = Folder();
    } else {
      folders_.push_back(std::make_unique<Folder>());
      known = folders_.end() - 1;
    }
    (*known)->device = device;
    (*known)->inode = inode;
    (*known)->local = ChangesAreAllSeen(host);
  }
  Folder& folder = **known;
  if (!folder.local) return nullptr;
  if (folder.watch < 0) {
    folder.read = false;
    if (!notes_.IsOpen() && notes_.Open() != 0) return nullptr;
    folder.watch = notes_.Watch(host, kChanges);
    // The folder watched must be the one looked at: the path may have been given to another
    // folder in between.
    struct stat after;
    if (folder.watch < 0 || stat(host.c_str(), &after) != 0 || after.st_dev != st.st_dev ||
        after.st_ino != st.st_ino) {
      if (folder.watch >= 0) notes_.Unwatch(folder.watch);
      folder.watch = -1;
      return nullptr;
    }
  }
  // Read after the watch began: every change since comes as a note.
  if (!folder.read && !folder.ReadNames(host)) return nullptr;
  return &folder;
}

std::string WatchedFolders::LookUp(std::string_view folder, std::string_view name, bool& exists) {
  const std::string text = std::string(folder) + std::string(name);
  if (folder.empty() || folder.back() != '/' || !IsOneName(name)) return ToHostPath(text, exists);
  const std::string host(folder.substr(0, folder.size() - 1));
  if (!IsPlainHostFolder(host)) return ToHostPath(text, exists);
  const Folder* watched = Watched(host);
  if (watched == nullptr) return ToHostPath(text, exists);
  const std::string found = watched->Find(name);
  exists = !found.empty();
  return exists ? host + "/" + found : text;
}

std::string WatchedFolders::NameIn(std::string_view directory, std::string_view name) {
  const std::string host = ToHostPath(directory);
  if (!IsOneName(name) || !IsPlainHostFolder(host)) return NameInDirectory(directory, name);
  const Folder* watched = Watched(host);
  return watched == nullptr ? NameInDirectory(directory, name) : watched->Find(name);
}

bool WatchedFolders::Watching(std::string_view folder) const {
  struct stat st;
  if (stat(std::string(folder).c_str(), &st) != 0) return false;
  return std::any_of(folders_.begin(), folders_.end(), [&](const auto& f) {
    return f->device == static_cast<uint64_t>(st.st_dev) && f->inode == static_cast<uint64_t>(st.st_ino) &&
           f->watch >= 0 && f->read;
  });
}

}  // namespace common
