#include "quarvel/state/banner.h"

#include "common/platform/console.h"
#include "common/text/text.h"

namespace quarvel {

namespace {

// A line of box characters: left corner, `inner` double bars, right corner.
std::string BoxRule(char left, char right, std::size_t inner) { return left + std::string(inner, '\xCD') + right; }

}  // namespace

std::string ShowBanner(RunState& state, std::string_view title, std::string_view status) {
  common::Console& console = *state.console;
  const int width = console.Width() > 2 ? console.Width() - 2 : 0;
  const auto inner = static_cast<std::size_t>(width > 2 ? width - 2 : 0);
  if (console.IsTerminal()) {
    console.WriteLine(BoxRule('\xC9', '\xBB', inner));
    console.WriteLine("\xBA" + common::Center(title, inner) + "\xBA");
    console.WriteLine(BoxRule('\xC8', '\xBC', inner));
  } else {
    console.WriteLine(title);
  }
  return common::Center(status, static_cast<std::size_t>(width));
}

}  // namespace quarvel
