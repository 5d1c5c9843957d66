/*
 * Looks up each configured description list in the upload directory, reads it whole and adds at
 * most one line about it to the check. The scan works on lines already in memory, and the
 * reporting turns its zero-based result into the line numbers a sysop counts by.
 */
#include "quarvel/tools/check_description_lists.h"

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/lists.h"

namespace quarvel {

OneLineEntries FindOneLineEntries(const std::vector<std::string>& text) {
  OneLineEntries found;
  // Written as i + 1 < size() because the size is unsigned: size() - 1 would wrap on an empty
  // text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (IsContinuationLine(text[i]) || IsContinuationLine(text[i + 1])) continue;
    // Tests the count before raising it, so only the first hit sets the index: hits at 0 and 3
    // give count 2, first 0.
    if (found.count++ == 0) found.first = i;
  }
  return found;
}

void CheckDescriptionLists(const RunState& state, CheckLines& check) {
  const std::string folder = common::ToHostPath(FullPathText(state, state.UploadDirectory.str()));
  for (const auto& list : state.config.DescriptionLists) {
    const std::string name = common::NameInDirectory(folder, list.str());
    const std::string path = common::JoinHost(folder, name);
    std::vector<std::string> text;
    if (name.empty() || !ReadTextLines(path, text)) continue;
    const OneLineEntries oneLine = FindOneLineEntries(text);
    const std::string shown = common::EnsureTrailingSeparator(folder) + name;
    if (oneLine.count == 0) {
      check.Ok("description list " + list.str(),
               shown + ", " + common::Decimal(text.size()) + (text.size() == 1 ? " line" : " lines"));
      continue;
    }
    const std::size_t first = oneLine.first;
    check.Warning("description list " + list.str(),
                  shown + " holds " + common::Decimal(oneLine.count) + (oneLine.count == 1 ? " entry" : " entries") +
                      " of one line (first line " + common::Decimal(first + 1) +
                      "): a call carries the line after an entry with it, so line " + common::Decimal(first + 2) +
                      " would travel with the upload line " + common::Decimal(first + 1) + " names",
                  "give every entry the line after it that the host writes (a line beginning with a blank)");
  }
}

}  // namespace quarvel
