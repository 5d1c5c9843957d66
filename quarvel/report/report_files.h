// File helpers of the letters: DOS text files read whole and written whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "common/platform/disk_interface.h"

namespace quarvel {

/// The lines of the DOS text file at the path text `path`, read through `disk` (each cut to
/// 255 characters). False, with no lines, when the file cannot be read.
bool ReadTextLines(common::Disk& disk, std::string_view path, std::vector<std::string>& lines);

/// A DOS text file built in memory: every line ends with CR LF.
class TextBuilder {
 public:
  /// Appends `line` and a line end.
  void Line(std::string_view line = {});
  /// Appends every line of `lines`.
  void Lines(const std::vector<std::string>& lines);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

/// Writes `text` through `disk` as the whole new file at the path text `path`: under a
/// temporary name first, then put in place; the old file stays when that fails.
common::FileResult ReplaceTextFile(common::Disk& disk, std::string_view path, const TextBuilder& text);

}  // namespace quarvel
