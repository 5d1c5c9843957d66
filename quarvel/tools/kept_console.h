// The console of the private call of "quarvel --test" (hand_check.h): it draws nothing and
// keeps the lines the walk shows, to be shown, told as the installation's, only when the
// check cannot be made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/console.h"

namespace quarvel {

/// A console that is no terminal, 80 columns wide, that keeps every line written to it: a
/// line is ended by WriteLine, by a line feed of program text, or by ClearRow after text
/// written without one. Screen drawing (rows, cells, cursor, notices, bell) is dropped.
class KeptConsole : public common::Console {
 public:
  bool IsTerminal() const override { return false; }
  int Width() const override { return 80; }
  void ClearScreen() override {}
  void WriteLine(std::string_view text) override;
  void Write(std::string_view text) override { pending_ += text; }
  void WriteInRow(int, std::string_view, common::ConsoleColour) override {}
  void HighlightCells(int, int, common::ConsoleColour) override {}
  void ClearRow() override;
  void HideCursor() override {}
  void ShowCursor() override {}
  void NoticeOnTerminal(std::string_view) override {}
  void Bell() override {}
  /// Program text as shown on a console that is no terminal (ProgramTextAsShown).
  void WriteProgramText(std::string_view text) override;

  /// The lines kept, the text still pending ended as a line of its own.
  std::vector<std::string> Lines();

 private:
  std::vector<std::string> lines_;
  std::string pending_;
};

}  // namespace quarvel
