// GTUSER.BBS and the caller-name parse: any first line gives some name (a piece of the line
// after its first two characters), the run's caller identity stays within its limits, and
// a record that stores the name is the caller's exactly when the name fits its 30 bytes.
#include "common/hostuser/user_file.h"
#include "common/text/dos_lines.h"
#include "common/test_support/fake_console.h"
#include "common/text/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/flow.h"

QUARVEL_FUZZ_TARGET(caller_file) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string host = fuzz::FreshScratchDirectory() + "/GT/";
  fuzz::WriteFile(host + "GTUSER.BBS", bytes);

  std::string line;
  FUZZ_CHECK(common::ReadCallerFileLine(host + "GTUSER.BBS", line).ok());
  FUZZ_CHECK(line.size() <= common::kMaxLine);
  const std::string name = common::ParseCallerLine(line);
  const std::string afterSkip = line.size() > 2 ? line.substr(2) : "";
  FUZZ_CHECK(afterSkip.compare(0, name.size(), name) == 0);

  common::UserRecord record;
  const std::string stored = name.substr(0, 30);
  for (std::size_t i = 0; i < stored.size(); ++i) record.bytes[1 + i] = static_cast<unsigned char>(stored[i]);
  const bool storable = !name.empty() && name.size() <= 30 && name.find('\0') == std::string::npos;
  FUZZ_CHECK(common::MatchesCaller(record, name) == storable);

  // The run's own reading of the caller file.
  common::test_support::FakeConsole console(false);
  quarvel::RunState state;
  state.console = &console;
  state.HostDirectory = host;
  state.CallerLogFile = host + "quarvel.TMP";
  FUZZ_CHECK(!quarvel::ReadLastCaller(state));  // the file is there
  FUZZ_CHECK(state.CallerFullName.str() == common::Cut(name, 35));
  const std::string full = state.CallerFullName.str();
  FUZZ_CHECK(full.compare(0, state.CallerFirstName.size(), state.CallerFirstName.str()) == 0);
  FUZZ_CHECK(state.CallerFirstName.str().find(' ') == std::string::npos);
  return 0;
}
