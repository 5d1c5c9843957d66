// The second scanner: where this machine's clamd listens, and how a run talks to it. The
// setting ClamdSocket names clamd's local socket (empty: no clamd is asked); the time limit
// of every wait for it is ProgramTimeLimit, the one of the archivers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/clamd.h"
#include "quarvel/state/configuration.h"

namespace quarvel {

/// Where Debian's clamav-daemon listens by default.
inline constexpr std::string_view kDebianClamdSocket = "/run/clamav/clamd.ctl";
/// Debian's clamd configuration file.
inline constexpr std::string_view kClamdConfigurationFile = "/etc/clamav/clamd.conf";

/// The options of the clamd the configuration names: ClamdSocket, under ProgramTimeLimit.
common::ClamdOptions ClamdOptionsOf(const Configuration& config);

/// The value of the LocalSocket line of a clamd.conf text ("" when it has none; the last
/// one counts, as for clamd; "#" begins a comment line).
std::string LocalSocketOf(std::string_view clamdConf);

/// The sockets where a clamd may listen, each once: the LocalSocket of the clamd.conf at
/// the host path `clamdConfPath` when it can be read, then Debian's default.
std::vector<std::string> ClamdSocketCandidates(std::string_view clamdConfPath = kClamdConfigurationFile);

/// What looking for a clamd found.
struct ClamdLookout {
  std::string socket;   ///< the first socket that answered PING with PONG ("" when none)
  std::string version;  ///< its VERSION text
  /// Each socket tried that did not answer, with why: "/run/clamav/clamd.ctl: connect
  /// /run/clamav/clamd.ctl: No such file or directory".
  std::vector<std::string> silent;
};

/// Asks each candidate for PING, each wait up to `limit`, until one answers PONG.
ClamdLookout LookForClamd(const std::vector<std::string>& candidates,
                          std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace quarvel
