// A seam in the file operations: the few that a caller does through a Disk instead of
// disk.h's functions, so that a test can make one of them fail for one path, whoever runs
// it (root opens every file whatever its mode bits). One real implementation, RealDisk,
// does what disk.h does; a test's fake (common/test_support/fake_disk.h) fails what it is
// set to fail. Code that is handed a Disk does these operations through it, and all others
// as before.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/disk.h"

namespace common {

class Disk {
 public:
  virtual ~Disk() = default;

  /// file.Open(path, mode) (File::Open): Missing or Failed, the file closed, when it cannot
  /// be opened.
  virtual FileResult OpenFile(File& file, std::string_view path, File::Mode mode) = 0;
  /// ReadWholeFile(path, bytes): Missing or Failed when the file cannot be read.
  virtual FileResult ReadWholeFile(std::string_view path, std::string& bytes) = 0;
  /// WriteFileAtomically(path, bytes): Failed, the old file as it was, when the new content
  /// cannot be written.
  virtual FileResult WriteFileAtomically(std::string_view path, std::string_view bytes) = 0;
};

/// The disk itself: disk.h's functions.
class RealDisk : public Disk {
 public:
  FileResult OpenFile(File& file, std::string_view path, File::Mode mode) override;
  FileResult ReadWholeFile(std::string_view path, std::string& bytes) override;
  FileResult WriteFileAtomically(std::string_view path, std::string_view bytes) override;
};

}  // namespace common
