/*
 * Reads DOS text files into lines, builds new ones in memory and hands the finished bytes to the
 * disk in one atomic write.
 */
#include "quarvel/report/report_files.h"

#include "common/text/dos_lines.h"

namespace quarvel {

bool ReadTextLines(common::Disk& disk, std::string_view path, std::vector<std::string>& lines) {
  // Cleared before the read, so a failure cannot leave the caller with lines of an earlier file.
  lines.clear();
  std::string bytes;
  if (!disk.ReadWholeFile(path, bytes).ok()) return false;
  lines = common::SplitDosLines(bytes);
  return true;
}

void TextBuilder::Line(std::string_view line) {
  bytes_.append(line);
  bytes_.append("\r\n");
}

void TextBuilder::Lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Line(line);
}

common::FileResult ReplaceTextFile(common::Disk& disk, std::string_view path, const TextBuilder& text) {
  return disk.WriteFileAtomically(path, text.bytes());
}

}  // namespace quarvel
