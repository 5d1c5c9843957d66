#include "quarvel/tools/check_host.h"

#include <string>

#include "common/platform/system_info.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/safe_folders.h"
#include "quarvel/tools/check_description_lists.h"
#include "quarvel/tools/check_folders.h"
#include "quarvel/tools/check_user_files.h"

namespace quarvel {

namespace {

// The checks that need the host directory, each said to be skipped for `why`.
void SkipHostChecks(CheckLines& check, const std::string& why) {
  for (const char* what : {"GT.CNF", "upload directory", "caller file", "user file (USER.CTL)"})
    check.Skipped(what, why);
}

// The upload directory GT.CNF names: accepted as a run accepts it, a folder a run writes
// into, and then its description lists.
void CheckUploadDirectoryOfHost(const RunState& state, CheckLines& check) {
  const std::string source = "the TP= line of " + state.HostDirectory.str() + "GT.CNF";
  std::string refused = CheckUploadDirectory(state, source);
  if (refused.empty()) refused = CheckUploadDirectoryApart(state, source);
  if (!refused.empty()) {
    check.Problem("upload directory", refused,
                  "make the TP= line of GT.CNF name the folder where the host puts the uploads, and nothing else");
    check.Skipped("description lists", "the upload directory is refused");
    return;
  }
  if (CheckFolder(state, check, "upload directory", state.UploadDirectory.str(), "or correct the TP= line of GT.CNF") ==
      FolderState::Unusable) {
    check.Skipped("description lists", "the upload directory cannot be used");
    return;
  }
  CheckDescriptionLists(state, check);
}

}  // namespace

void CheckHost(RunState& state, CheckLines& check) {
  const std::string gtpath = common::GetEnvironment("GTPATH");
  if (std::string refused = CheckGtpath(gtpath); !refused.empty()) {
    check.Problem("GTPATH", refused, "set GTPATH to the host directory, the folder of GT.CNF");
    SkipHostChecks(check, "GTPATH names no host directory");
    return;
  }
  std::string message;
  if (!SetHostDirectory(state, gtpath, message)) {
    check.Problem("GTPATH", message, "shorten it");
    SkipHostChecks(check, "GTPATH names no host directory");
    return;
  }
  // A host directory the run cannot write in still holds GT.CNF and the user files.
  if (CheckFolder(state, check, "host directory (GTPATH)", state.HostDirectory.str(),
                  "or set GTPATH to the folder of GT.CNF") == FolderState::Unusable) {
    SkipHostChecks(check, "the host directory " + state.HostDirectory.str() + " cannot be used");
    return;
  }
  const HostConfigurationRead host = ReadHostConfiguration(state);
  if (host.status != HostConfigurationRead::Status::Read) {
    check.Problem("GT.CNF", host.message, "its first TP= line must name the upload directory");
    check.Skipped("upload directory", "GT.CNF names none");
  } else {
    check.Ok("GT.CNF", "the TP= line names " + state.UploadDirectory.str());
    CheckUploadDirectoryOfHost(state, check);
  }
  CheckUserFiles(state, check);
}

}  // namespace quarvel
