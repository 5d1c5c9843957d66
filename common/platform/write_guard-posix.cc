/*
 * Tells whether a run has written too much under its working directory or left too little free
 * disk space. The constructor measures the starting usage, and Reason walks the tree again to
 * compare, testing growth before free space. A limit of zero turns its check off, and an empty
 * reason means that no check tripped.
 */
#include "common/platform/internal/write_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <vector>

#include "common/platform/internal/descriptor.h"
#include "common/text/text.h"

namespace common {

namespace {

// Free bytes for an unprivileged user on the file system of `directory`; false when
// they cannot be read.
bool FreeBytes(const std::string& directory, uint64_t& bytes) {
  struct statvfs fs;
  if (statvfs(directory.c_str(), &fs) != 0) return false;
  bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  return true;
}

}  // namespace

WriteGuard::WriteGuard(const RunOptions& options)
    : options_(options),
      active_(options.writeLimitBytes > 0 || options.writeLimitFiles > 0 || options.freeSpaceMargin > 0),
      directory_(options.workingDirectory.empty() ? "." : options.workingDirectory) {
  if (options.writeLimitBytes > 0 || options.writeLimitFiles > 0) before_ = UsageUnder(directory_);
}

// The usage under `directory`, links not followed, one directory open at a time.
WriteGuard::Usage WriteGuard::UsageUnder(const std::string& directory) {
  Usage total;
  std::vector<std::string> pending{directory};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    // O_NOFOLLOW also skips a directory that was replaced by a link after fstatat had seen it.
    Descriptor fd(open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) continue;
    const int dirFd = fd.get();
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) continue;
    // The stream owns the descriptor only once fdopendir has succeeded; dirFd stays usable for
    // fstatat until closedir.
    fd.Release();  // closedir closes it
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // This is the file's length, not its disk blocks, so a sparse file counts in full.
      total.bytes += static_cast<uint64_t>(st.st_size);
      ++total.entries;
      if (S_ISDIR(st.st_mode)) pending.push_back(current + "/" + std::string(name));
    }
    closedir(dir);
  }
  return total;
}

std::string WriteGuard::Reason() const {
  if (options_.writeLimitBytes > 0 || options_.writeLimitFiles > 0) {
    const Usage now = UsageUnder(directory_);
    // The first comparison keeps the unsigned subtraction from wrapping when files were deleted:
    // 300 bytes now against 500 before is no growth. Growth equal to the limit still passes.
    if (options_.writeLimitBytes > 0 && now.bytes > before_.bytes &&
        now.bytes - before_.bytes > options_.writeLimitBytes) {
      return "more than " + Decimal(static_cast<long long>(options_.writeLimitBytes / 1024)) + " Kb";
    }
    if (options_.writeLimitFiles > 0 && now.entries > before_.entries &&
        now.entries - before_.entries > options_.writeLimitFiles) {
      return "more than " + Decimal(static_cast<long long>(options_.writeLimitFiles)) + " files";
    }
  }
  uint64_t free = 0;
  // When the free space cannot be read, this check is passed over.
  if (options_.freeSpaceMargin > 0 && FreeBytes(directory_, free) && free < options_.freeSpaceMargin) {
    return std::string(kSpaceLowReason);
  }
  return "";
}

}  // namespace common
