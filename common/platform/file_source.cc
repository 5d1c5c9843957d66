/*
 * Adapts File reads to a single long: the byte count, or -1 with the error number kept apart.
 */
#include "common/platform/file_source.h"

namespace common {

long FileByteSource::Read(char* buf, std::size_t n) {
  std::size_t got = 0;
  const FileResult result = file_.Read(buf, n, got);
  if (!result.ok()) {
    // A failure without an error number becomes -1, since error_ starts at 0, meaning none.
    error_ = result.error != 0 ? result.error : -1;
    return -1;
  }
  return static_cast<long>(got);
}

long FileByteSource::ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const {
  std::size_t got = 0;
  const FileResult result = file_.ReadAt(buf, n, offset, got);
  if (!result.ok()) {
    error = result.error != 0 ? result.error : -1;
    return -1;
  }
  return static_cast<long>(got);
}

}  // namespace common
