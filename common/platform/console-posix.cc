// The console on POSIX: ANSI sequences on a terminal, plain lines when redirected. Texts
// are code page 437 bytes, shown in the locale's character set.
#include "common/platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/platform/internal/descriptor.h"
#include "common/platform/screen_text.h"
#include "common/platform/signals.h"

namespace common {

namespace {

constexpr int kDefaultWidth = 80;
constexpr char kResetColour[] = "\x1b[0m";
constexpr char kReverseColour[] = "\x1b[7;25m";  // swapped foreground and background, no blinking
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kSaveCursor[] = "\x1b" "7";
constexpr char kRestoreCursor[] = "\x1b" "8";

void WriteRaw(int fd, const char* text, std::size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, text, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += done;
    n -= static_cast<std::size_t>(done);
  }
}

void WriteRaw(int fd, const std::string& text) { WriteRaw(fd, text.data(), text.size()); }

// The clean-up of a console whose cursor is hidden when the program ends: the colour and
// the cursor back to normal. Async-signal-safe: only write(2).
void ShowCursorAtEnd(void* fd) {
  static const char restore[] = "\x1b[0m\x1b[?25h";
  ssize_t ignored = write(*static_cast<const int*>(fd), restore, sizeof restore - 1);
  (void)ignored;
}

class PosixConsole : public Console {
 public:
  PosixConsole(int fd, bool terminal) : fd_(fd), terminal_(terminal) { ResetRow(); }

  ~PosixConsole() override {
    if (terminal_ && cursorCleanUp_) ShowCursor();
  }

  bool IsTerminal() const override { return terminal_; }

  int Width() const override {
    if (!terminal_) return kDefaultWidth;
    struct winsize size {};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultWidth;
  }

  void ClearScreen() override {
    if (!terminal_) return;
    WriteRaw(fd_, std::string(kResetColour) + "\x1b[2J\x1b[H");
    column_ = 0;
    ResetRow();
  }

  void WriteLine(std::string_view text) override {
    std::string out = Render(text);
    out += '\n';
    column_ = 0;
    ResetRow();
    WriteRaw(fd_, out);
  }

  void Write(std::string_view text) override { WriteRaw(fd_, Render(text)); }

  void WriteInRow(int column, std::string_view text, ConsoleColour colour) override {
    if (!terminal_) return;
    int width = Width();
    FitRow(width);
    if (column < 1) column = 1;
    if (column > width) return;
    std::size_t room = static_cast<std::size_t>(width - column + 1);
    if (text.size() > room) text = text.substr(0, room);
    std::string out = std::string(kSaveCursor) + "\x1b[" + std::to_string(column) + "G" + ColourCode(colour);
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      out += table_[c];
      cells_[static_cast<std::size_t>(column - 1) + i] = {c, colour};
    }
    out += std::string(kResetColour) + kRestoreCursor;
    WriteRaw(fd_, out);
  }

  void HighlightCells(int column, int count, ConsoleColour colour) override {
    if (!terminal_) return;
    int width = Width();
    FitRow(width);
    if (column < 1) {
      count += column - 1;
      column = 1;
    }
    if (column > width || count <= 0) return;
    if (count > width - column + 1) count = width - column + 1;
    // The terminal cannot recolour cells, so they are written again from the row's copy.
    std::string out = std::string(kSaveCursor) + "\x1b[" + std::to_string(column) + "G" + ColourCode(colour);
    for (int i = 0; i < count; ++i) {
      Cell& cell = cells_[static_cast<std::size_t>(column - 1 + i)];
      cell.colour = colour;
      out += table_[cell.character];
    }
    out += std::string(kResetColour) + kRestoreCursor;
    WriteRaw(fd_, out);
  }

  void ClearRow() override {
    if (terminal_) {
      WriteRaw(fd_, std::string(kResetColour) + "\r\x1b[2K");
    } else if (column_ > 0) {
      WriteRaw(fd_, "\n");  // plain lines: a row being wiped at least ends its line
    }
    column_ = 0;
    ResetRow();
  }

  // While the cursor is hidden, a signal or exit() that ends the program shows it again.
  void HideCursor() override {
    if (!terminal_) return;
    if (!cursorCleanUp_) cursorCleanUp_.emplace(ShowCursorAtEnd, &fd_);
    WriteRaw(fd_, kHideCursor);
  }

  void ShowCursor() override {
    if (!terminal_) return;
    WriteRaw(fd_, kShowCursor);
    cursorCleanUp_.reset();
  }

  void NoticeOnTerminal(std::string_view text) override {
    const Descriptor tty(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid()) return;
    std::string out;
    for (unsigned char c : text) out += table_[c];
    out += '\n';
    WriteRaw(tty.get(), out);
  }

