/*
 * Compares the folders of a setup with those that must stay out of reach and answers with the line
 * the run stops with, or "" when nothing stands against it. CheckUploadDirectory looks at where
 * uploads come from, CheckUploadTargets at where they go, and both leave the comparison to
 * ForbiddenFolder. The texts are made full and mapped to host paths first, so the directories in
 * the state must be set before either is called. Nothing is changed on disk.
 */
#include "quarvel/state/safe_folders.h"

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

}  // namespace

std::string CheckGtpath(std::string_view gtpath) {
  if (!gtpath.empty() || common::DriveMapsTheSystemRoot()) return "";
  return std::string(kGtpathNotSet);
}

std::string CheckUploadDirectory(const RunState& state, std::string_view source) {
  // A relative text is completed first: with the start directory /srv/gt, "UPLOAD\" means the
  // folder below it. The message still quotes the setting as it was written.
  const std::string text = FullPathText(state, state.UploadDirectory.str());
  const std::string start = std::string(source) + " names the upload directory " + state.UploadDirectory.str();
  if (std::string why = ForbiddenFolder(state, common::ToHostPath(text)); !why.empty())
    return start + ", which is " + why + std::string(kNothingTouched);
  // Catches a folder that is not the host directory itself but holds its files, such as a copy of
  // it, where the walk would take them for uploads.
  for (std::string_view hostFile : {std::string_view("GT.CNF"), common::kUserFileName}) {
    if (common::FileExists(common::EnsureTrailingSeparator(text) + std::string(hostFile)))
      return start + ", which holds " + std::string(hostFile) + ", a file of the host" + std::string(kNothingTouched);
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
