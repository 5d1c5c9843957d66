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

/// Makes a write past the file-size limit of the process (RLIMIT_FSIZE, "ulimit -f") fail
/// with EFBIG like a full disk, instead of ending the program with SIGXFSZ. Child programs
/// start with the signal's default action again.
void FailWritesPastFileSizeLimit();

}  // namespace common
