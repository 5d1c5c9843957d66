// Finding the program a command names: a path, or a name looked up on PATH as a shell looks
// it up, never in the current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

/// Programs that earlier runs found on PATH, kept by the caller (as a shell keeps its table
/// of commands): the same program word under the same PATH gives the same program again,
/// while it is still an executable file, without searching PATH once more.
struct ProgramsFound {
  struct Entry {
    std::string name, path, found;  // the program word, PATH, the host path found
  };
  std::vector<Entry> entries;
};

/// Looks a program up: a name with a directory part is taken as given (a path text,
/// relative to `startDirectory`); one without is searched on PATH ("/bin:/usr/bin" when
/// unset), skipping empty, "." and other relative entries, never in the current
/// directory; in each PATH directory the exact name wins, else one equal ignoring ASCII
/// case. Only an executable regular file (links followed) is found. The host path found,
/// "" when not found. With `kept`, a name without a directory part is looked up there first
/// and what PATH gives is kept there, as a run does (see ProgramsFound).
std::string FindProgram(std::string_view name, std::string_view startDirectory, ProgramsFound* kept = nullptr);

}  // namespace common
