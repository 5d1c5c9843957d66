#include "quarvel/tools/hand_check_verdict.h"

#include <functional>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {

namespace {

// The name in `folder` (a host path) that equals `name` ignoring case, "" when none.
std::string NameIgnoringCase(const std::string& folder, std::string_view name) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(folder, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    if (entry.type == common::EntryType::Regular && common::EqualsIgnoringAsciiCase(entry.name, name))
      return entry.name;
  }
  return "";
}

// The name of the regular file in `folder` (a host path) that is the file `identity`, ""
// when none is.
std::string NameWithIdentity(const std::string& folder, const common::FileIdentity& identity) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(folder, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    common::FileIdentity other;
    if (entry.type == common::EntryType::Regular &&
        common::IdentityOf(common::JoinHost(folder, entry.name), other).ok() && other == identity)
      return entry.name;
  }
  return "";
}

// What a call does with a file, told by where it lies in the private host: `lies` gives the
// name it lies under in a folder ("" when it is not there). "" when it lies in none of the
// upload directory, the virus directory, the file area and the problem folders.
std::string VerdictWhere(const PrivateHost& host, const Telling& telling, bool moveUploads,
                         const std::function<std::string(const std::string& folder)>& lies) {
  if (!lies(host.Folder("GT/UPLOAD")).empty())
    return moveUploads ? "leaves it in the upload directory" : "leaves it in the upload directory (MoveUploads is off)";
  if (!lies(host.Folder("VIRUS")).empty())
    return "moves it into the virus directory " + telling.Tell(host.Folder("VIRUS"));
  if (const std::string found = lies(host.Folder("FILES")); !found.empty())
    return "moves it into the file area " + telling.Tell(host.Folder("FILES")) + " as " + found;
  for (std::string_view sub : kProblemDirectories) {
    const std::string folder = host.Folder("FILES") + std::string(sub) + "/";
    if (!lies(folder).empty()) return "moves it into " + telling.Tell(folder);
  }
  return "";
}

}  // namespace

std::string WhereACallPutsIt(const PrivateHost& host, const Telling& telling, bool moveUploads,
                             std::string_view repackType, const std::string& name, const common::FileIdentity& copy) {
  std::string verdict = VerdictWhere(host, telling, moveUploads, [&](const std::string& folder) {
    return NameWithIdentity(folder, copy);
  });
  if (verdict.empty()) {
    verdict = VerdictWhere(host, telling, moveUploads, [&](const std::string& folder) {
      if (folder != host.Folder("GT/UPLOAD")) return NameIgnoringCase(folder, name);
      return common::FileExists(common::JoinHost(folder, name)) ? name : std::string();
    });
  }
  if (!verdict.empty()) return verdict;
  const std::string repacked = name.substr(0, name.find('.')) + "." + std::string(repackType);
  const std::string found = NameIgnoringCase(host.Folder("FILES"), repacked);
  return found.empty() ? "erases it"
                       : "repacks it into the file area " + telling.Tell(host.Folder("FILES")) + " as " + found;
}

}  // namespace quarvel
