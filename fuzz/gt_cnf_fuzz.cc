// GT.CNF of the host: any bytes give either an upload directory (the first "TP=" line in any
// case, upper-cased, at most 127 characters) or the stop for a file without one.
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/state/host_paths.h"

QUARVEL_FUZZ_TARGET(gt_cnf) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string host = fuzz::FreshScratchDirectory() + "/GT/";
  fuzz::WriteFile(host + "GT.CNF", bytes);

  quarvel::RunState state;
  state.config.FirstRun = false;
  state.HostDirectory = host;
  quarvel::HostConfigurationRead read = quarvel::ReadHostConfiguration(state);

  bool hasTpLine = false;
  for (const std::string& line : common::SplitDosLines(bytes)) {
    hasTpLine = hasTpLine || common::UpperCase(line.substr(0, 3)) == "TP=";
  }
  FUZZ_CHECK(read.status != quarvel::HostConfigurationRead::Status::CannotOpen);
  FUZZ_CHECK((read.status == quarvel::HostConfigurationRead::Status::Read) == hasTpLine);
  if (read.status == quarvel::HostConfigurationRead::Status::Read) {
    const std::string directory = state.UploadDirectory.str();
    FUZZ_CHECK(!directory.empty());
    FUZZ_CHECK(directory.size() <= 127);
    FUZZ_CHECK(common::UpperCase(directory) == directory);
    FUZZ_CHECK(state.config.HostDirectorySetting.str() == host);
  } else {
    FUZZ_CHECK(!read.message.empty());
  }
  return 0;
}
