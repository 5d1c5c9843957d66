/*
 * Asks the configured clamd socket for an answer and turns the result into one check line; an
 * empty setting ends the check before clamd is contacted.
 */
#include "quarvel/tools/check_clamd.h"

#include <algorithm>
#include <chrono>

#include "common/platform/clamd.h"
#include "quarvel/state/clamd_socket.h"

namespace quarvel {

namespace {

// A check asks clamd for no longer than this, whatever ProgramTimeLimit says.
constexpr std::chrono::seconds kClamdCheckLimit{15};

}  // namespace

void CheckClamd(const RunState& state, CheckLines& check) {
  const std::string& socket = state.config.ClamdSocket.str();
  if (socket.empty()) {
    check.Ok("clamd", "not used (ClamdSocket is empty)");
    return;
  }
  // The shorter limit wins, compared in milliseconds: 60 seconds gives 15000, 5 seconds gives
  // 5000.
  const auto limit = std::min<std::chrono::milliseconds>(ClamdOptionsOf(state.config).timeLimit, kClamdCheckLimit);
  // A configured limit of zero or below would win the minimum above, so the full 15 seconds take
  // its place here.
  const ClamdLookout lookout = LookForClamd({socket}, limit.count() > 0 ? limit : kClamdCheckLimit);
  if (lookout.socket.empty()) {
    check.Problem("clamd",
                  (lookout.silent.empty() ? socket + " does not answer" : lookout.silent.front()) +
                      ": every upload would be held unchecked",
                  "start clamd (Debian: systemctl start clamav-daemon), or empty ClamdSocket");
    return;
  }
  check.Ok("clamd", socket + " answers: " + common::ShownClamdText(lookout.version));
}

}  // namespace quarvel
