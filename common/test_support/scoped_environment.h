// Test support: an environment variable set (or unset) for one scope, and the current
// directory changed for one scope; both restored at the end of the scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common::test_support {

class ScopedEnvironment {
 public:
  /// Sets `name` to `value` until the end of the scope.
  ScopedEnvironment(std::string_view name, std::string_view value);
  /// Unsets `name` until the end of the scope.
  explicit ScopedEnvironment(std::string_view name);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedCurrentDirectory {
 public:
  /// Changes into `directory` (a host path) until the end of the scope; aborts the test
  /// binary when it cannot.
  explicit ScopedCurrentDirectory(const std::string& directory);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string old_;
};

}  // namespace common::test_support
