// The run-wide state: one value made at start-up and passed by reference to every step of
// the run; it cannot be copied. Each room writes only the values it owns (marked below)
// and reads the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/disk_interface.h"
#include "common/platform/process.h"
#include "common/platform/run_guard.h"
#include "common/platform/watched_folder.h"
#include "common/text/text.h"
#include "common/time/dates.h"
#include "quarvel/signatures/signature_record.h"
#include "quarvel/state/configuration.h"
#include "quarvel/state/left_behind.h"

namespace quarvel {

/// Outcome bits of FileOutcome and RunOutcome.
enum OutcomeBit : uint8_t { NoDocs = 0, NotPd = 1, UnpackFailed = 2, VirusFound = 3, UnwantedFile = 4, Passed = 5 };
inline constexpr uint8_t kPassedValue = 32;
/// True when `outcome` (a FileOutcome or RunOutcome value) has `bit` set.
inline bool HasOutcome(uint8_t outcome, OutcomeBit bit) { return (outcome & (1u << bit)) != 0; }

/// The fast signature scan built from the loaded table (upload/scan_blocks).
struct ScanEngineHolder;
struct HeldLogFiles;
struct ClamdRun;

struct RunState {
  // --- settings, then the values a run keeps (configuration record) ---
  Configuration config;
  int32_t RejectedKb = 0;          // upload: moves
  uint16_t RejectedCount = 0;      // upload: moves
  BoundedText<49> LetterParts;     // report
  bool VirusInFile = false;        // upload: scan
  bool PdListed = false;           // upload: scan
  BoundedText<132> StatusLine;     // flow
  bool ExtensionRenameAllowed = true;  // upload: walk, moves
  bool DocsFound = false;          // upload: scan
  bool UploadHandled = false;      // upload: pipeline, moves
  bool FirstLogLine = true;        // state: activity log
  uint8_t FileOutcome = 0;         // state: SetOutcome
  uint8_t RunOutcome = 0;          // state: SetOutcome
  // The bits of the uploads of earlier calls that this run checked again (LeftBehind):
  // they are not this caller's, so they stay out of RunOutcome, but they reach the exit
  // code (RunExitCode) and the sysop's letter.
  uint8_t EarlierOutcome = 0;      // state: SetOutcome
  // The current upload's part in those sets (state: BeginUploadOutcome, EndUploadChecks,
  // EndUploadOutcome): the sets as they were before its check began, and whether its checks
  // came to their end (FileOutcome is then their verdict). An upload that is held without
  // being rejected went nowhere, and counts in neither set.
  uint8_t RunOutcomeBeforeUpload = 0;
  uint8_t EarlierOutcomeBeforeUpload = 0;
  bool UploadChecksEnded = false;
  // Uploads of this call that passed their checks and were held all the same, so that
  // nothing of them went into the file area (state: EndUploadOutcome); the sysop's letter
  // tells of them.
  uint16_t HeldAfterChecks = 0;
  int32_t FilesChecked = 0;        // upload: scan
  bool SignaturesLoaded = false;   // upload: signatures
  BoundedText<12> UploadSizeText;  // upload: walk
  BoundedText<127> UploadDirectory;  // state: host paths

  // --- run control ---
  std::vector<std::string> Arguments;  // command-line parameters 1..n
  BoundedText<35> IdentTextA;
  BoundedText<35> IdentTextB;
  BoundedText<255> StartDirectory;   // path text of the current directory at start
  common::Console* console = nullptr;  // never null during a run
  // What the run opens, reads and writes the files of the uploads, the message control file
  // and the user file through: the disk itself; a test hands in a fake that fails one.
  std::unique_ptr<common::Disk> disk = std::make_unique<common::RealDisk>();
  common::CountrySetting country;

  // --- directories (path texts; all but WorkRootDirectory end with a separator) ---
  BoundedText<255> HostDirectory;
  std::string WorkRootDirectory;
  BoundedText<255> ProgramDirectory;
  BoundedText<8> ProgramBaseName;

  // --- activity log ---
  std::string ActivityLogFile, CallerLogFile, SysopLogFile;
  BoundedText<255> RunDateText;

  // --- caller identity (last caller) ---
  BoundedText<255> CallerFullName;
  BoundedText<255> CallerFirstName;
  BoundedText<255> LogTitle;

  // --- per upload (walk, pipeline) ---
  uint32_t UploadTime = 0;
  int32_t UploadSizeKb = 0;
  std::vector<BoundedText<80>> PdList;  // entries 1..PdCount as PdList[0..PdCount-1]
  int PdCount = 0;
  BoundedText<255> CurrentUpload;
  BoundedText<3> UploadExtension;
  int ArchiverSlot = -1;
  std::string WorkDirectory;

  // --- signature table (loaded once) ---
  std::vector<SignatureRecord> SignatureTable;
  uint16_t SignatureCount = 0;
  uint16_t StatedCount = 0;
  std::string NastiesText;
  std::string CommentFile;
  int32_t TestsDone = 0;
  // Further values of the scan engine and the pipeline go below, in their own sections.

  // --- signature file and scan (upload/signatures, upload/scan) ---
  int SignaturesLeftOut = 0;        // record lines the full table had no room for
  uint8_t BlockCount = 1;           // blocks of the file being scanned, for the progress bar
  BoundedText<255> ScannedFileName;  // the file being scanned as hit lines name it (its file-name part)
  int ProgressCells = -1;           // cells ShowProgress last highlighted in the current row (-1: none)

