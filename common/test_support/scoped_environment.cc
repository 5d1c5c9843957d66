/*
 * Saves a piece of process-wide state in the constructor, changes it, and puts it back in the
 * destructor, so nested scopes unwind in reverse order.
 */
#include "common/test_support/scoped_environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace common::test_support {

ScopedEnvironment::ScopedEnvironment(std::string_view name, std::string_view value) : name_(name) {
  // Copied before the change, since setenv may invalidate the pointer from getenv. old_ stays
  // empty only for an unset variable, so one set to "" comes back as "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  setenv(name_.c_str(), std::string(value).c_str(), 1);
}

ScopedEnvironment::ScopedEnvironment(std::string_view name) : name_(name) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  unsetenv(name_.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& directory) {
  std::error_code ec;
  old_ = std::filesystem::current_path(ec).string();
  if (ec || chdir(directory.c_str()) != 0) {
    std::fprintf(stderr, "ScopedCurrentDirectory: cannot change into %s\n", directory.c_str());
    std::abort();
  }
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  // Reports without aborting, unlike the constructor.
  if (chdir(old_.c_str()) != 0) std::fprintf(stderr, "ScopedCurrentDirectory: cannot return to %s\n", old_.c_str());
}

}  // namespace common::test_support
