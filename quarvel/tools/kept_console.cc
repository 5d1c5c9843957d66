/*
 * Text gathers in one pending string until a line end moves it to the kept lines.
 */
#include "quarvel/tools/kept_console.h"

namespace quarvel {

void KeptConsole::WriteLine(std::string_view text) {
  pending_ += text;
  lines_.push_back(std::move(pending_));
  // A moved-from string's value is unspecified, so pending_ is emptied explicitly.
  pending_.clear();
}

void KeptConsole::ClearRow() {
  if (!pending_.empty()) WriteLine("");
}

void KeptConsole::WriteProgramText(std::string_view text) {
  for (char c : common::ProgramTextAsShown(text, false)) {
    if (c == '\n') WriteLine("");
    else pending_ += c;
  }
}

std::vector<std::string> KeptConsole::Lines() {
  if (!pending_.empty()) WriteLine("");
  return lines_;
}

}  // namespace quarvel