  void WriteProgramText(std::string_view text) override {
    const std::string shown = ProgramTextAsShown(text, terminal_);
    if (shown.empty()) return;
    WriteRaw(fd_, shown);
    // Where the cursor stands now: after the last line end, as many columns as the rest shows.
    const std::size_t end = shown.rfind('\n');
    const std::string_view rest = std::string_view(shown).substr(end == std::string::npos ? 0 : end + 1);
    if (end != std::string::npos) column_ = 0;
    for (unsigned char c : rest) column_ += (c & 0xC0) != 0x80;
    ResetRow();
  }

  void Bell() override {
    if (terminal_) WriteRaw(fd_, "\a");
  }

 private:
  struct Cell {
    unsigned char character = ' ';
    ConsoleColour colour = ConsoleColour::Normal;
  };

  static const char* ColourCode(ConsoleColour colour) {
    return colour == ConsoleColour::Highlight ? kReverseColour : kResetColour;
  }

  void ResetRow() { cells_.assign(static_cast<std::size_t>(Width()), Cell{}); }

  void FitRow(int width) {
    if (cells_.size() != static_cast<std::size_t>(width)) cells_.resize(static_cast<std::size_t>(width), Cell{});
  }

  // The bytes that show `text`: characters converted, the cursor codes a DOS console obeys
  // (bell, backspace, tab, line feed, carriage return) kept on a terminal; a redirected
  // console keeps only tab and line feed. The copy of the current row follows along.
  std::string Render(std::string_view text) {
    std::string out;
    int width = Width();
    FitRow(width);
    for (unsigned char c : text) {
      switch (c) {
        case '\a':
          if (terminal_) out += '\a';
          continue;
        case '\b':
          if (terminal_) {
            out += '\b';
            if (column_ > 0) --column_;
          }
          continue;
        case '\t':
          out += '\t';
          column_ = (column_ / 8 + 1) * 8;
          continue;
        case '\n':
          out += '\n';
          column_ = 0;
          ResetRow();
          continue;
        case '\r':
          if (terminal_) {
            out += '\r';
            column_ = 0;
          }
          continue;
        default:
          break;
      }
      if (column_ >= width) {  // the terminal has wrapped to a new row
        column_ = 0;
        ResetRow();
      }
      out += table_[c];
      cells_[static_cast<std::size_t>(column_)] = {c, ConsoleColour::Normal};
      ++column_;
    }
    return out;
  }

  int fd_;
  bool terminal_;
  std::optional<SignalCleanUp> cursorCleanUp_;  // registered while the cursor is hidden
  int column_ = 0;  // 0-based column of the cursor in the current row, as far as known
  std::vector<Cell> cells_;
  ScreenCharacters table_;
};

}  // namespace

std::string ProgramTextAsShown(std::string_view text, bool terminal) {
  std::string out;
  if (terminal) {
    for (unsigned char c : text) {
      const bool cursorMove = c == '\b' || c == '\t' || c == '\n' || c == '\r';
      if (cursorMove || (c >= 32 && c != 127)) out += static_cast<char>(c);
    }
    return out;
  }
  // The row a terminal would show: one cell per character (its bytes), the cursor in it.
  std::vector<std::string> row;
  std::size_t column = 0;
  auto put = [&](std::string character) {
    if (column >= row.size()) row.resize(column + 1, " ");
    row[column++] = std::move(character);
  };
  auto endRow = [&](bool lineEnd) {
    std::size_t used = row.size();
    while (used > 0 && row[used - 1] == " ") --used;
    for (std::size_t i = 0; i < used; ++i) out += row[i];
    if (lineEnd) out += '\n';
    row.clear();
    column = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      endRow(true);
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\t') {
      do put(" ");
      while (column % 8 != 0);
    } else if (c >= 32 && c != 127) {
      // A character and the bytes that continue it (UTF-8 and the like).
      std::size_t length = 1;
      while (c >= 0xC0 && i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
        ++length;
      put(std::string(text.substr(i, length)));
      i += length - 1;
    }
  }
  if (!row.empty()) endRow(false);
  return out;
}

std::unique_ptr<Console> MakeProcessConsole() {
  return std::make_unique<PosixConsole>(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
}

bool StandardOutputIsNull() {
  struct stat out, null;
  if (fstat(STDOUT_FILENO, &out) != 0 || stat("/dev/null", &null) != 0) return false;
  if (out.st_dev == null.st_dev && out.st_ino == null.st_ino) return true;
  // The same device reached through another node (a copy of /dev/null elsewhere).
  return S_ISCHR(out.st_mode) && S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev;
}

}  // namespace common
