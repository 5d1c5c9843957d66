// Test support for the signature load and the scan: a run state whose program directory,
// logs and console belong to the test, and signature files built from record texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/fake_console.h"
#include "common/testing/scoped_temp_dir.h"
#include "quarvel/state/run_state.h"

namespace quarvel::testing {

/// A RunState for one test: program directory "<temp>/PROG/" with base name "QUARVEL", the
/// three logs there, a FakeConsole, the work root "<temp>/S.zup" (made).
class ScanState {
 public:
  explicit ScanState(bool terminal = true, int width = 80);
  ScanState(const ScanState&) = delete;
  ScanState& operator=(const ScanState&) = delete;

  common::testing::ScopedTempDir temp;
  common::testing::FakeConsole console;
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

/// A record text: the token count (two digits), the tokens, kind "B", the class and the name.
std::string RecordText(const std::vector<std::string>& tokens, char classLetter, std::string_view name);

/// The bytes of a signature file: free-text lines 1..5, a header titled `title` whose count
/// word is the number of records, the record lines, each CR LF. The header states
/// `checksum`, or when it is not given the sum that the file's lines give.
std::string SignatureFileBytes(const std::vector<std::string>& recordTexts, std::string_view title = "Test signatures",
                               std::optional<int64_t> checksum = std::nullopt);

/// The same with line 6 holding exactly `headerText` (scrambled), no checksum added.
std::string SignatureFileWithHeader(const std::vector<std::string>& recordTexts, std::string_view headerText);

}  // namespace quarvel::testing
