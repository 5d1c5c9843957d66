// The program's banner, shown at start-up and when the signature file is missing.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// Shows the banner (the title in a frame on a terminal, a plain line when redirected)
/// and returns `status` centred in the console's width less two columns, for the caller
/// to write as one line.
std::string ShowBanner(RunState& state, std::string_view title, std::string_view status);

}  // namespace quarvel
