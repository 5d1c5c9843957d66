// Boxes of code page 437 line characters around centred lines of text, as the banner, the
// activity log's header and the archive comment draw them. Pure functions: no output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// The lines a box is drawn with.
enum class BoxFrame {
  Double,      ///< double lines all round: corners 201 187 200 188, bars 205, sides 186
  DoubleBars,  ///< double bars above and below, single sides: corners 213 184 212 190, sides 179
};

/// The lines of a box with `inner` columns between its sides: the top, one line per text
/// centred by Center (a longer text pushes its line's right side out), the bottom.
std::vector<std::string> BoxLines(BoxFrame frame, std::size_t inner, const std::vector<std::string>& texts);

}  // namespace common
