// Questions and answers of the installation mode, on the console and the terminal input.
// From a pipe nothing is echoed by a terminal, so what is read is written back to the
// console: the output then reads like the session at a terminal.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/console.h"
#include "common/platform/terminal_input.h"

namespace quarvel::install {

enum class Answer { Yes, No, Ended, Interrupted };

/// Asks `question` + " (Y/n) " or " (y/N) "; Enter gives `byDefault`, Escape No. Other keys
/// ask again.
Answer AskYesNo(common::TerminalInput& in, common::Console& out, std::string_view question, bool byDefault);

/// Writes `prompt`, reads a line into `line` and echoes it when the input is no terminal.
common::LineRead PromptLine(common::TerminalInput& in, common::Console& out, std::string_view prompt,
                            std::string& line);

/// Writes the key that was read (raw keys are not echoed by the terminal), ending the line.
void EchoKey(common::Console& out, const common::Key& key);

}  // namespace quarvel::install
