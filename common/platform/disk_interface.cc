/*
 * Hands each call on to disk.h and keeps no state.
 */
#include "common/platform/disk_interface.h"

namespace common {

FileResult RealDisk::OpenFile(File& file, std::string_view path, File::Mode mode) { return file.Open(path, mode); }

FileResult RealDisk::ReadWholeFile(std::string_view path, std::string& bytes) {
  // Without common:: the name would find this member and recurse.
  return common::ReadWholeFile(path, bytes);
}

FileResult RealDisk::WriteFileAtomically(std::string_view path, std::string_view bytes) {
  return common::WriteFileAtomically(path, bytes);
}

}  // namespace common
