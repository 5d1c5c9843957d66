#include "quarvel/upload/upload_paths.h"

#include "common/platform/dos_path.h"
#include "common/text/text.h"

namespace quarvel {

std::string ShownName(std::string_view name) { return common::SafeText(name); }

std::string HostDirectoryOf(RunState& state, std::string_view directoryText) {
  if (directoryText != state.MappedDirectoryText || state.MappedDirectoryHost.empty()) {
    state.MappedDirectoryHost = common::ToHostPath(directoryText);
    state.MappedDirectoryText = directoryText;
  }
  return state.MappedDirectoryHost;
}

namespace {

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
