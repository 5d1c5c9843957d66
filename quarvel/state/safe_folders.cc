#include "quarvel/state/safe_folders.h"

#include <vector>

#include "common/hostuser/user_file.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {

namespace {

constexpr std::string_view kNothingTouched = "; the run stops and touches nothing";

// Which of the folders that no upload may come from or go to the host path `host` is (the
// system root, the host directory, the program directory); "" when it is none of them or
// does not exist.
std::string ForbiddenFolder(const RunState& state, const std::string& host) {
  // SameEntry compares what the paths lead to, so a link or a path through ".." is caught as well.
  if (common::SameEntry(host, "/")) return "the system root";
  if (common::SameEntry(host, state.HostDirectory.str())) return "the host directory " + state.HostDirectory.str();
  if (common::SameEntry(host, state.ProgramDirectory.str()))
    return "the program directory " + state.ProgramDirectory.str();
  return "";
}

// The host path `path` less its last component ("/" for a component of the root).
std::string ParentText(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool HoldsAtAnyDepth(std::string_view folder, std::string_view inner) {
  std::string path = common::ToHostPath(inner);
  if (path.empty()) return false;
  while (path != "/" && !common::FileExists(path)) path = ParentText(path);
  // Each step up is the system's "..": a link or a ".." part of a text cannot hide a folder.
  // A path of a few thousand steps is no folder tree; the loop ends at the root long before.
  for (int depth = 0; depth < 1024; ++depth) {
    if (common::SameEntry(path, folder)) return true;
    const std::string parent = path + "/..";
    if (common::SameEntry(parent, path)) return false;  // the root is its own parent
    path = parent;
  }
  return false;
}

std::string CheckGtpath(std::string_view gtpath) {
  if (!gtpath.empty() || common::DriveMapsTheSystemRoot()) return "";
  return std::string(kGtpathNotSet);
}

std::string CheckUploadDirectory(const RunState& state, std::string_view source) {
  const std::string text = FullPathText(state, state.UploadDirectory.str());
  const std::string start = std::string(source) + " names the upload directory " + state.UploadDirectory.str();
  if (std::string why = ForbiddenFolder(state, common::ToHostPath(text)); !why.empty())
    return start + ", which is " + why + std::string(kNothingTouched);
  const struct {
    std::string_view name;
    const std::string& folder;
  } inside[] = {{"the host directory ", state.HostDirectory.str()},
                {"the program directory ", state.ProgramDirectory.str()}};
  for (const auto& [name, folder] : inside) {
    if (HoldsAtAnyDepth(text, folder))
      return start + ", which holds " + std::string(name) + folder + std::string(kNothingTouched);
  }
  for (std::string_view hostFile : {std::string_view("GT.CNF"), common::kUserFileName}) {
    if (common::FileExists(common::EnsureTrailingSeparator(text) + std::string(hostFile)))
      return start + ", which holds " + std::string(hostFile) + ", a file of the host" + std::string(kNothingTouched);
  }
  return "";
}

std::string CheckUploadDirectoryApart(const RunState& state, std::string_view source) {
  const std::string upload = FullPathText(state, state.UploadDirectory.str());
  const std::string start = std::string(source) + " names the upload directory " + state.UploadDirectory.str();
  const std::string& destination = state.config.DestinationDirectory.str();
  const std::string& virus = state.config.VirusDirectory.str();
  struct Folder {
    std::string what;  // "the file area (DestinationDirectory) /srv/files/"
    std::string text;
    bool mayBeHeld;    // the upload directory may not hold it either
  };
  std::vector<Folder> folders;
  // List mode checks a folder in place (the file area itself, or a problem folder, is what
  // it is for) and moves only infected uploads: then only the virus folder is refused.
  if (!destination.empty() && state.config.MoveUploads) {
    folders.push_back({"the file area (DestinationDirectory) " + destination, destination, true});
    for (std::string_view problem : kProblemDirectories) {
      const std::string sub = common::EnsureTrailingSeparator(destination) + std::string(problem);
      folders.push_back({"the problem folder " + sub, sub, false});
    }
  }
  if (!virus.empty()) folders.push_back({"the virus folder (VirusDirectory) " + virus, virus, true});
  for (const Folder& folder : folders) {
    if (common::SameEntry(upload, FullPathText(state, folder.text)))
      return start + ", which is " + folder.what + std::string(kNothingTouched);
  }
  for (const Folder& folder : folders) {
    if (folder.mayBeHeld && HoldsAtAnyDepth(upload, FullPathText(state, folder.text)))
      return start + ", which holds " + folder.what + std::string(kNothingTouched);
  }
  return "";
}

std::string CheckUploadTargets(const RunState& state, std::string_view configPath) {
  struct Target {
    std::string_view setting;
    std::string text;
    // True when uploads are also sorted into the problem subfolders of this target.
    bool problemFolders;
  };
  const Target targets[] = {
      {"DestinationDirectory", state.config.DestinationDirectory.str(), true},
      {"VirusDirectory", state.config.VirusDirectory.str(), false},
  };
  for (const Target& target : targets) {
    // An empty setting must not reach FullPathText, which would have no folder of the user's to
    // complete.
    if (target.text.empty()) continue;
    const std::string start = std::string(target.setting) + " in " + std::string(configPath) + " names ";
    const std::string folder = FullPathText(state, target.text);
    if (std::string why = ForbiddenFolder(state, common::ToHostPath(folder)); !why.empty())
      return start + target.text + ", which is " + why + std::string(kNothingTouched);
    if (!target.problemFolders) continue;
    // A harmless parent is not enough, since a problem folder below it may be a link: area/BADFI
    // leading to the host directory is refused although area is not. `sub` is built from the text
    // as set, so the message shows a path the user can recognise.
    for (std::string_view problem : kProblemDirectories) {
      const std::string sub = common::EnsureTrailingSeparator(target.text) + std::string(problem);
      if (std::string why = ForbiddenFolder(state, common::ToHostPath(FullPathText(state, sub))); !why.empty())
        return start + target.text + ", whose problem folder " + sub + " is " + why + std::string(kNothingTouched);
    }
  }
  return "";
}

}  // namespace quarvel
