/*
 * Builds a box as separate strings, a top, one line per text and a bottom, from the character set
 * its frame selects.
 */
#include "common/text/box.h"

#include "common/text/text.h"

namespace common {

namespace {

struct FrameCharacters {
  char topLeft, topRight, bottomLeft, bottomRight, bar, side;
};

FrameCharacters CharactersOf(BoxFrame frame) {
  if (frame == BoxFrame::Double) return {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};
  return {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xB3'};
}

}  // namespace

std::vector<std::string> BoxLines(BoxFrame frame, std::size_t inner, const std::vector<std::string>& texts) {
  const FrameCharacters c = CharactersOf(frame);
  std::vector<std::string> lines;
  lines.reserve(texts.size() + 2);
  // The bar run is a std::string, which makes each + join text; with `inner` 0 only the two
  // corners remain.
  lines.push_back(c.topLeft + std::string(inner, c.bar) + c.topRight);
  for (const std::string& text : texts) lines.push_back(c.side + Center(text, inner) + c.side);
  lines.push_back(c.bottomLeft + std::string(inner, c.bar) + c.bottomRight);
  return lines;
}

}  // namespace common
