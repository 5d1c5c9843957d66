// Run guards on POSIX: flock(2) on a close-on-exec descriptor, SIGXFSZ ignored.
#include "common/platform/run_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <cerrno>

#include "common/platform/dos_path.h"

namespace common {

namespace {

// Opens `host` with `flags` and takes flock's exclusive lock on it without waiting: the
// descriptor, or none with `error` set (EWOULDBLOCK while another holder has the lock) and
// `call` naming the call that failed.
Descriptor OpenLocked(const std::string& host, int flags, int& error, const char*& call) {
  Descriptor fd;
  do {
    fd.Reset(open(host.c_str(), flags | O_CLOEXEC, 0666));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    error = errno;
    call = "open";
    return fd;
  }
  int locked;
  do {
    locked = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    error = errno;
    call = "flock";
    fd.Reset();
  }
  return fd;
}

}  // namespace

FileResult FileLock::TryLock(std::string_view path, bool& taken) {
  taken = false;
  Release();
  const std::string host = ToHostPath(path);
  int error = 0;
  const char* call = "";
  fd_ = OpenLocked(host, O_RDWR | O_CREAT | O_NOFOLLOW, error, call);
  if (fd_.valid()) {
    taken = true;
    return FileResult{};
  }
  return error == EWOULDBLOCK ? FileResult{} : FileFailure(call, host, error);
}

void FileLock::Release() {
  fd_.Reset();  // closing the only descriptor of the open file gives the lock up
}

FileResult FolderLock::TryLock(std::string_view path, bool& taken) {
  taken = false;
  Release();
  const std::string host = ToHostPath(path);
  int error = 0;
  const char* call = "";
  fd_ = OpenLocked(host, O_RDONLY | O_DIRECTORY, error, call);
  if (fd_.valid()) {
    taken = true;
    return FileResult{};
  }
  if (error == EWOULDBLOCK) return FileResult{};
  const bool folderCannotBeLocked =
      std::string_view(call) == "flock" && (error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL);
  if (!folderCannotBeLocked) return FileFailure(call, host, error);
  // A folder this file system cannot lock: the file in it.
  return file_.TryLock(host + "/" + std::string(kFolderLockFileName), taken);
}

void FolderLock::Release() {
  fd_.Reset();
  file_.Release();
}

void FailWritesPastFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace common
