// Files in a folder that other programs, not all of them trusted, write into as well (the
// installation folder on a DOS emulator's drive, where any DOS program a caller runs may
// write): a file is read only when it is what it claims to be, names are taken exactly as
// written (never looked up ignoring case), and a writer's lock tells the files that a
// running program is still writing from those that one left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "common/platform/internal/descriptor.h"

namespace common {

/// What ReadUntrustedFile found.
struct UntrustedFile {
  enum class Status { Ok, Missing, Link, NotRegular, HardLink, TooLarge, Failed };
  Status status = Status::Ok;
  std::string bytes;          ///< the content, when Ok
  int64_t modifiedSeconds = 0;  ///< modification time, seconds since 1970 (when Ok or TooLarge)
  std::string reason;         ///< why not, when not Ok: "a symbolic link", "larger than 512 bytes"...
};

/// Reads the file at the host path `path` when it is a regular file of one name, not a
/// link (never followed), of at most `limit` bytes; opening it never blocks (a fifo).
UntrustedFile ReadUntrustedFile(std::string_view path, std::size_t limit);

/// Deletes the entry at the host path `path` exactly as named, whatever it is but a folder
/// (a link itself, never what it names). Missing when it was not there: of two programs that
/// delete one name, exactly one gets Ok.
FileResult RemoveExactly(std::string_view path);

/// A file that this program writes while it holds a lock on it (an open-file lock, which
/// goes with the descriptor, also when the program is killed). Closed by the destructor.
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HeldFile&& other) noexcept = default;
  HeldFile& operator=(HeldFile&& other) noexcept = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  /// Makes the new file at the host path `path` (never an existing entry, never through a
  /// link) and locks it. Failed with EEXIST when the name is taken.
  FileResult CreateNew(std::string_view path);
  /// Opens or makes the file at `path` (not through a link) and takes its lock without
  /// waiting; Ok with `taken` false while another holds it (the file is closed again).
  FileResult OpenAndLock(std::string_view path, bool& taken);
  bool IsOpen() const { return fd_.valid(); }
  /// Appends all of `bytes`.
  FileResult Write(std::string_view bytes);
  /// Makes the file hold just `bytes` (from its start).
  FileResult Replace(std::string_view bytes);
  /// Closes the file, and so gives up the lock.
  void Close();

 private:
  Descriptor fd_;
  std::string path_;
};

/// True when a program holds the lock of a HeldFile on the file at the host path `path`;
/// false when nobody does or there is no such file. Takes no lock and makes nothing.
bool FileIsHeld(std::string_view path);

}  // namespace common
