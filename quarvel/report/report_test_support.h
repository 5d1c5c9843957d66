// Test support of the letters and the statistics: a run state over a temporary program
// directory and host directory, and a console that keeps what it was given.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/console.h"
#include "common/testing/scoped_temp_dir.h"
#include "quarvel/run/run_state.h"

namespace quarvel::testing {

/// A console that records its lines.
class RecordingConsole : public common::Console {
 public:
  bool IsTerminal() const override { return false; }
  int Width() const override { return 80; }
  void ClearScreen() override {}
  void WriteLine(std::string_view text) override { lines.emplace_back(text); }
  void Write(std::string_view text) override { lines.emplace_back(text); }
  void WriteInRow(int, std::string_view, common::ConsoleColour) override {}
  void HighlightCells(int, int, common::ConsoleColour) override {}
  void ClearRow() override {}
  void HideCursor() override {}
  void ShowCursor() override {}
  void NoticeOnTerminal(std::string_view) override {}
  void Bell() override {}

  std::vector<std::string> lines;
};

/// The bytes of a DOS text file of these lines (CR LF after each).
std::string Dos(const std::vector<std::string>& lines);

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
  /// The lines of the activity log with the time stamp cut off (the text after the time).
  std::vector<std::string> ActivityMessages() const;

  common::testing::ScopedTempDir temp;
  RecordingConsole console;
  RunState state;
};

}  // namespace quarvel::testing
