/*
 * Writes the title itself but leaves the status line to the caller, sizing both from one width.
 */
#include "quarvel/state/banner.h"

#include "common/platform/console.h"
#include "common/text/box.h"
#include "common/text/text.h"

namespace quarvel {

std::string ShowBanner(RunState& state, std::string_view title, std::string_view status) {
  common::Console& console = *state.console;
  const int width = console.Width() > 2 ? console.Width() - 2 : 0;
  // An 80-column console gives width 78 and inner 76; the zero floors keep a negative from
  // becoming a huge size_t.
  const auto inner = static_cast<std::size_t>(width > 2 ? width - 2 : 0);
  if (console.IsTerminal()) {
    for (const std::string& line : common::BoxLines(common::BoxFrame::Double, inner, {std::string(title)})) {
      console.WriteLine(line);
    }
  } else {
    console.WriteLine(title);
  }
  return common::Center(status, static_cast<std::size_t>(width));
}

}  // namespace quarvel
