#include "common/platform/internal/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace common {

int Descriptor::Close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return 0;
  // Linux frees the descriptor even when close is interrupted: never close it twice.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace common
