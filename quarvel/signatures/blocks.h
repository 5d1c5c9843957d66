// A file read for the scan: consecutive blocks without overlap, each filled as far as the
// source goes. Hits are found block by block, so the block size is part of what a scan
// finds (a signature across two blocks is not found).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/dos_lines.h"

namespace quarvel {

/// The largest block a file is read in.
inline constexpr std::size_t kReadBufferSize = 65521;

/// Fills `data` with up to `blockSize` bytes of `source`, reading until the block is full or
/// the source ends. Returns 0, or the error number of a failed read (-1 when the source gives
/// none); `filled` gets the bytes read before the end or the error.
inline int FillBlock(common::ByteSource& source, char* data, std::size_t blockSize, std::size_t& filled) {
  filled = 0;
  while (filled < blockSize) {
    const long got = source.Read(data + filled, blockSize - filled);
    if (got < 0) {
      const int error = source.LastError();
      return error != 0 ? error : -1;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

/// Reads `source` in consecutive blocks of at most `blockSize` bytes (each filled as far as
/// the source goes) and hands each non-empty block to `onBlock`. Returns the error number of
/// a failed read (0 when the source was read to its end); the blocks before it were handed on.
/// `bytesRead` gets the total.
template <typename OnBlock>
int ReadBlocks(common::ByteSource& source, std::size_t blockSize, std::string& buffer, uint64_t& bytesRead,
               OnBlock&& onBlock) {
  buffer.resize(blockSize);
  bytesRead = 0;
  for (;;) {
    std::size_t filled = 0;
    const int error = FillBlock(source, buffer.data(), blockSize, filled);
    bytesRead += filled;
    if (filled > 0) onBlock(std::string_view(buffer.data(), filled));
    if (error != 0 || filled < blockSize) return error;
  }
}

}  // namespace quarvel
