/*
 * Turns one search of a directory into a fixed list of uploads and hands them on, one by one to a
 * handler or as lines to a list file. UploadCandidates, WalkUploads and WriteUploadList all draw
 * on Candidates, so they share one rule for what counts as an upload and in which order it comes.
 * The facts of the current upload reach the handler through the run state, which is filled before
 * each call.
 */
#include "quarvel/upload/walk.h"

#include <algorithm>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/picture.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

// The candidates of one search of `directory` (ending with a separator), in name order.
// Names that cannot travel through path texts are logged once per run and left out.
std::vector<common::DirEntry> Candidates(RunState& state, const std::string& directory) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(directory, "*.*", entries);
  std::vector<common::DirEntry> candidates;
  for (common::DirEntry& entry : entries) {
    // Tested before the name check, so a hidden entry or a description list with an unsafe name is
    // dropped without a log line.
    if (!IsUploadCandidate(entry.attributes, entry.name)) continue;
    if (common::IsUnsafeName(entry.name)) {
      auto& skipped = state.SkippedNames;
      if (std::find(skipped.begin(), skipped.end(), entry.name) == skipped.end()) {
        skipped.push_back(entry.name);
        LogActivity(state, std::string(kSkippedPrefix) + ShownName(entry.name));
      }
      continue;
    }
    candidates.push_back(std::move(entry));
  }
  return candidates;
}

std::string WalkDirectory(const RunState& state, std::string_view directory) {
  // Callers append bare names to this text, so it has to end with a separator.
  return common::EnsureTrailingSeparator(FullPathText(state, directory));
}

}  // namespace

std::vector<common::DirEntry> UploadCandidates(RunState& state, std::string_view directory) {
  return Candidates(state, WalkDirectory(state, directory));
}

bool IsUploadCandidate(uint8_t attributes, std::string_view name) {
  constexpr uint8_t kNotUploads = common::kHidden | common::kSystem | common::kVolume | common::kDirectory;
  if ((attributes & kNotUploads) != 0) return false;
  return !common::UpperCase(name).starts_with("FILES.");
}

std::string SizeTextOfKb(int32_t kb) {
  // The picture is eight characters wide and the cut at 7 drops its closing comma: 12345 gives
  // "12,345" once trimmed. The whole text is then at most 1 + 7 + 3 = 11 characters, within the
  // 12.
  std::string figure = common::Trim(common::Cut(common::FormatPicture(kb, "###,###,"), 7));
  return common::Cut(" " + figure + " Kb", 12);
}

Stop WalkUploads(RunState& state, std::string_view directory, const UploadHandler& handler) {
  const std::string dir = WalkDirectory(state, directory);
  const std::vector<common::DirEntry> candidates = Candidates(state, dir);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const common::DirEntry& entry = candidates[i];
    // The snapshot may be older than the directory: an upload handled meanwhile is gone,
    // which the handler sees (one taken already for its check is not gone).
    state.UploadTime = entry.dosTime;
    state.UploadBytes = entry.size;
    state.UploadSizeKb = static_cast<int32_t>(entry.size / 1024);
    state.UploadSizeText = SizeTextOfKb(state.UploadSizeKb);
    // Set before the call, so the handler can look one upload ahead.
    state.NextUpload = i + 1 < candidates.size() ? dir + candidates[i + 1].name : "";
    Stop stop = handler(state, dir + entry.name);
    if (stop) {
      state.NextUpload.clear();
      return stop;
    }
  }
  state.NextUpload.clear();
  return {};
}

bool WriteUploadList(RunState& state, std::string_view directory, common::TextFileWriter& list) {
  const std::string dir = WalkDirectory(state, directory);
  bool written = true;
  for (const common::DirEntry& entry : Candidates(state, dir)) {
    // The write stands left of && so that it is tried even after an earlier failure, while one
    // failure keeps the result false.
    written = list.WriteLine(dir + entry.name).ok() && written;
    written = list.WriteLine(common::Decimal(static_cast<int32_t>(entry.dosTime))).ok() && written;
  }
  return written;
}

}  // namespace quarvel
