// The console of the system. Texts are bytes of code page 437; a terminal console converts
// them to the locale's character set and uses ANSI sequences; a redirected console writes
// plain lines only (no escape sequences, no progress drawing).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace common {

/// Colours of the text screen.
enum class ConsoleColour { Normal, Highlight };

class Console {
 public:
  virtual ~Console() = default;
  /// True when standard output is a terminal (decided once, at creation).
  virtual bool IsTerminal() const = 0;
  /// Width in columns (80 when unknown).
  virtual int Width() const = 0;
  /// Clears the window (nothing when redirected).
  virtual void ClearScreen() = 0;
  /// Writes `text` + a line end.
  virtual void WriteLine(std::string_view text) = 0;
  /// Writes `text` without a line end.
  virtual void Write(std::string_view text) = 0;
  /// Writes `text` into the current screen row from column `column` (1-based) in `colour`,
  /// the cursor staying where it is (nothing when redirected).
  virtual void WriteInRow(int column, std::string_view text, ConsoleColour colour) = 0;
  /// Recolours `count` cells of the current row from `column` (nothing when redirected).
  virtual void HighlightCells(int column, int count, ConsoleColour colour) = 0;
  /// Blanks the current row in the normal colour and puts the cursor at its start (when
  /// redirected, only ends a line that text was written into without a line end).
  virtual void ClearRow() = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  /// A notice straight onto the controlling terminal (used when output is redirected).
  virtual void NoticeOnTerminal(std::string_view text) = 0;
  /// Sounds the bell (nothing when redirected).
  virtual void Bell() = 0;
  /// Writes what another program wrote (an unpacker's messages: text in the locale's
  /// character set, not code page 437) in ProgramTextAsShown's safe form.
  virtual void WriteProgramText(std::string_view text) = 0;
};

/// `text` written by another program, in a form that cannot drive the screen: escape
/// sequences and other control characters are dropped. For a terminal the cursor moves
/// within a row (backspace, carriage return, tab, line feed) stay, so a progress count
/// shows as it counts; for redirected output the rows are what a terminal would end up
/// showing (a backspace or carriage return moves back over what the row holds, a tab
/// becomes blanks to the next multiple of 8), each without its trailing blanks, so no
/// progress count's backspaces reach a log. Bytes of other characters stay as they are.
std::string ProgramTextAsShown(std::string_view text, bool terminal);

/// The console of this process: terminal or redirected by isatty(1). Shows a hidden cursor
/// again on destruction and when a signal or exit() ends the program (signals.h).
std::unique_ptr<Console> MakeProcessConsole();

/// True when standard output is the null device.
bool StandardOutputIsNull();

}  // namespace common
