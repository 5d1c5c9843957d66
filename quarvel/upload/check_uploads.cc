#include "quarvel/upload/check_uploads.h"

#include <charconv>
#include <string>
#include <vector>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/state/activity_log.h"
#include "quarvel/state/left_behind.h"
#include "quarvel/upload/moves.h"
#include "quarvel/upload/pipeline.h"
#include "quarvel/upload/put_away.h"
#include "quarvel/upload/taken_upload.h"
#include "quarvel/upload/upload_paths.h"
#include "quarvel/upload/walk.h"

namespace quarvel {

namespace {

// The list file is the run's own: its path lines are read whole, however long.
constexpr std::size_t kListLineLimit = 4096;

int32_t ParseTime(std::string_view line) {
  const std::string text = common::Trim(line);
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Stop CheckThroughList(RunState& state, Pipeline& pipeline) {
  const std::string listPath = state.ProgramDirectory.str() + std::string(kUploadListName);
  {
    common::TextFileWriter writer;
    if (!writer.Open(listPath, common::TextFileWriter::Mode::CreateTruncate).ok()) return {};
    WriteUploadList(state, state.UploadDirectory.str(), writer);
    writer.Close();
  }
  struct Listed {
    std::string path, time;
  };
  std::vector<Listed> listed;
  common::TextFileReader reader;
  if (reader.Open(listPath, kListLineLimit).ok()) {
    while (!reader.Eof()) {
      std::string path = reader.ReadLine();
      std::string time = reader.ReadLine();
      if (reader.Error() != 0) break;
      if (!path.empty()) listed.push_back({std::move(path), std::move(time)});
    }
    reader.Close();
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string& path = listed[i].path;
    // An upload that an earlier one's handling removed is gone: the pipeline leaves it.
    state.UploadTime = static_cast<uint32_t>(ParseTime(listed[i].time));
    state.UploadBytes.reset();  // the list carries no size
    state.NextUpload = i + 1 < listed.size() ? listed[i + 1].path : "";
    if (Stop stop = pipeline.ProcessArchiveUpload(path)) {
      state.NextUpload.clear();
      return stop;
    }
  }
  state.NextUpload.clear();
  pipeline.EndEarlyUnpacks();
  common::RemoveFile(listPath);
  return {};
}

}  // namespace

void LoadPdList(RunState& state) {
  state.PdList.clear();
  state.PdCount = 0;
  common::TextFileReader reader;
  if (!reader.Open(state.ProgramDirectory.str() + std::string(kPdListName)).ok()) {
    LogActivity(state, " no p/d test (" + state.ProgramDirectory.str() + std::string(kPdListName) + " missing)");
    state.config.PdTestEnabled = false;
    return;
  }
  do {
    state.PdList.emplace_back(common::UpperCase(common::Trim(reader.ReadLine())));
    ++state.PdCount;
  } while (!reader.Eof() && state.PdCount < kMaxPdEntries);
}

namespace {

// Every upload of `directory` through `pipeline`: in direct mode (MoveUploads) an archive
// walk and a remaining-files walk, in list mode through the list file.
Stop WalkWith(RunState& state, Pipeline& pipeline, const std::string& directory) {
  if (!state.config.MoveUploads) return CheckThroughList(state, pipeline);
  Stop stop = WalkUploads(state, directory,
                          [&](RunState&, const std::string& path) { return pipeline.ProcessArchiveUpload(path); });
  if (stop) return stop;
  pipeline.EndEarlyUnpacks();
  state.ExtensionRenameAllowed = false;
  return WalkUploads(state, directory,
                     [&](RunState&, const std::string& path) { return pipeline.ProcessPlainUpload(path); });
}

// What runs cut off in the middle left, cleared away before the walk: the temporary files of
// rewrites (the ledger's and the intent record's in the host directory, the lists' in the
// upload directory and the folders uploads go to) and the uploads kept as they came in the
// file area. Only the lists' temporaries go in the upload directory: every other hidden file
// there may be an upload held under a name of its own.
void ClearWhatRunsLeft(RunState& state, const std::string& uploadDirectory) {
  common::RemoveStaleTemporaries(state.HostDirectory.str(),
                                 {std::string(kLeftBehindFileName), std::string(kPutAwayFileName)});
  std::vector<std::string> lists;
  for (const auto& list : state.config.DescriptionLists) lists.push_back(list.str());
  lists.push_back(state.config.TempListName.str());
  common::RemoveStaleTemporaries(FullPathText(state, uploadDirectory), lists);
  RemoveStaleTemporariesOfTargets(state);
  RestoreKeptUploads(state);
}

Stop CheckUploadDirectory(RunState& state) {
  const std::string directory = state.UploadDirectory.str();
  // The ledger first, before anything that takes time: from the moment it is on the disk a
  // run cut off bills no later caller for this call's uploads. It holds the uploads earlier
  // calls left, and this call's own.
  LoadLeftBehind(state, HostDirectoryOf(state, FullPathText(state, directory)));
  // What a run cut off in the middle of putting an upload away began, it finishes first;
  // then the uploads it had taken for their check get their own names back, to be walked.
  FinishInterruptedPutAway(state);
  std::vector<std::string> known;
  for (const LeftBehindUpload& earlier : state.LeftBehind.earlier) known.push_back(earlier.name);
  RestoreTakenUploads(state, state.LeftBehind.uploadDirectoryHost, known);
  MarkCallInProgress(state, UploadCandidates(state, directory));
  ClearWhatRunsLeft(state, directory);
  LoadPdList(state);
  if (!common::DirectoryExists(FullPathText(state, directory))) {
    LogActivity(state, "not found  " + directory + " (the upload directory)");
  }
  {
    Pipeline pipeline(state);
    if (Stop stop = WalkWith(state, pipeline, directory)) return stop;
  }  // the pipeline's kept copies are on the disk now
  EndLeftBehindWalk(state);
  return {};
}

}  // namespace

Stop CheckUploads(RunState& state) {
  HoldLogsOpen(state);  // released before the letters, which read and delete two of them
  Stop stop = CheckUploadDirectory(state);
  ReleaseLogs(state);
  return stop;
}

}  // namespace quarvel
