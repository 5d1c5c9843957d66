// The upload queue: which entries of the upload directory count as uploads, the facts of
// the upload being handled (time, size), and the walks that hand them on one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/dir_search.h"

#include "common/platform/text_file.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// The list file of list mode, in ProgramDirectory.
inline constexpr std::string_view kUploadListName = "CheckLIS.t";
/// The start of the line that names an upload the walk leaves alone (activity log only).
inline constexpr std::string_view kSkippedPrefix = "skipped     ";

/// True when a directory entry counts as an upload: not hidden, system, volume label or
/// directory, and its upper-cased name does not begin with "FILES." (the description
/// lists). "FILES" without a "." is an upload.
bool IsUploadCandidate(uint8_t attributes, std::string_view name);

/// " " + the Kb figure ("###,###," picture, first 7 characters, trimmed) + " Kb", cut to
/// 12 characters: 0 gives " 0 Kb", 12345 gives " 12,345 Kb", 1,000,000 gives " ***,*** Kb".
std::string SizeTextOfKb(int32_t kb);

/// The entries of `directory` (a separator added when missing) that a walk hands on, in
/// name order: the candidates, without the names that cannot travel through path texts
/// (logged once per run as "skipped     " + their ShownName).
std::vector<common::DirEntry> UploadCandidates(RunState& state, std::string_view directory);

/// The handler of a walk: ProcessArchiveUpload or ProcessPlainUpload.
using UploadHandler = std::function<Stop(RunState&, const std::string& path)>;

/// Searches `directory` (a separator added when missing) for every entry and, for each
/// candidate, in name order, sets UploadTime, UploadSizeKb, UploadSizeText and UploadBytes
/// (the handler leaves one that is gone meanwhile alone), sets NextUpload to directory + the name of the candidate after it ("" for
/// the last), and calls `handler` with directory + name. A name that holds "\", ":" or
/// a control character is left where it is and logged once per run as "skipped     " +
/// its ShownName. A missing directory gives no uploads. A stop of the handler ends the
/// walk and is returned.
Stop WalkUploads(RunState& state, std::string_view directory, const UploadHandler& handler);

/// Writes the two lines of the list file (the full path, then the packed date and time as
/// a signed decimal number) for every candidate of `directory`, as WalkUploads finds them.
/// False when a line could not be written.
bool WriteUploadList(RunState& state, std::string_view directory, common::TextFileWriter& list);

}  // namespace quarvel