  // --- upload walk, pipeline and moves (upload/walk, upload/pipeline, upload/moves) ---
  std::string UploadName;        // the upload's name exactly as the directory search gave it
  std::string UploadPathText;    // the path text the walk handed on (CurrentUpload before its cut)
  std::string UploadHostPath;    // the host path where the upload lies: its private name while taken
  std::string UploadOwnHostPath;  // the host path of the upload under its own name
  // The upload as it was taken for its check (upload/taken_upload): nothing but that file,
  // unchanged, may be moved or deleted as it; not known() when it is not taken.
  common::FileIdentity UploadIdentity;
  std::optional<uint64_t> UploadBytes;  // its size as the walk found it (direct mode)
  std::vector<std::string> SkippedNames;  // names the walk left alone (logged once per run)
  LeftBehindLedger LeftBehind;            // uploads left behind, this run's and earlier ones (state/left_behind)
  common::ProgramsFound ProgramsFound;    // the unpackers and packers found on PATH so far
  // The unpackers asked what they are so far: host path, and the kind their answer gave
  // (upload/archiver_commands, an UnpackerKind).
  std::vector<std::pair<std::string, int>> UnpackerKinds;
  std::string MappedDirectoryText;        // the directory text HostDirectoryOf mapped last
  std::string MappedDirectoryHost;        // and its host path
  // The names the run looks up for every upload in the upload directory (the description
  // lists) and in the file area (the upload's name there), answered without reading the
  // folders again (upload/upload_paths).
  std::unique_ptr<common::WatchedFolders> WatchedFolders;
  std::vector<std::string> ListDirectoriesCleared;  // destinations whose stale list temporaries went
  bool LeftoverListRemoved = false;       // the upload directory's old TempListName is gone
  // Records of put-aways (upload/put_away) whose lists could not all be written: they stay in
  // the record file for the next run to finish.
  std::vector<std::string> UnfinishedPutAways;
  std::string NextUpload;  // path text of the upload the walk hands on after this one ("": none)
  // The locks of destination folders' lists this run holds (state/run_lock, ListsLock): one
  // a folder, by its identity, counted by the objects that hold it.
  struct HeldFolderLock {
    uint64_t device = 0, inode = 0;
    std::unique_ptr<common::FolderLock> lock;
    int users = 0;
  };
  std::vector<HeldFolderLock> ListLocks;

  // --- logs (state/activity_log) ---
  std::unique_ptr<HeldLogFiles> HeldLogs;  // the logs held open while the walk writes to them
  // The caller-log lines of the upload being checked, which wait until its fate is known
  // (KeepCallerLines), each with whether it went to the sysop log too.
  std::optional<std::vector<std::pair<std::string, bool>>> WaitingCallerLines;

  // --- scan engine (upload/scan_blocks) ---
  // Built from SignatureTable on the first scanned block. The state knows only the type's
  // name: the code that builds it hands in how it is deleted.
  std::unique_ptr<ScanEngineHolder, void (*)(ScanEngineHolder*)> ScanEngine{nullptr, nullptr};

  // --- second scanner (upload/clamd_check) ---
  // The run's clamd session and what it said; made when first asked, deleted as ScanEngine.
  std::unique_ptr<ClamdRun, void (*)(ClamdRun*)> Clamd{nullptr, nullptr};

  // One value for the whole run, passed by reference: never copied.
  RunState();
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  RunState(RunState&&) noexcept;
  RunState& operator=(RunState&&) noexcept;
};

/// Sets outcome bit `bit`: 5 makes both sets 32; any other n ORs 2^n into both and clears Passed.
/// While an earlier call's upload is handled (LeftBehind.currentIsEarlier) EarlierOutcome
/// takes the place of RunOutcome: that upload is not this call's.
void SetOutcome(RunState& state, uint8_t bit);

/// The end of an upload's checks: a FileOutcome of 0 becomes 32 (Passed), and so does the
/// run's set it counts in (RunOutcome, or EarlierOutcome for an earlier call's upload)
/// when that is 0. A set that holds problem bits keeps them.
void EndUploadChecks(RunState& state);

/// The start of an upload's check: the run's sets as they are now are kept, and the lines
/// for the caller log wait (KeepCallerLines) until EndUploadOutcome.
void BeginUploadOutcome(RunState& state);

/// The end of an upload's check. In direct mode an upload that this run held (IsHeldThisRun)
/// and did not reject (its checks did not end with a problem) went nowhere: its bits leave
/// the run's sets, which are put back as BeginUploadOutcome found them, so that it counts as
/// neither a pass nor a problem, and its caller-log lines (a "THANKS for" written before the
/// put-away failed) go to the sysop log instead; one of this call that passed its checks
/// counts in HeldAfterChecks. Any other upload's lines go to the caller log. List mode keeps
/// every upload's bits, as its letters and figures are none.
void EndUploadOutcome(RunState& state);

/// The exit code of a run that checked its uploads: RunOutcome, with the problem bits of
/// EarlierOutcome added (Passed then cleared), so that the batch file learns of a virus
/// whoever uploaded it. A pass of an earlier call's upload adds nothing: 32 tells of this
/// call's uploads only, and 0 that none of them was checked.
uint8_t RunExitCode(const RunState& state);

/// Appends a line to the logs by the routing rule of its first character (state/activity_log).
void LogActivity(RunState& state, std::string_view message);

}  // namespace quarvel
