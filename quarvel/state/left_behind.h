// Uploads left behind. An upload that a run cannot put where it belongs (its move failed,
// its repack failed, no destination is set, a scanner could not answer, a program could not
// be started) stays untouched in the upload directory with its description entry. Such an
// upload must never be lost, nor billed to, or named in the letter of, the caller of a
// later call, who did not upload it. So the host keeps a ledger of them:
//
//   HostDirectory + "HELD-UL.zup"
//
// beside the work root, because the uploads belong to the host directory (several nodes may
// share one host; one run at a time holds it). It is a text file written only whole, under
// a temporary name and flushed before it replaces the old one, so a crash leaves the old or
// the new ledger, never half of one. One line per upload, tab-separated (names never hold a
// tab: the walk takes no name with a control character):
//
//   ; comment lines begin with ";"
//   D <TAB> upload directory's host path            (the ledger is about this folder only)
//   H|C <TAB> size <TAB> DOS time <TAB> since <TAB> caller <TAB> name <TAB> reason
//
// H: held by a run, for `reason`. C: the upload of a call whose run was cut off (a kill, a
// power cut) before it was done; a run marks every upload of its call so when its walk
// starts. An entry stands for the file of that name, size and date-time only: a new upload
// under the name is another file, and its entry is dropped.
//
// How a run uses it:
//  1. LoadLeftBehind when the walk starts: the earlier entries (RunState::LeftBehind.earlier).
//  2. MarkCallInProgress with the walk's candidates: every upload of this call gets a C
//     entry (earlier entries stay as they are) and the ledger is written.
//  3. For each upload the walk hands on, BeginLeftBehindCheck tells whether it is an earlier
//     call's: an H entry, or a C entry of another caller. While it is handled
//     (LeftBehind.currentIsEarlier), its log lines reach the sysop log only, never the caller
//     log; its outcome bits stay out of RunOutcome; it is not counted in RejectedKb and
//     RejectedCount. So the letters name it to the sysop only.
//  4. HoldUpload when the current upload must stay where it is: remembered for the sysop
//     letter (LeftBehind.held, with the reason), the console and the activity log say so, and
//     the remaining-files walk leaves it alone (IsHeldThisRun).
//  5. EndLeftBehindWalk when the walk is done: the ledger is written with this run's H
//     entries only (an earlier upload that was handled now leaves it; one held again keeps
//     its caller and date). An empty ledger is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {
struct DirEntry;
}

namespace quarvel {

struct RunState;

/// The ledger's file name in HostDirectory.
inline constexpr std::string_view kLeftBehindFileName = "HELD-UL.zup";

/// One upload of the ledger.
struct LeftBehindUpload {
  enum class Kind : char { Held = 'H', CutOff = 'C' };
  Kind kind = Kind::Held;
  uint64_t size = 0;     ///< its size in bytes when the entry was made
  uint32_t dosTime = 0;  ///< its packed DOS date-time then
  std::string since;     ///< the date text of the run that made the entry
  std::string caller;    ///< CallerFullName of that run: who uploaded it
  std::string name;      ///< the name the directory search returned, byte for byte
  std::string reason;    ///< why it stays (Held); empty for CutOff
};

/// What a run keeps of the ledger (RunState::LeftBehind).
struct LeftBehindLedger {
  std::vector<LeftBehindUpload> earlier;  ///< the entries when the walk started
  std::vector<LeftBehindUpload> held;     ///< held by this run, in order: the sysop letter's list
  bool currentIsEarlier = false;          ///< the upload being handled is an earlier call's
  std::string uploadDirectoryHost;        ///< the folder the entries are about
};

/// HostDirectory + kLeftBehindFileName.
std::string LeftBehindPath(const RunState& state);

/// Reads the ledger into LeftBehind.earlier, for the upload directory at the host path
/// `uploadDirectoryHost` (a ledger about another folder gives no entries). A missing ledger
/// gives none; an unreadable one gives none and a line says so (activity log only). Lines
/// that cannot be read as entries are skipped. Empties `held`.
void LoadLeftBehind(RunState& state, std::string_view uploadDirectoryHost);

/// Gives every candidate in `candidates` (the walk's entries that it will hand on) that has
/// no earlier entry a C entry for CallerFullName, and writes the ledger. A ledger that
/// cannot be written leaves a line in the activity log; the walk goes on.
void MarkCallInProgress(RunState& state, const std::vector<common::DirEntry>& candidates);

/// For the upload being handled (UploadName, UploadHostPath, UploadTime): sets and returns
/// LeftBehind.currentIsEarlier. True when an earlier entry names this very file (name, size
/// and time equal) and is an H entry or a C entry of another caller than CallerFullName;
/// then a console line and a log line (sysop log only) say whose upload is checked again.
bool BeginLeftBehindCheck(RunState& state);

/// Ends the earlier-call handling of the current upload (LeftBehind.currentIsEarlier false).
void EndLeftBehindCheck(RunState& state);

/// Holds the current upload (UploadName): it stays untouched in the upload directory with
/// its entry, for `reason` (a short text: "re-packing error (0008)", "not moved to X: ...").
/// Writes the console line "left       " + name + " in the upload directory: " + reason and
/// logs "held       " + CurrentUpload + " (" + reason + ")" (activity log only). A second
/// hold of the same upload in the run only replaces the reason.
void HoldUpload(RunState& state, std::string_view reason);

/// True when the upload named `name` (byte for byte) was held by this run.
bool IsHeldThisRun(const RunState& state, std::string_view name);

/// Writes the ledger as the walk leaves it: this run's H entries (an earlier one keeps its
/// kind's caller and date, with the new reason), whose files are still there. Deletes it
/// when there are none. A failure leaves a line in the activity log.
void EndLeftBehindWalk(RunState& state);

/// The ledger file's text for `entries` about `uploadDirectoryHost` (CR LF lines).
std::string LeftBehindText(std::string_view uploadDirectoryHost, const std::vector<LeftBehindUpload>& entries);

/// The entries of a ledger text, and in `uploadDirectoryHost` the folder its D line names
/// ("" when it has none). Malformed lines are skipped.
std::vector<LeftBehindUpload> ParseLeftBehind(std::string_view text, std::string& uploadDirectoryHost);

}  // namespace quarvel
