// Inside the scan engine: the first occurrences of the first runs that the record test
// starts from, for the records whose anchor (another run of theirs) was found in a block.
// One plain search each while they are few (six at most); else one pass over the block for
// all of them, each dropped once found, so that the work stays within a few passes whatever
// the table holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::scan {

/// `first[r]` := the first position of run `r` in the block `data` of `n` bytes, SIZE_MAX
/// when it does not occur, for every r in `asked` (distinct numbers of `runs`, each run at
/// least 1 byte). `pairBits` is room for the pass, kept from block to block.
void FindFirstRuns(const unsigned char* data, std::size_t n, const std::vector<std::string>& runs,
                   const std::vector<uint32_t>& asked, std::vector<std::size_t>& first, std::vector<uint64_t>& pairBits);

}  // namespace quarvel::scan
