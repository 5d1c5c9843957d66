/*
 * Works out where clamd may listen and asks each place in turn. The path from clamd.conf goes
 * ahead of the Debian default, and that order decides which clamd is used when both answer.
 */
#include "quarvel/state/clamd_socket.h"

#include <algorithm>

#include "common/platform/disk.h"
#include "common/text/text.h"

namespace quarvel {

common::ClamdOptions ClamdOptionsOf(const Configuration& config) {
  common::ClamdOptions options;
  options.socket = config.ClamdSocket.str();
  options.timeLimit = std::chrono::seconds(config.ProgramTimeLimit);
  return options;
}

std::string LocalSocketOf(std::string_view clamdConf) {
  std::string socket;
  while (!clamdConf.empty()) {
    const std::size_t end = clamdConf.find('\n');
    // Without a final newline, end is npos and substr takes the whole rest.
    std::string_view line = clamdConf.substr(0, end);
    clamdConf.remove_prefix(end == std::string_view::npos ? clamdConf.size() : end + 1);
    const std::string trimmed = common::Trim(line);
    constexpr std::string_view kKey = "LocalSocket";
    if (!trimmed.starts_with(kKey) || trimmed.size() == kKey.size()) continue;
    const char after = trimmed[kKey.size()];
    // "LocalSocketGroup clamav" passes the prefix test but has 'G' here, so it is skipped.
    if (after != ' ' && after != '\t') continue;
    // Overwriting without leaving the loop lets a later line win.
    socket = common::Trim(std::string_view(trimmed).substr(kKey.size()));
  }
  return socket;
}

std::vector<std::string> ClamdSocketCandidates(std::string_view clamdConfPath) {
  std::vector<std::string> candidates;
  auto add = [&](const std::string& socket) {
    if (socket.empty()) return;
    const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& c) {
      // Equal text settles it first; SameEntry then catches two spellings of one socket.
      return c == socket || common::SameEntry(c, socket);
    });
    if (!known) candidates.push_back(socket);
  };
  std::string conf;
  if (common::ReadWholeFile(clamdConfPath, conf).ok()) add(LocalSocketOf(conf));
  add(std::string(kDebianClamdSocket));
  return candidates;
}

ClamdLookout LookForClamd(const std::vector<std::string>& candidates, std::chrono::milliseconds limit) {
  ClamdLookout lookout;
  for (const std::string& socket : candidates) {
    common::ClamdOptions options;
    options.socket = socket;
    options.timeLimit = limit;
    common::ClamdStatus status = common::PingClamd(options);
    if (status.ok()) {
      // A candidate must answer VERSION as well as PING; failing either puts it in silent with the
      // reason, and the search goes on.
      common::ClamdSession session(options);
      status = session.Version(lookout.version);
    }
    if (status.ok()) {
      lookout.socket = socket;
      return lookout;
    }
    lookout.silent.push_back(socket + ": " + status.reason);
  }
  return lookout;
}

}  // namespace quarvel
