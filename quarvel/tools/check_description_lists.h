// The description lists of "quarvel --check": each list of DescriptionLists that the upload
// directory holds, read whole. An entry carries the line after it along (the host writes
// every entry with one), so a list of one-line entries moves a neighbour's entry with
// each upload.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// The entries of a list that stand on one line: neither they nor the line after them are
/// continuation lines (IsContinuationLine). The last line, with no line after it, is none.
struct OneLineEntries {
  std::size_t count = 0;
  std::size_t first = 0;  ///< the index of the first of them (0 when there is none)
};
OneLineEntries FindOneLineEntries(const std::vector<std::string>& text);

/// One line a list that the upload directory holds: ok with its line count, or a warning
/// that names its first one-line entry. A list that is not there or cannot be read gets
/// none.
void CheckDescriptionLists(const RunState& state, CheckLines& check);

}  // namespace quarvel
