// The description lists of the upload directory (Files.bbs, Files.cbs): an upload's entry
// carried to its destination's lists, taken out, or rewritten in place with the repacked
// extension. No entry line is ever composed: every line written is a line of a list, at
// most with its extension replaced.
//
// A list is changed without ever being lost: the lines that go elsewhere are written to
// the destination's list first (the whole new list under a temporary name, flushed, then
// renamed over the old), and only then is the upload directory's list replaced the same
// way. A crash leaves each list either old or new, and an entry at worst in both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// What is done with an upload's entry.
enum class ListCase {
  Carry,    ///< to another directory's list of the same name
  Remove,   ///< taken out
  InPlace,  ///< the upload stays in the upload directory: only its extension may change
};

/// The lines of one list after the rewrite.
struct ListRewrite {
  std::vector<std::string> kept;     ///< the upload directory's new list
  std::vector<std::string> carried;  ///< the lines appended to the destination's list
};

/// `line` with the three characters after its first "." replaced by `type` (fewer when the
/// line ends sooner); unchanged when it has no ".". Cut to 255 characters.
std::string ReplaceListExtension(std::string_view line, std::string_view type);

/// True for a continuation line of an entry: empty, or beginning with a blank.
bool IsContinuationLine(std::string_view line);

/// The rewrite of one list of `lines` for the upload named `name` (upper case). A line
/// whose upper-cased form contains `name` starts an entry. Carry: the entry line, the line
/// after it whatever it is, and the continuation lines after that go to `carried`; the
/// line that ends the entry stays (reads past the end give empty lines). Remove: the entry
/// line and its continuation lines are dropped. InPlace: every line stays. `newType`, when
/// given, replaces the extension of every entry line written (Carry and InPlace).
ListRewrite RewriteDescriptionLines(const std::vector<std::string>& lines, std::string_view name, ListCase listCase,
                                    const std::optional<std::string>& newType);

/// UpdateDescriptionList for the first, then the second name of DescriptionLists.
/// `destination` is a directory text ending with a separator, or "" to take the entry out.
void UpdateDescriptionLists(RunState& state, std::string_view upload, std::string_view destination);

/// Rewrites the upload directory's list `listName` for the upload (CurrentUpload): carried
/// to `destination` + `listName` (created when missing, appended otherwise), taken out when
/// `destination` is "", rewritten in place when `destination` is the upload directory
/// itself (by identity, not by text). A list that does not exist is left alone. When the
/// destination's list cannot be written, or the list cannot be read to its end, nothing
/// changes and a line says so (activity log only).
void UpdateDescriptionList(RunState& state, std::string_view upload, std::string_view listName,
                           std::string_view destination);

}  // namespace quarvel
