/*
 * Builds a folder tree under a fresh temporary root and removes it on destruction.
 */
#include "quarvel/tools/private_host.h"

#include "common/platform/disk.h"

namespace quarvel {

PrivateHost::PrivateHost() : root_(common::MakeTemporaryFolder("quarvel-hand-check-")) {
  if (root_.empty()) return;
  // GT must precede GT/UPLOAD, which is made inside it.
  for (const char* folder : {"/GT", "/GT/UPLOAD", "/FILES", "/VIRUS", "/PROG"}) {
    if (!common::MakeDirectory(root_ + folder).ok()) ok_ = false;
  }
}

PrivateHost::~PrivateHost() {
  if (root_.empty()) return;
  common::EmptyFolder(root_);
  common::RemoveDirectory(root_);
}

}  // namespace quarvel
