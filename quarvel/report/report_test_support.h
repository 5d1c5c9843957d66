// Test support of the letters and the statistics: a run state over a temporary program
// directory and host directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/run_state.h"

namespace quarvel::test_support {

/// The bytes of a DOS text file of these lines (CR LF after each).
std::string Dos(const std::vector<std::string>& lines);

/// The 176 bytes of a USER.CTL record: `name` at offset 1 ended by a 0 byte (a name
/// of 31 or more characters fills the field without one), the four
/// figures at 142..149 little-endian, every other byte `fill`.
std::string UserRecordBytes(std::string_view name, int16_t uploadKb, int16_t uploadCount, int16_t downloadKb,
                            int16_t downloadCount, char fill = '\x5A');

/// A run of caller JOHN SMITH for sysop MARY JONES: the program directory <temp>/PROG/
/// holds the logs (QUARVEL.LOG, .TMP, .sop), templates and letters; the host directory is
/// <temp>/GT/.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest();

  /// A file of the program directory.
  std::string Prog(std::string_view name) const { return state.ProgramDirectory + std::string(name); }
  /// A file of the host directory.
  std::string Host(std::string_view name) const { return state.HostDirectory + std::string(name); }
  /// Writes a file with these bytes.
  void Write(const std::string& path, std::string_view bytes) const;
  /// The bytes of a file ("" when missing).
  std::string Read(const std::string& path) const;
  bool Exists(const std::string& path) const;
  /// The names in the program directory, sorted.
  std::vector<std::string> ProgramDirectoryNames() const;
  /// The messages of a log file: its lines with the date and time in front cut off.
  std::vector<std::string> LogMessages(const std::string& path) const;
  std::vector<std::string> ActivityMessages() const { return LogMessages(state.ActivityLogFile); }

  common::test_support::ScopedTempDir temp;
  common::test_support::FakeConsole console{/*terminal=*/false};
  RunState state;
};

}  // namespace quarvel::test_support
