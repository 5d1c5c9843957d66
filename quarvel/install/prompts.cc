/*
 * Puts questions on the console and turns what is read into an Answer or a LineRead. AskYesNo
 * reads single keys and repeats the question until one decides, while PromptLine reads one line
 * and leaves asking again to its caller. After either, the console's row has ended and the next
 * text starts on a new one.
 */
#include "quarvel/install/prompts.h"

namespace quarvel::install {

using common::KeyKind;

void EchoKey(common::Console& out, const common::Key& key) {
  switch (key.kind) {
    case KeyKind::Character: out.WriteLine(std::string(1, key.ch)); break;
    case KeyKind::Enter: out.WriteLine(""); break;
    default: out.WriteLine(""); break;
  }
}

Answer AskYesNo(common::TerminalInput& in, common::Console& out, std::string_view question, bool byDefault) {
  for (;;) {
    out.Write(std::string(question) + (byDefault ? " (Y/n) " : " (y/N) "));
    common::Key key = in.ReadKey();
    EchoKey(out, key);
    switch (key.kind) {
      // This has to return: with the input at its end, asking again could loop for ever.
      case KeyKind::EndOfInput: return Answer::Ended;
      case KeyKind::Interrupt: return Answer::Interrupted;
      case KeyKind::Enter: return byDefault ? Answer::Yes : Answer::No;
      case KeyKind::Escape: return Answer::No;
      case KeyKind::Character:
        if (key.ch == 'y' || key.ch == 'Y') return Answer::Yes;
        if (key.ch == 'n' || key.ch == 'N') return Answer::No;
        break;
      default: break;
    }
  }
}

common::LineRead PromptLine(common::TerminalInput& in, common::Console& out, std::string_view prompt,
                            std::string& line) {
  out.Write(prompt);
  common::LineRead read = in.ReadLine(line);
  // A terminal echoes what was typed, but not a line end after Ctrl-C.
  if (!in.IsTerminal()) out.WriteLine(read == common::LineRead::Line ? line : "");
  else if (read != common::LineRead::Line) out.WriteLine("");
  return read;
}

}  // namespace quarvel::install
