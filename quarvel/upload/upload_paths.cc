/*
 * Translates between the texts, host paths and shown names that the upload code handles. Directory
 * mappings and watched folders are kept in the run state, so repeated questions about one folder
 * share earlier work.
 */
#include "quarvel/upload/upload_paths.h"

#include "common/platform/dos_path.h"
#include "common/text/text.h"

namespace quarvel {

std::string ShownName(std::string_view name) { return common::SafeText(name); }

std::string AsOwnName(const RunState& state, std::string text) {
  // Messages name host paths with one "/" at their start, also those that begin with "//".
  auto shown = [](const std::string& path) { return path.starts_with("//") ? path.substr(1) : path; };
  // An empty path would match at every position of the text, so it has to be turned away before
  // the search.
  if (state.UploadHostPath.empty() || state.UploadHostPath == state.UploadOwnHostPath) return text;
  for (const std::string& taken : {shown(state.UploadHostPath), state.UploadHostPath}) {
    for (std::size_t at = text.find(taken); at != std::string::npos; at = text.find(taken, at + 1)) {
      text.replace(at, taken.size(), shown(state.UploadOwnHostPath));
    }
  }
  return text;
}

// One mapping is held: asking for A, B and then A maps three times. An empty host path counts as
// not mapped yet, so even an empty text is mapped on its first call.
std::string HostDirectoryOf(RunState& state, std::string_view directoryText) {
  if (directoryText != state.MappedDirectoryText || state.MappedDirectoryHost.empty()) {
    state.MappedDirectoryHost = common::ToHostPath(directoryText);
    state.MappedDirectoryText = directoryText;
  }
  return state.MappedDirectoryHost;
}

namespace {

// Made on first use and then shared by both lookups below.
common::WatchedFolders& FoldersOf(RunState& state) {
  if (state.WatchedFolders == nullptr) state.WatchedFolders = std::make_unique<common::WatchedFolders>();
  return *state.WatchedFolders;
}

}  // namespace

std::string HostPathInUploadDirectory(RunState& state, std::string_view uploadHost, std::string_view name,
                                      bool& exists) {
  return FoldersOf(state).LookUp(uploadHost, name, exists);
}

std::string NameInFolder(RunState& state, std::string_view directory, std::string_view name) {
  return FoldersOf(state).NameIn(directory, name);
}

}  // namespace quarvel
