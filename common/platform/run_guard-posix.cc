// Run guards on POSIX: flock(2) on a close-on-exec descriptor, SIGXFSZ ignored.
#include "common/platform/run_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform/dos_path.h"

namespace common {

namespace {

FileResult Failure(const char* call, const std::string& path, int error) {
  FileResult result;
  // Both codes mean the path leads nowhere, such as through a missing folder; any other error is
  // Failed.
  result.status = (error == ENOENT || error == ENOTDIR) ? FileResult::Status::Missing : FileResult::Status::Failed;
  result.error = error;
  result.message = std::string(call) + " " + path + ": " + std::strerror(error);
  return result;
}

}  // namespace

FileLock::~FileLock() { Release(); }

FileResult FileLock::TryLock(std::string_view path, bool& taken) {
  taken = false;
  // A lock this object already holds goes first, even on the same path: flock counts a second open
  // of the file as another holder, so the old descriptor would make this attempt fail.
  Release();
  const std::string host = ToHostPath(path);
  int fd;
  do {
    // A link as the last component makes open fail with ELOOP, which comes back as Failed.
    fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failure("open", host, errno);
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, since close may overwrite errno.
    int error = errno;
    close(fd);
    // Held elsewhere is an ordinary answer, told by taken staying false.
    if (error == EWOULDBLOCK) return FileResult{};
    return Failure("flock", host, error);
  }
  fd_ = fd;
  taken = true;
  return FileResult{};
}

void FileLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor of the open file gives the lock up
  fd_ = -1;
}

void FailWritesPastFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace common
