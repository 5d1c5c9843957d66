/*
 * Unpacks the next upload in the background while the current one is still handled. StartNext
 * queues a running unpack with the upload it took and its work directory, TakeFor moves that entry
 * out to the caller, and Finish waits for its run. TakeFor has to come before Finish, which may
 * clear everything still queued.
 */
#include "quarvel/upload/early_unpack.h"

#include <algorithm>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

void EarlyUnpacks::StartNext() {
  const std::string path = state_.NextUpload;
  auto queued = [&](const EarlyUnpack& early) { return early.path == path; };
  if (path.empty() || std::any_of(unpacks_.begin(), unpacks_.end(), queued)) return;
  const std::string name = common::FileNamePart(path);
  const int slot = UnpackSlotOf(state_, ArchiveExtensionOf(name));
  auto baseOf = [](std::string_view upload) { return common::UpperCase(upload.substr(0, upload.find('.'))); };
  // The base name ends at the first dot and ignores case, so "game.zip" and "GAME.ARJ" both give
  // "GAME" and nothing is started.
  if (slot < 0 || NeedsAlias(name) || baseOf(name) == baseOf(state_.UploadName)) return;
  const std::string sourceDirectory =
      common::EnsureTrailingSeparator(HostDirectoryOf(state_, common::DirectoryPart(path)));
  if (!common::FileExists(common::JoinHost(sourceDirectory, name))) return;

  std::string why;
  TakenUpload taken = TakenUpload::Take(common::JoinHost(sourceDirectory, name), why);
  if (!why.empty()) return;
  WorkDirectory work(state_, name, &spare_);
  if (!work.MakeEmpty()) return;
  auto run = std::make_unique<common::BackgroundRun>();
  if (run->Start(UnpackCommand(state_, slot, sourceDirectory, common::FileNamePart(taken.path())),
                 ArchiverOptions(state_, work.host(), true))) {
    unpacks_.push_back({path, std::move(taken), std::move(work), std::move(run)});
  }
}

// Entries ahead of the match are destroyed, so a path that is not queued empties the queue: with A
// and B queued, asking for C ends both.
std::optional<EarlyUnpack> EarlyUnpacks::TakeFor(const std::string& path) {
  while (!unpacks_.empty() && unpacks_.front().path != path) unpacks_.pop_front();
  if (unpacks_.empty()) return std::nullopt;
  std::optional<EarlyUnpack> taken(std::move(unpacks_.front()));
  unpacks_.pop_front();
  return taken;
}

common::RunResult EarlyUnpacks::Finish(common::BackgroundRun& run, const common::CommandLine& command,
                                       const std::string& workHost) {
  common::RunResult unpack = run.Wait();
  if (!unpack.spaceLow) {
    run.PutOut();
    return unpack;
  }
  run.Drop();
  DropAll();
  // Clears what the stopped unpack had already written, so the repeat starts from an empty folder.
  common::EmptyFolder(workHost);
  return common::RunDirect(command, ArchiverOptions(state_, workHost, true));
}

}  // namespace quarvel
