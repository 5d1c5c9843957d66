// Unpacks started before their upload's turn. While an upload is checked and put away, the
// next upload of the walk is unpacked already, when nothing the first one does can change
// what that unpack finds: in its own work directory, under the same time limit and write
// guard, its output and log lines held back until its turn, so that the console and the
// logs read as if it were unpacked then.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "common/platform/process.h"
#include "quarvel/state/run_state.h"
#include "quarvel/upload/taken_upload.h"
#include "quarvel/upload/work_directory.h"

namespace quarvel {

/// One unpack started early: the upload's path text, the upload taken for its check (it is
/// read under the name it was taken to, taken_upload.h), its work directory and the
/// unpacker. When it goes, the unpacker is killed if it still runs, then its work directory
/// removed with all it holds, then the upload given its own name back.
struct EarlyUnpack {
  std::string path;
  TakenUpload taken;
  WorkDirectory work;
  std::unique_ptr<common::BackgroundRun> run;
};

/// The unpacks started early in a walk, in walk order: the current upload's and the next
/// one's at most. Every one still here when the object goes is ended (see EarlyUnpack): at
/// the end of the walk, and on a stop in the middle of it alike.
class EarlyUnpacks {
 public:
  /// Work directories are made from `spare` when it keeps one.
  EarlyUnpacks(RunState& state, SpareWorkDirectory& spare) : state_(state), spare_(spare) {}
  EarlyUnpacks(const EarlyUnpacks&) = delete;
  EarlyUnpacks& operator=(const EarlyUnpacks&) = delete;

  /// Starts the unpack of the upload the walk hands on next (NextUpload), while the current
  /// one (UploadName) is checked and put away. Only when nothing the current upload does
  /// can change what it unpacks: not for an upload of the current one's base name (its new
  /// archive may be written under that name), and not for a name that is copied under a
  /// plain name to be unpacked (the copy's name is the same for every upload). The upload is
  /// taken for its check first. Nothing is started when anything is amiss (it cannot be
  /// taken, say): the upload is then taken and unpacked in its turn, as always.
  void StartNext();

  /// Ends the unpacks started for uploads before the one at the path text `path` (they went
  /// meanwhile), and hands over the one started for it, if any.
  std::optional<EarlyUnpack> TakeFor(const std::string& path);

  /// The unpacker `run` that was started early, in its upload's turn, `command` being the
  /// upload's unpack command and `workHost` its work directory: its output and log lines
  /// now. One that the guard stopped for low free space is done again, alone: the upload
  /// before it still had its files on the disk then, and another early unpack may have been
  /// writing beside it, so that one goes too (StartNext starts it again).
  common::RunResult Finish(common::BackgroundRun& run, const common::CommandLine& command,
                           const std::string& workHost);

  /// Ends every unpack started early (the walk is over).
  void DropAll() { unpacks_.clear(); }

 private:
  RunState& state_;
  SpareWorkDirectory& spare_;
  std::deque<EarlyUnpack> unpacks_;
};

}  // namespace quarvel
