/*
 * Breaks text to the console's width, with column_ telling how much of the current row is filled.
 * Write and WriteLine both go through Put, which continues at that column and updates it for the
 * next call. Clearing, or a line typed through ScreenFitInput, sets it back to 0.
 */
#include "quarvel/install/screen_fit.h"

#include <algorithm>
#include <vector>

#include "common/text/text.h"

namespace quarvel::install {

namespace {

constexpr std::size_t kMoreIndent = 2;

std::size_t LeadingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? 0 : first;
}

}  // namespace

std::size_t ScreenFit::Room() const {
  return static_cast<std::size_t>(std::max(out_.Width() - 1, 20));
}

void ScreenFit::ClearScreen() {
  out_.ClearScreen();
  column_ = 0;
}

void ScreenFit::ClearRow() {
  out_.ClearRow();
  column_ = 0;
}

void ScreenFit::Put(std::string_view text, bool endLine) {
  const std::size_t room = Room();
  // The sizes are unsigned, so a column past the room must give 0 instead of wrapping round.
  const std::size_t left = column_ < room ? room - column_ : 0;
  // A text with 2 leading blanks at the start of a row has its later lines indented by 4, one that
  // continues a row by 2.
  const std::vector<std::string> lines =
      common::WrapText(text, room, (column_ == 0 ? LeadingBlanks(text) : 0) + kMoreIndent, left);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    out_.WriteLine(lines[i]);
    column_ = 0;
  }
  if (endLine) {
    out_.WriteLine(lines.back());
    column_ = 0;
  } else {
    out_.Write(lines.back());
    column_ += lines.back().size();
  }
}

void ScreenFit::WriteLine(std::string_view text) { Put(text, true); }

void ScreenFit::Write(std::string_view text) { Put(text, false); }

common::LineRead ScreenFitInput::ReadLine(std::string& line) {
  const common::LineRead read = in_.ReadLine(line);
  if (in_.IsTerminal()) screen_.RowEnded();
  return read;
}

}  // namespace quarvel::install
