// The platform's own (see descriptor.h).
//
// The write guard of a run: what a child may add under its working directory (bytes and
// entries) and the free space it must leave on that file system (RunOptions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/process.h"

namespace common {

/// The reason WriteGuard::Reason gives for the free space.
inline constexpr std::string_view kSpaceLowReason = "disk space low";

class WriteGuard {
 public:
  /// The guard of `options`: what lies under the working directory now is what the child
  /// found there (looked at only when a limit of bytes or entries is set).
  explicit WriteGuard(const RunOptions& options);

  /// True when the options set any limit: only then is there anything to look at.
  bool Active() const { return active_; }
  /// The guard's verdict now: "" while within bounds, else the log line's reason ("more
  /// than 512 Kb", "more than 40 files", kSpaceLowReason).
  std::string Reason() const;

 private:
  // What lies under a directory: the lstat sizes of every entry below it and their number.
  struct Usage {
    uint64_t bytes = 0;
    uint64_t entries = 0;
  };
  static Usage UsageUnder(const std::string& directory);

  const RunOptions& options_;
  bool active_;
  std::string directory_;  // the working directory, "." for the current one
  Usage before_;
};

}  // namespace common
