// The second scanner: the clamd that ClamdSocket names also scans every file of every
// upload, documentation included, beside the signature table. A finding is a virus like a
// table hit. A clamd that cannot answer never lets an upload pass unchecked and never
// punishes its caller: the upload stays where it is with its entry, held for a later call
// (state/left_behind.h).
//
// For one upload:
//  1. AskClamd hands its files to clamd in the upload's order, a few at a time on one
//     connection, before the table scan of any of them, so that an upload clamd cannot
//     check is held before any line about it reaches the caller's log, unless the table,
//     asked quietly, finds a virus in it: a finding of the table beats a scanner that
//     cannot answer (OutweighClamdFailure), and the upload is handled as infected at once;
//  2. the table scan goes over the files as ever, and after each file ReportClamdFinding
//     (scan.h) reports what clamd found in it, so the lines of a file read table first,
//     then clamd.
// The first time clamd answers in a run, a line names it: "clamd      " + its VERSION text
// + " at " + ClamdSocket (activity log only). Once it has not answered within the time
// limit (ProgramTimeLimit), it is asked no more in that run: every later upload is held at
// once, so that a clamd that hangs costs one time limit, not one per upload.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/platform/clamd.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// What a run keeps of clamd (RunState::Clamd): made on the first upload it is asked about.
struct ClamdRun {
  std::unique_ptr<common::ClamdSession> session;
  bool announced = false;  ///< the line naming clamd is logged
  std::string gaveUp;      ///< why clamd is asked no more in this run ("" while it is)
  std::string holdReason;  ///< the current upload could not be checked by clamd: why ("" when it could)
};

/// What clamd said about one upload's files.
struct ClamdVerdicts {
  /// False: clamd could not check the upload (and found nothing in it); `reason` says why.
  bool checked = true;
  std::string reason;
  /// For each file handed in: clamd's name of what it found, "" when it found nothing (or
  /// was not asked: ClamdSocket empty, an empty file, one that cannot be opened, which the
  /// table scan reports).
  std::vector<std::string> found;
};

/// Asks clamd about the files at the host paths `hostPaths` (in that order; `shownNames`
/// names them in the reason), each opened here for reading and handed over as that
/// descriptor, and keeps in RunState::Clamd whether the current upload must be held
/// (ClamdHoldReason). Nothing is asked when ClamdSocket is empty. A failure for one file
/// after clamd found something in another leaves the upload checked: it is infected
/// either way (the failure is logged, activity log only).
ClamdVerdicts AskClamd(RunState& state, const std::vector<std::string>& hostPaths,
                       const std::vector<std::string>& shownNames);

/// Why the current upload must stay where it is, unchecked by clamd ("" when it need not):
/// the reason of the last AskClamd.
std::string ClamdHoldReason(const RunState& state);

/// The table found a virus in the upload that clamd could not check (`verdicts`, of the
/// last AskClamd): it is infected whatever clamd would say, so it is checked now and not
/// held. The failure is logged as when clamd found something in another file (activity log
/// only); `verdicts` becomes checked and ClamdHoldReason empty.
void OutweighClamdFailure(RunState& state, ClamdVerdicts& verdicts);

}  // namespace quarvel
