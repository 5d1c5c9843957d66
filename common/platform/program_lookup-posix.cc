#include "common/platform/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/platform/dos_path.h"
#include "common/platform/internal/locate_program.h"

namespace common {

namespace {

// 0 when `path` names an executable regular file (links followed), else an errno:
// ENOENT/ENOTDIR... from stat, EACCES for a directory, another kind or a missing x bit.
int CheckExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

// The directories programs are looked up in: PATH, "/bin:/usr/bin" when it is unset.
std::string ProgramSearchPath() {
  const char* pathVariable = std::getenv("PATH");
  return pathVariable != nullptr ? pathVariable : "/bin:/usr/bin";
}

// LocateProgram without the programs found before.
int LocateOnce(std::string_view name, std::string_view startDirectory, std::string& found) {
  found.clear();
  if (name.empty()) return ENOENT;
  if (!DirectoryPart(name).empty()) {
    std::string text(name);
    bool absolute = text[0] == '\\' || text[0] == '/' || (text.size() >= 2 && text[1] == ':');
    if (!absolute && !startDirectory.empty()) text = std::string(startDirectory) + "/" + text;
    std::string path = ToHostPath(text);
    int error = CheckExecutable(path);
    if (error == 0) found = path;
    return error;
  }
  const std::string searchPath = ProgramSearchPath();
  std::string_view entries = searchPath;
  bool sawOther = false;  // a file of that name that cannot be run
  while (true) {
    std::size_t colon = entries.find(':');
    std::string_view entry = entries.substr(0, colon);
    // Empty, "." and other relative entries name the current directory or lie under it:
    // during a check that is a work directory full of uploaded files.
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate = ToHostPath(std::string(entry) + "/" + std::string(name));
      int error = CheckExecutable(candidate);
      if (error == 0) {
        found = candidate;
        return 0;
      }
      struct stat st;
      if (error != ENOENT && error != ENOTDIR && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        sawOther = true;
      }
    }
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return sawOther ? EACCES : ENOENT;
}

}  // namespace

int LocateProgram(std::string_view name, std::string_view startDirectory, ProgramsFound* kept, std::string& found) {
  if (kept == nullptr || !DirectoryPart(name).empty()) return LocateOnce(name, startDirectory, found);
  const std::string path = ProgramSearchPath();
  auto same = [&](const ProgramsFound::Entry& entry) { return entry.name == name && entry.path == path; };
  auto entry = std::find_if(kept->entries.begin(), kept->entries.end(), same);
  if (entry != kept->entries.end() && CheckExecutable(entry->found) == 0) {
    found = entry->found;
    return 0;
  }
  int error = LocateOnce(name, startDirectory, found);
  if (entry != kept->entries.end()) kept->entries.erase(entry);
  if (error == 0) kept->entries.push_back({std::string(name), path, found});
  return error;
}

std::string FindProgram(std::string_view name, std::string_view startDirectory, ProgramsFound* kept) {
  std::string found;
  LocateProgram(name, startDirectory, kept, found);
  return found;
}

}  // namespace common
