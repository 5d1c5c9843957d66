// Test support for the signature load and the scan of a run: a run state whose program
// directory, logs and console belong to the test (signature files and tables are built with
// quarvel/signatures/signature_test_support.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/run_state.h"

namespace quarvel::test_support {

/// A RunState for one test: program directory "<temp>/PROG/" with base name "QUARVEL", the
/// three logs there, a FakeConsole, the work root "<temp>/S.zup" (made).
class ScanState {
 public:
  explicit ScanState(bool terminal = true, int width = 80);
  ScanState(const ScanState&) = delete;
  ScanState& operator=(const ScanState&) = delete;

  common::test_support::ScopedTempDir temp;
  common::test_support::FakeConsole console;
  RunState state;

  /// temp.path() + "/PROG/".
  std::string ProgramDir() const { return temp.path() + "/PROG/"; }
  /// The messages of the activity log, without the date and time in front.
  std::vector<std::string> ActivityMessages() const;
  /// True when some activity-log message equals `message`.
  bool Logged(std::string_view message) const;
  /// Messages that begin with `prefix`.
  std::vector<std::string> LoggedWith(std::string_view prefix) const;
};

}  // namespace quarvel::test_support
