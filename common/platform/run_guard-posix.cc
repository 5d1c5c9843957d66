// Run guards on POSIX: flock(2) on a close-on-exec descriptor, SIGXFSZ ignored.
#include "common/platform/run_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <cerrno>

#include "common/platform/dos_path.h"

namespace common {

FileResult FileLock::TryLock(std::string_view path, bool& taken) {
  taken = false;
  Release();
  const std::string host = ToHostPath(path);
  Descriptor fd;
  do {
    fd.Reset(open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return FileFailure("open", host, errno);
  int locked;
  do {
    locked = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return FileResult{};
    return FileFailure("flock", host, errno);
  }
  fd_ = std::move(fd);
  taken = true;
  return FileResult{};
}

void FileLock::Release() {
  fd_.Reset();  // closing the only descriptor of the open file gives the lock up
}

void FailWritesPastFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace common
