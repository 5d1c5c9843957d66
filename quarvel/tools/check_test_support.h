// Test support for the checks of "quarvel --check": the lines of a check as the sysop
// reads them, beside the temporary folders and files of common's test support (a test of
// a check says `using namespace quarvel::test_support;`).
#pragma once

#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel::test_support {

using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

/// Lines that are kept and shown nowhere.
inline CheckLines QuietLines() {
  return CheckLines([](const CheckLine&) {});
}

/// The lines of `check` as shown (CheckLineText).
inline std::vector<std::string> TextsOf(const CheckLines& check) {
  std::vector<std::string> texts;
  for (const CheckLine& line : check.Lines()) texts.push_back(CheckLineText(line));
  return texts;
}

}  // namespace quarvel::test_support
