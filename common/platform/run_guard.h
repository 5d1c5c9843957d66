// Guards of a whole run of a program: one run at a time over one installation (an
// exclusive lock on a file), and write limits that make a write fail instead of ending the
// program.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "common/platform/internal/descriptor.h"

namespace common {

/// An exclusive lock on a file (flock). The file is made when missing and never removed
/// (removing a lock file lets two runs hold "the" lock at once). The lock belongs to this
/// object's descriptor: it goes with Release, the destructor or the end of the process,
/// however the process ends (a crash or kill -9 included), and no child program inherits
/// it. Two FileLock objects conflict even inside one process.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Tries once, without waiting, to take the lock on the path text. Ok with `taken` true
  /// when it is now held; Ok with `taken` false while another holder has it; Missing or
  /// Failed (nothing held) when the file cannot be opened or made.
  FileResult TryLock(std::string_view path, bool& taken);
  bool IsHeld() const { return fd_.valid(); }
  /// Gives the lock up (nothing when none is held).
  void Release();

 private:
  Descriptor fd_;
};

/// An exclusive lock on a folder, for the files in it that several programs rewrite (the
/// description lists of a file area that several hosts share): flock on the folder's own
/// descriptor, so no file is made for it and every path that names the folder (a link to
/// it, a ".." path) takes the same lock. Where the file system cannot lock a folder (a
/// network share that locks only files open for writing), the lock is taken on the file
/// kFolderLockFileName in it instead, which every program there then uses alike. It goes
/// as FileLock's does. Two FolderLock objects conflict even inside one process.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  /// Tries once, without waiting, to take the lock of the folder the path text names (a
  /// link followed). Ok with `taken` true when it is now held, false while another holder
  /// has it; Missing or Failed (nothing held) when the folder cannot be opened.
  FileResult TryLock(std::string_view path, bool& taken);
  bool IsHeld() const { return fd_.valid() || file_.IsHeld(); }
  void Release();

 private:
  Descriptor fd_;
  FileLock file_;
};

/// The file a FolderLock takes where a folder itself cannot be locked.
inline constexpr std::string_view kFolderLockFileName = ".quarvel-lists.LCK";

/// Makes a write past the file-size limit of the process (RLIMIT_FSIZE, "ulimit -f") fail
/// with EFBIG like a full disk, instead of ending the program with SIGXFSZ. Child programs
/// start with the signal's default action again.
void FailWritesPastFileSizeLimit();

}  // namespace common
