// Keys and lines from standard input. A terminal is read key by key in raw mode, which
// stays on from one key to the next and is restored when a line is read, when the input
// object is destroyed, and when a signal or exit() ends the program (signals.h); lines are
// read in the terminal's own line editing, with Ctrl-C ending the line instead of the
// program.
// Any other input (a pipe, a file, a script) gives the same keys from its bytes, so that
// what a sysop types can also be fed to the program as text.
#pragma once

#include <memory>
#include <string>

namespace common {

enum class KeyKind {
  Character,   ///< a printable or other plain byte, in `ch`
  Enter,
  Escape,
  Backspace,
  Tab,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Interrupt,   ///< Ctrl-C (a terminal in raw mode delivers no signal for it)
  EndOfInput,  ///< nothing more can be read (end of a pipe, Ctrl-D, a read error, the idle limit)
};

struct Key {
  KeyKind kind = KeyKind::EndOfInput;
  char ch = 0;  ///< the byte, for Character
};

/// How a line read ended.
enum class LineRead {
  Line,         ///< a line was read
  Ended,        ///< the input ended before any character of a line
  Interrupted,  ///< Ctrl-C (byte 3) came before the line end; the line holds what came before
};

class TerminalInput {
 public:
  virtual ~TerminalInput() = default;
  /// True when the input is a terminal.
  virtual bool IsTerminal() const = 0;
  /// The next key. Escape sequences of the cursor keys give Up, Down... From a pipe or a
  /// script a line end right after a key belongs to that key ("A\n" is the key A), and a
  /// line end on its own is Enter. EndOfInput when nothing more can be read.
  virtual Key ReadKey() = 0;
  /// The next line without its line end (LF, CR LF or CR), in code page 437 (a terminal's
  /// text is converted from the locale's character set). A last line without a line end
  /// is a line.
  virtual LineRead ReadLine(std::string& line) = 0;
  /// True once nothing came within the idle limit: from then on every read ends at once,
  /// as at the end of the input.
  virtual bool IdleLimitReached() const { return false; }
};

/// Standard input of the process (a terminal when isatty(0), else read as bytes). With an
/// `idleLimitSeconds` other than 0, a key or a line that does not come (is not ended, at a
/// terminal's line editing) within that many seconds ends the input.
std::unique_ptr<TerminalInput> MakeStandardInput(unsigned idleLimitSeconds = 0);
/// Input that gives these bytes as a pipe would, then EndOfInput.
std::unique_ptr<TerminalInput> MakeScriptedInput(std::string bytes);

}  // namespace common
