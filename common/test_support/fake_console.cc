/*
 * Records the calls that draw or change the console as short event texts and, beside that, models
 * the written output and the current screen row. Write and WriteProgramText feed the output
 * through Append, while WriteLine ends a line directly; WriteInRow and HighlightCells touch only
 * the row model. NewRow blanks that row whenever a line ends or the row or screen is cleared, so
 * the row queries answer for the time since then.
 */
#include "common/test_support/fake_console.h"

#include <algorithm>

namespace common::test_support {

namespace {

char ColourLetter(ConsoleColour colour) { return colour == ConsoleColour::Highlight ? 'H' : 'N'; }

}  // namespace

FakeConsole::FakeConsole(bool terminal, int width) : terminal_(terminal), width_(width) { NewRow(); }

void FakeConsole::NewRow() {
  // A negative width counts as 0, because cast to size_t as it is it would ask for a huge row.
  rowText_.assign(static_cast<std::size_t>(std::max(width_, 0)), ' ');
  rowColours_.assign(rowText_.size(), ConsoleColour::Normal);
}

void FakeConsole::ClearScreen() {
  ++clearScreenCount_;
  events_.push_back("clear");
  NewRow();
}

void FakeConsole::WriteLine(std::string_view text) {
  events_.push_back("line:" + std::string(text));
  // Text left over from Write starts this line: Write("ab") followed by WriteLine("cd") gives the
  // one line "abcd", while the event holds just "cd".
  pending_ += text;
  lines_.push_back(pending_);
  pending_.clear();
  NewRow();
}

void FakeConsole::Write(std::string_view text) {
  events_.push_back("write:" + std::string(text));
  Append(text);
}

void FakeConsole::Append(std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      lines_.push_back(pending_);
      pending_.clear();
      NewRow();
    } else {
      pending_ += c;
    }
  }
}

void FakeConsole::WriteInRow(int column, std::string_view text, ConsoleColour colour) {
  rowWrites_.push_back({column, std::string(text), colour});
  events_.push_back("row:" + std::to_string(column) + ":" + ColourLetter(colour) + ":" + std::string(text));
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Columns count from 1 and cells from 0. In a row of width 5, "abc" at column 4 fills cells 3
    // and 4; the "c" for cell 5 is dropped, though rowWrites_ keeps the whole text.
    long cell = static_cast<long>(column) - 1 + static_cast<long>(i);
    if (cell < 0 || cell >= static_cast<long>(rowText_.size())) continue;
    rowText_[static_cast<std::size_t>(cell)] = text[i];
    rowColours_[static_cast<std::size_t>(cell)] = colour;
  }
}

// Recolours cells and leaves their characters alone. A count of 0 or less changes no cell but is
// still recorded.
void FakeConsole::HighlightCells(int column, int count, ConsoleColour colour) {
  events_.push_back("cells:" + std::to_string(column) + ":" + std::to_string(count) + ":" + ColourLetter(colour));
  for (int i = 0; i < count; ++i) {
    long cell = static_cast<long>(column) - 1 + i;
    if (cell < 0 || cell >= static_cast<long>(rowColours_.size())) continue;
    rowColours_[static_cast<std::size_t>(cell)] = colour;
  }
}

void FakeConsole::ClearRow() {
  ++clearRowCount_;
  events_.push_back("clearrow");
  NewRow();
}

void FakeConsole::HideCursor() {
  cursorHidden_ = true;
  events_.push_back("hide");
}

void FakeConsole::ShowCursor() {
  cursorHidden_ = false;
  events_.push_back("show");
}

void FakeConsole::NoticeOnTerminal(std::string_view text) {
  notices_.emplace_back(text);
  events_.push_back("notice:" + std::string(text));
}

void FakeConsole::Bell() {
  ++bellCount_;
  events_.push_back("bell");
}

void FakeConsole::WriteProgramText(std::string_view text) {
  events_.push_back("program:" + std::string(text));
  Append(text);
}

std::string FakeConsole::Output() const {
  std::string out;
  for (const std::string& line : lines_) out += line + "\n";
  return out + pending_;
}

bool FakeConsole::HasLine(std::string_view line) const {
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

// Searches the joined output, so `part` may hold a "\n" and match across a line end.
bool FakeConsole::OutputContains(std::string_view part) const {
  return Output().find(part) != std::string::npos;
}

int FakeConsole::HighlightedCellCount() const {
  return static_cast<int>(std::count(rowColours_.begin(), rowColours_.end(), ConsoleColour::Highlight));
}

ConsoleColour FakeConsole::CellColour(int column) const {
  // A column outside the row gives the same answer as an uncoloured cell.
  if (column < 1 || column > static_cast<int>(rowColours_.size())) return ConsoleColour::Normal;
  return rowColours_[static_cast<std::size_t>(column - 1)];
}

void FakeConsole::Reset() {
  lines_.clear();
  pending_.clear();
  rowWrites_.clear();
  notices_.clear();
  events_.clear();
  clearScreenCount_ = clearRowCount_ = bellCount_ = 0;
  cursorHidden_ = false;
  NewRow();
}

}  // namespace common::test_support
