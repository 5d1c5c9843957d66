// Directory search: a sorted snapshot of a directory's entries, with DOS attributes,
// sizes and packed DOS date-times, filtered by a DOS pattern.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"

namespace common {

/// What an entry is, as lstat tells it (a link is never followed).
enum class EntryType : uint8_t { Regular, Directory, SymbolicLink, Other };  ///< Other: device, fifo, socket

/// One entry as a search returns it.
struct DirEntry {
  std::string name;        ///< the name on the disk, exactly
  uint8_t attributes = 0;  ///< kDirectory, kSystem (not regular nor dir), kHidden ("."), kReadOnly
  uint64_t size = 0;       ///< lstat size
  uint32_t dosTime = 0;    ///< packed DOS date-time of the modification time (local)
  EntryType type = EntryType::Regular;
  uint64_t linkCount = 1;  ///< names of the entry's inode: more than 1 for a hard-linked file
};

/// The entries of the directory named by the path text `directory` whose names match
/// `pattern` (MatchesDosPattern of wildcards.h), sorted by name (byte order), without "." and "..". A missing directory gives
/// Missing and no entries.
FileResult SearchDirectory(std::string_view directory, std::string_view pattern,
                           std::vector<DirEntry>& entries);

/// The entry at the path text `path` as a search would return it (links not followed; its
/// name is the path's last component). Missing when there is none.
FileResult LookAtEntry(std::string_view path, DirEntry& entry);

/// A time_t as a packed DOS date-time in local time, clamped to 1980-01-01 00:00:00 ..
/// 2107-12-31 23:59:58, seconds rounded down to even.
uint32_t PackDosTime(int64_t unixTime);
/// A packed DOS date-time (local time) as a time_t.
int64_t UnpackDosTime(uint32_t dosTime);

}  // namespace common
