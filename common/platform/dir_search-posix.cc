/*
 * Lists a directory, or looks at one entry by its path, and describes what it finds in DOS terms:
 * attribute bits, size and packed date-time. Both ways read the entry itself without following
 * links and build the result in EntryOf, so they describe an entry alike. SearchDirectory collects
 * and sorts the matching names first and only then queries each one. The two time functions
 * convert through the process's local time zone, so their results depend on it.
 */
#include "common/platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/platform/dos_path.h"
#include "common/text/wildcards.h"

namespace common {

namespace {

uint8_t AttributesOf(const struct stat& st, std::string_view name) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    attributes |= kSystem;
  }
  if (!name.empty() && name[0] == '.') attributes |= kHidden;
  // Only the owner's write bit counts, not whether this process may write: mode 0444 gives
  // kReadOnly, 0644 does not. A link's own mode says nothing about its target, so links are left
  // out.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  return attributes;
}

// The entry named `name` whose lstat is `st`.
DirEntry EntryOf(const struct stat& st, std::string name) {
  DirEntry entry;
  entry.attributes = AttributesOf(st, name);
  entry.size = static_cast<uint64_t>(st.st_size);
  entry.dosTime = PackDosTime(static_cast<int64_t>(st.st_mtime));
  entry.type = S_ISREG(st.st_mode)   ? EntryType::Regular
               : S_ISDIR(st.st_mode) ? EntryType::Directory
               : S_ISLNK(st.st_mode) ? EntryType::SymbolicLink
                                     : EntryType::Other;
  entry.linkCount = static_cast<uint64_t>(st.st_nlink);
  // Moved last, because AttributesOf above still reads the name.
  entry.name = std::move(name);
  return entry;
}

}  // namespace

FileResult SearchDirectory(std::string_view directory, std::string_view pattern, std::vector<DirEntry>& entries) {
  entries.clear();
  std::string host = ToHostPath(directory);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(host.c_str()), closedir);
  if (!dir) {
    FileResult result;
    // Saved at once, since building the message may change errno.
    int error = errno;
    result.status = (error == ENOENT || error == ENOTDIR) ? FileResult::Status::Missing : FileResult::Status::Failed;
    result.error = error;
    result.message = "opendir " + host + ": " + std::strerror(error);
    return result;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. A call
  // added to the loop that leaves errno set would look like a read error.
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (MatchesDosPattern(name, pattern)) names.emplace_back(name);
  }
  if (errno != 0) {
    FileResult result;
    result.status = FileResult::Status::Failed;
    result.error = errno;
    result.message = "readdir " + host + ": " + std::strerror(result.error);
    return result;
  }
  std::sort(names.begin(), names.end());
  int fd = dirfd(dir.get());
  for (std::string& name : names) {
    struct stat st;
    // The name is resolved against the open directory, so it is looked up in the directory that
    // was listed even if its path has since been renamed. The descriptor belongs to `dir` and must
    // not be closed here.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since the listing
    entries.push_back(EntryOf(st, std::move(name)));
  }
  return FileResult{};
}

FileResult LookAtEntry(std::string_view path, DirEntry& entry) {
  const std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) {
    FileResult result;
    const int error = errno;
    result.status = (error == ENOENT || error == ENOTDIR) ? FileResult::Status::Missing : FileResult::Status::Failed;
    result.error = error;
    result.message = "lstat " + host + ": " + std::strerror(error);
    return result;
  }
  entry = EntryOf(st, host.substr(host.rfind('/') + 1));  // a host path: "/" alone separates
  return FileResult{};
}

uint32_t PackDosTime(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm local;
  int year, month, day, hour, minute, second;
  if (localtime_r(&t, &local) == nullptr) {
    // Out of the C library's range: the nearer end of the DOS range.
    if (unixTime < 0) {
      year = 1980, month = 1, day = 1, hour = minute = second = 0;
    } else {
      year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    }
  } else {
    year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
    hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
  }
  // The local year decides: a time early on 1980-01-01 UTC is still 1979 west of Greenwich and
  // clamps up.
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = minute = second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  if (second > 59) second = 59;  // a leap second
  // 1994-07-14 13:45:30 gives the date 14 << 9 | 7 << 5 | 14 = 0x1CEE and the time 13 << 11 | 45
  // << 5 | 15 = 0x6DAF, together 0x1CEE6DAF. With the date in the high half, packed values compare
  // in time order.
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(month) << 5) |
                  static_cast<uint32_t>(day);
  uint32_t time = (static_cast<uint32_t>(hour) << 11) | (static_cast<uint32_t>(minute) << 5) |
                  static_cast<uint32_t>(second / 2);
  return (date << 16) | time;
}

int64_t UnpackDosTime(uint32_t dosTime) {
  uint32_t date = dosTime >> 16, time = dosTime & 0xFFFF;
  struct tm local {};
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 1980 - 1900;
  // A month field of 0 becomes -1, which mktime normalises into the previous year; a packed value
  // of 0 comes out as 1979-11-30.
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

}  // namespace common
