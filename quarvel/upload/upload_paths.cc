#include "quarvel/upload/upload_paths.h"

#include "common/platform/dos_path.h"

namespace quarvel {

std::string ShownName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return shown;
}

std::string HostDirectoryOf(RunState& state, std::string_view directoryText) {
  if (directoryText != state.MappedDirectoryText || state.MappedDirectoryHost.empty()) {
    state.MappedDirectoryHost = common::ToHostPath(directoryText);
    state.MappedDirectoryText = directoryText;
  }
  return state.MappedDirectoryHost;
}

std::string HostPathInUploadDirectory(RunState& state, std::string_view uploadHost, std::string_view name,
                                      bool& exists) {
  if (state.UploadFolder == nullptr) state.UploadFolder = std::make_unique<common::WatchedFolder>();
  return state.UploadFolder->LookUp(uploadHost, name, exists);
}

}  // namespace quarvel
