// An open file as a ByteSource (common/text/dos_lines.h), for readers that take one, and
// for reads at any offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform/disk.h"
#include "common/text/dos_lines.h"

namespace common {

/// Reads `file` from its current position; the file stays open and owned by the caller.
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(File& file) : file_(file) {}
  long Read(char* buf, std::size_t n) override;
  int LastError() const override { return error_; }
  /// Reads up to `n` bytes at `offset` (File::ReadAt): the count (0 at the end), or -1 with
  /// the error number (-1 when there is none) in `error`. Several threads may call it at once.
  long ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const;

 private:
  File& file_;
  int error_ = 0;
};

}  // namespace common
