/*
 * Runs the configured repack command over one file with a spare beside it, then decides by that
 * file's presence whether the caller gets the spare's path or the spare goes back.
 */
#include "quarvel/upload/processing_command.h"

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/kept_copies.h"

namespace quarvel {

bool RepackTemplateIsEmpty(const RunState& state) { return common::Trim(state.config.RepackCommand.str()).empty(); }

std::string RunProcessingCommand(RunState& state, const std::string& where, const std::string& fileName,
                                 const std::string& workHost) {
  if (RepackTemplateIsEmpty(state)) return "";
  const std::string own = common::JoinHost(where, fileName);
  const std::string kept = common::JoinHost(where, KeptName(fileName));
  // A false result does not stop the command: it still runs, with nothing to fall back on.
  const bool keeping = SetUploadAside(own, kept);
  common::CommandLine name;
  AppendDirectory(name, common::EnsureTrailingSeparator(where));
  name.push_back({fileName, true});
  name.push_back({" ", false});
  common::CommandLine command = ExpandRepackTemplate(state.config.RepackCommand.str(), name, {{" ", false}});
  command.push_back({" >nul", false});
  common::RunInterpreted(command, ArchiverOptions(state, workHost, false));
  if (!keeping) return "";
  // Presence is the only test, so a command that fails but leaves the file also yields the kept
  // path.
  if (common::FileExists(own)) return kept;
  PutKeptBack(own, kept);
  return "";
}

}  // namespace quarvel
