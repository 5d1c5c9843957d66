// The console of the installation mode, with every line kept within the screen's width: a
// text longer than the width less one column is broken at blanks, the lines after the
// first indented two columns more than it (a word longer than a line is broken where the
// line ends), so that no screen of the editor wraps in the middle of a word, whatever the
// width of the terminal (80 columns on a BBS's console).
#pragma once

#include <string>
#include <string_view>

#include "common/platform/console.h"
#include "common/platform/terminal_input.h"

namespace quarvel::install {

class ScreenFit : public common::Console {
 public:
  explicit ScreenFit(common::Console& out) : out_(out) {}

  /// The columns a line may fill: the console's width less one (at least 20).
  std::size_t Room() const;
  /// The cursor stands at the start of a row: a line typed at the terminal has ended.
  void RowEnded() { column_ = 0; }

  bool IsTerminal() const override { return out_.IsTerminal(); }
  int Width() const override { return out_.Width(); }
  void ClearScreen() override;
  void WriteLine(std::string_view text) override;
  void Write(std::string_view text) override;
  void WriteInRow(int column, std::string_view text, common::ConsoleColour colour) override {
    out_.WriteInRow(column, text, colour);
  }
  void HighlightCells(int column, int count, common::ConsoleColour colour) override {
    out_.HighlightCells(column, count, colour);
  }
  void ClearRow() override;
  void HideCursor() override { out_.HideCursor(); }
  void ShowCursor() override { out_.ShowCursor(); }
  void NoticeOnTerminal(std::string_view text) override { out_.NoticeOnTerminal(text); }
  void Bell() override { out_.Bell(); }
  void WriteProgramText(std::string_view text) override {
    out_.WriteProgramText(text);
    column_ = 0;  // the program's text ends its rows with line ends of its own
  }

 private:
  // Writes `text` from the current column on, broken into lines; the last one is ended
  // when `endLine`.
  void Put(std::string_view text, bool endLine);

  common::Console& out_;
  std::size_t column_ = 0;  // where the cursor stands in the current row, as far as written here
};

/// The keyboard of the installation mode: `in`'s keys and lines; a line read at a terminal
/// tells `screen` that its row has ended (the terminal echoed the line end).
class ScreenFitInput : public common::TerminalInput {
 public:
  ScreenFitInput(common::TerminalInput& in, ScreenFit& screen) : in_(in), screen_(screen) {}
  bool IsTerminal() const override { return in_.IsTerminal(); }
  common::Key ReadKey() override { return in_.ReadKey(); }
  common::LineRead ReadLine(std::string& line) override;
  bool IdleLimitReached() const override { return in_.IdleLimitReached(); }

 private:
  common::TerminalInput& in_;
  ScreenFit& screen_;
};

}  // namespace quarvel::install
