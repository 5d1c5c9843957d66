#include "quarvel/upload/clamd_check.h"

#include <deque>
#include <utility>

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/clamd_socket.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

// Files handed to clamd before the first verdict is waited for: clamd scans them on as
// many of its threads, while their verdicts are still taken in the upload's order.
constexpr std::size_t kFilesInFlight = 4;

// A clamd failure for an upload that is infected either way: for the sysop, activity log only.
void LogFailureBesideFinding(RunState& state, const std::string& failure) {
  LogActivity(state, "clamd      (" + common::FileNamePart(state.CurrentUpload) + ") " + failure);
}

ClamdRun& RunOf(RunState& state) {
  if (state.Clamd == nullptr) {
    state.Clamd = {new ClamdRun(), [](ClamdRun* clamd) { delete clamd; }};
    state.Clamd->session = std::make_unique<common::ClamdSession>(ClamdOptionsOf(state.config));
  }
  return *state.Clamd;
}

// The progress row while clamd works: the number and name of the file it is handed.
void ShowAsking(RunState& state, std::size_t number, std::string_view name) {
  common::Console& console = *state.console;
  if (!console.IsTerminal()) return;
  const auto width = static_cast<std::size_t>(console.Width());
  const std::string row = "clamd    File No:" + common::RightAlign(common::Decimal(static_cast<long long>(number)), 6) +
                          " " + std::string(name);
  console.WriteInRow(1, common::Cut(common::PadRight(row, width), width), common::ConsoleColour::Normal);
  state.ProgressCells = -1;
}

}  // namespace

ClamdVerdicts AskClamd(RunState& state, const std::vector<std::string>& hostPaths,
                       const std::vector<std::string>& shownNames) {
  ClamdVerdicts verdicts;
  verdicts.found.assign(hostPaths.size(), "");
  if (state.Clamd != nullptr) state.Clamd->holdReason.clear();
  if (state.config.ClamdSocket.empty()) return verdicts;
  ClamdRun& clamd = RunOf(state);
  common::ClamdSession& session = *clamd.session;

  std::string failure;
  auto fail = [&](const std::string& reason, common::ClamdFailure kind) {
    if (failure.empty()) failure = reason;
    // A clamd that hangs is not waited for again in this run.
    if (kind == common::ClamdFailure::TimedOut && clamd.gaveUp.empty()) clamd.gaveUp = reason;
  };
  if (!clamd.gaveUp.empty()) {
    failure = "clamd did not answer earlier in this run (" + clamd.gaveUp + ")";
  } else if (!clamd.announced) {
    std::string version;
    const common::ClamdStatus status = session.Version(version);
    if (status.ok()) {
      LogActivity(state, "clamd      " + version + " at " + state.config.ClamdSocket.str());
      clamd.announced = true;
    } else {
      fail("clamd at " + state.config.ClamdSocket.str() + " cannot be asked: " + status.reason, status.failure);
    }
  }

  bool anyFound = false;
  std::deque<std::pair<std::size_t, common::ClamdSession::Ticket>> inFlight;
  auto collectFirst = [&] {
    const auto [index, ticket] = inFlight.front();
    inFlight.pop_front();
    const common::ClamdVerdict verdict = session.Collect(ticket);
    if (verdict.kind == common::ClamdVerdict::Kind::Found) {
      verdicts.found[index] = verdict.signature;
      anyFound = true;
    } else if (verdict.kind == common::ClamdVerdict::Kind::Failed) {
      fail("clamd could not check " + ShownName(shownNames[index]) + ": " + verdict.reason, verdict.failure);
    }
  };
  // After a failure the other files are still asked (a finding in one makes the upload
  // infected whatever the rest), unless clamd has stopped answering.
  const bool ask = failure.empty();
  for (std::size_t i = 0; ask && i < hostPaths.size() && clamd.gaveUp.empty(); ++i) {
    common::File file;
    uint64_t size = 0;
    // One that cannot be opened is not scanned by the table either, and fails the upload.
    if (!file.Open(hostPaths[i], common::File::Mode::Read).ok() || !common::FileSize(hostPaths[i], size).ok() ||
        size == 0) {
      continue;
    }
    ShowAsking(state, i + 1, shownNames[i]);
    inFlight.emplace_back(i, session.Submit(file));
    file.Close();
    if (inFlight.size() >= kFilesInFlight) collectFirst();
  }
  while (!inFlight.empty() && clamd.gaveUp.empty()) collectFirst();
  session.Close();  // one connection per upload; files still in flight after a failure are dropped

  if (!failure.empty()) {
    if (anyFound) {
      LogFailureBesideFinding(state, failure);
    } else {
      verdicts.checked = false;
      verdicts.reason = failure;
      clamd.holdReason = failure;
    }
  }
  return verdicts;
}

std::string ClamdHoldReason(const RunState& state) {
  return state.Clamd != nullptr ? state.Clamd->holdReason : std::string();
}

void OutweighClamdFailure(RunState& state, ClamdVerdicts& verdicts) {
  LogFailureBesideFinding(state, verdicts.reason);
  verdicts.checked = true;
  verdicts.reason.clear();
  if (state.Clamd != nullptr) state.Clamd->holdReason.clear();
}

}  // namespace quarvel
