// Test support: a Disk that works on the real files as RealDisk does, except for the
// operations it is set to fail for a path: they fail as the system fails them (the errno
// given, EACCES unless told), for any user, root too, and leave the file as it was. It keeps
// a list of what it was asked to do.
#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk_interface.h"

namespace common::test_support {

class FakeDisk : public Disk {
 public:
  /// Makes reading the file at the host path `path` fail with `error`: opening it in
  /// File::Mode::Read or ReadWrite, and ReadWholeFile. A path is known by its place on the
  /// disk, whatever way it is written ("//" or a link on the way).
  void FailReading(std::string_view path, int error = EACCES);
  /// Makes writing the file at the host path `path` fail with `error`: opening it in
  /// File::Mode::ReadWrite, CreateTruncate or Append, and WriteFileAtomically.
  void FailWriting(std::string_view path, int error = EACCES);

  /// What was asked, in order: "open <path>", "read <path>", "write <path>", each path as
  /// the caller gave it.
  const std::vector<std::string>& calls() const { return calls_; }

  FileResult OpenFile(File& file, std::string_view path, File::Mode mode) override;
  FileResult ReadWholeFile(std::string_view path, std::string& bytes) override;
  FileResult WriteFileAtomically(std::string_view path, std::string_view bytes) override;

 private:
  // The place on the disk of the path text `path`: its host path, links resolved, "."
  // and ".." and doubled slashes taken away.
  static std::string Place(std::string_view path);
  // The errno set for the place of `path` in `failures`, 0 when none.
  static int ErrorFor(const std::map<std::string, int>& failures, std::string_view path);

  RealDisk real_;
  std::map<std::string, int> readFailures_, writeFailures_;  // errno by place
  std::vector<std::string> calls_;
};

}  // namespace common::test_support
