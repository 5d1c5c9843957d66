// The content checks of an upload: the signature scan of every file, the search for
// documentation and for a public-domain phrase in it, and the unwanted extensions.
//
// The matching itself is pure and lives in quarvel/signatures/ (the reference matcher, the
// scan engine, the reading of blocks); here is what shows and logs a hit in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "common/text/dos_lines.h"
#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"
#include "quarvel/upload/nested_archives.h"

namespace quarvel {

/// Names that count as documentation, searched as one text.
inline constexpr std::string_view kReadmeNames = "README READ.ME README.!!! !READ.ME ";

// ---- names ----

/// The text after the last "." of `name`, at most three characters; "" without a ".".
std::string ShortExtension(std::string_view name);

/// True when the upper-cased extension occurs in DocumentExtensions, or the upper-cased
/// name in ReadmeNames (plain substring search; an empty extension always occurs).
bool IsDocument(const Configuration& config, std::string_view name, std::string_view extension);

/// True when an entry 1..pdCount of the phrase list occurs in `line` once it is
/// upper-cased and trimmed; an empty line holds none (an empty entry occurs in any other).
bool PdPhraseInLine(std::string_view line, const std::vector<BoundedText<80>>& pdList, int pdCount);

// ---- the checks of a run ----

/// Asked at the end of the checks of an upload that passed them, before its "THANKS for"
/// line: true when it held the upload (HoldUpload) because its put-away can be seen to fail
/// already (its name taken in the file area, the upload changed since it was taken...). So
/// no line ever thanks for an upload that is known to stay where it is.
using HoldBeforeThanks = std::function<bool()>;

/// The end of an upload's checks (EndUploadChecks), and for one that passed them the line
/// "THANKS for " + upload name + UploadSizeText, unless `holdBeforeThanks` holds it first:
/// then true, and no line.
bool EndChecks(RunState& state, const HoldBeforeThanks& holdBeforeThanks);

/// Examines every entry of the current directory (the unpacked upload named by
/// CurrentUpload): scans files, searches documents, checks extensions, and leaves problem
/// bits or Passed in FileOutcome and RunOutcome, and ends the checks by EndChecks with
/// `holdBeforeThanks`. With `nested`, the archives among the
/// files are unpacked first (NestedArchives::Unpack) and every file of theirs is scanned
/// after the upload's own; when one of their unpackers cannot be started, nothing else is
/// done, and nested->holdReason() says why. With ClamdSocket set, clamd is asked about
/// every regular file first, the inner archives' too (AskClamd): when it cannot check the
/// upload and the table finds nothing in it (TableFindsVirus), nothing else is done or
/// logged, and ClamdHoldReason says why; when the table finds something, the upload is
/// checked as ever. Stops only where LoadSignatures stops.
Stop ScanUploadContents(RunState& state, NestedArchives* nested = nullptr,
                        const HoldBeforeThanks& holdBeforeThanks = {});

/// Whether the signature table finds a record in any of the files at the host paths
/// `hostPaths`, asked quietly (no line, no progress, no bit), for an upload that clamd
/// could not check: the table's finding beats a scanner that cannot answer. Loads the
/// signature file first when needed, and stops where that load stops.
Stop TableFindsVirus(RunState& state, const std::vector<std::string>& hostPaths, bool& found);

/// Scans one file (a path text, relative to the current directory or full). Loads the
/// signature file first when needed, and stops where that load stops. Adds to
/// FilesChecked; may set VirusFound or UnpackFailed.
Stop ScanFile(RunState& state, std::string_view name);

/// ScanFile of the file at the host path `hostPath` (an upload taken under a name of its
/// own), named in every line as the path text `name` would be.
Stop ScanFileAs(RunState& state, const std::string& hostPath, std::string_view name);

/// Sets UnwantedFile and logs " NOT WANTED " when the extension of `name` (three
/// characters, blank padded) occurs in GraphicsExtensions (trimmed, upper-cased).
void CheckUnwanted(RunState& state, std::string_view name);

/// Tests `block` against every record of SignatureTable in table order, through the scan
/// engine (scan_blocks.h): hits, lines and progress as ScanBlockByRecords gives them.
void ScanBlock(RunState& state, std::string_view block);

/// The reference form of ScanBlock: MatchSignature for each record in turn.
void ScanBlockByRecords(RunState& state, std::string_view block);

/// Tests one record against `block`; on a hit shows and logs it and sets VirusInFile.
/// Counts the test in TestsDone and draws the progress bar. Returns whether it hit.
bool MatchSignature(RunState& state, const SignatureRecord& record, std::string_view block);

/// Shows and logs a hit of `record` in the file being scanned and sets VirusInFile.
void ReportSignatureHit(RunState& state, const SignatureRecord& record);

/// Shows and logs clamd's finding `signature` in the file `fileName` of the current upload
/// as a table hit is shown and logged, and sets VirusFound (clamd_check.h).
void ReportClamdFinding(RunState& state, std::string_view fileName, std::string_view signature);

/// Highlights the first ((done*100) div total) * width div 100 cells of the current row
/// when done < total; otherwise does nothing. Redraws only when that number changes.
void ShowProgress(RunState& state, int32_t done, int32_t total);

class PositionedSource;

/// The scan of one open byte source, named `shownName` (as handed in) and `fileName` (for
/// hit lines); `size` is the file's size for the progress display. Shared by ScanFile and
/// the scan of the entries of a work directory; a test may hand in any ByteSource. When
/// `positioned` gives the same bytes at any offset, a large file is scanned on several
/// threads, with the same results. Stops only where LoadSignatures stops.
Stop ScanSource(RunState& state, common::ByteSource& source, uint64_t size, std::string_view shownName,
                std::string_view fileName, const PositionedSource* positioned = nullptr);

}  // namespace quarvel
