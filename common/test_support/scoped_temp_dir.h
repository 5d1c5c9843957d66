// Test support: a temporary directory removed with everything in it at the end of scope.
#pragma once

#include <string>
#include <string_view>

namespace common::test_support {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  /// The directory's absolute path, without a trailing "/".
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

/// Writes `bytes` to the file (creating directories on the way).
void WriteFileBytes(const std::string& path, std::string_view bytes);
/// The bytes of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

}  // namespace common::test_support
