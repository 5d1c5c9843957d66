// Test support: a Console that draws nothing and records every call, so tests can check
// what a procedure showed. It keeps a model of the current screen row (characters and
// colours of each cell) to check progress drawing and highlighted cells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/console.h"

namespace common::test_support {

class FakeConsole : public Console {
 public:
  /// One call of WriteInRow.
  struct RowWrite {
    int column = 1;
    std::string text;
    ConsoleColour colour = ConsoleColour::Normal;
  };

  /// A console that reports `terminal` from IsTerminal() and `width` from Width(). Every
  /// call is recorded whatever `terminal` says (the fake does not drop progress drawing).
  explicit FakeConsole(bool terminal = true, int width = 80);

  bool IsTerminal() const override { return terminal_; }
  int Width() const override { return width_; }
  void ClearScreen() override;
  void WriteLine(std::string_view text) override;
  void Write(std::string_view text) override;
  void WriteInRow(int column, std::string_view text, ConsoleColour colour) override;
  void HighlightCells(int column, int count, ConsoleColour colour) override;
  void ClearRow() override;
  void HideCursor() override;
  void ShowCursor() override;
  void NoticeOnTerminal(std::string_view text) override;
  void Bell() override;
  /// Recorded as "program:<text>", and written as Write writes it (the text as it came).
  void WriteProgramText(std::string_view text) override;

  /// Lines ended by WriteLine (or by a "\n" inside written text), as written (a CR stays in).
  const std::vector<std::string>& lines() const { return lines_; }
  /// Text written since the last line end (Write without WriteLine).
  const std::string& pending() const { return pending_; }
  /// All output as one text: lines joined with "\n", plus a "\n" after each, plus pending().
  std::string Output() const;
  /// True when some finished line equals `line` exactly.
  bool HasLine(std::string_view line) const;
  /// True when some finished line or the pending text contains `part`.
  bool OutputContains(std::string_view part) const;

  /// Every WriteInRow call in order.
  const std::vector<RowWrite>& rowWrites() const { return rowWrites_; }
  /// Every NoticeOnTerminal text in order.
  const std::vector<std::string>& notices() const { return notices_; }
  /// Every call in order, one short text each ("line:<text>", "write:<text>", "row:<col>:N|H:<text>",
  /// "cells:<col>:<count>:N|H", "clearrow", "clear", "hide", "show", "notice:<text>", "bell",
  /// "program:<text>").
  const std::vector<std::string>& events() const { return events_; }

  /// The model of the current row: `Width()` characters (blank where nothing was written).
  const std::string& rowText() const { return rowText_; }
  /// The number of cells of the current row now in the highlight colour.
  int HighlightedCellCount() const;
  /// The colour of cell `column` (1-based) of the current row.
  ConsoleColour CellColour(int column) const;

  int clearScreenCount() const { return clearScreenCount_; }
  int clearRowCount() const { return clearRowCount_; }
  int bellCount() const { return bellCount_; }
  /// True while the cursor is hidden (HideCursor without a later ShowCursor).
  bool cursorHidden() const { return cursorHidden_; }

  /// Forgets everything recorded (the settings stay).
  void Reset();

 private:
  void NewRow();
  // Adds written text to the lines and the pending text.
  void Append(std::string_view text);
  bool terminal_;
  int width_;
  std::vector<std::string> lines_;
  std::string pending_;
  std::vector<RowWrite> rowWrites_;
  std::vector<std::string> notices_;
  std::vector<std::string> events_;
  std::string rowText_;
  std::vector<ConsoleColour> rowColours_;
  int clearScreenCount_ = 0;
  int clearRowCount_ = 0;
  int bellCount_ = 0;
  bool cursorHidden_ = false;
};

}  // namespace common::test_support
