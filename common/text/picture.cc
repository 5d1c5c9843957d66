#include "common/text/picture.h"

#include <cmath>
#include <cstddef>

#include "common/text/text.h"

namespace common {

namespace {

std::string Overflow(std::string_view picture) {
  std::string out(picture);
  for (char& c : out) {
    if (c == '#') c = '*';
  }
  return out;
}

}  // namespace

std::string FormatPicture(double value, std::string_view picture) {
  std::size_t positions = 0;
  for (char c : picture) {
    if (c == '#') ++positions;
  }
  // Values beyond what a long long holds cannot fit any picture of sensible length.
  if (!std::isfinite(value) || std::fabs(value) >= 1e18) return Overflow(picture);
  long long rounded = std::llround(value);  // halves away from zero
  bool negative = rounded < 0;
  std::string digits = Decimal(negative ? -rounded : rounded);
  if (digits.size() + (negative ? 1 : 0) > positions) return Overflow(picture);

  // Fill from the right: digits first, then the sign, then blanks. A "," stays only while
  // digits remain to be placed to its left; the sign may take the place of a blanked ",".
  std::string out(picture);
  std::size_t left = digits.size();
  bool signPending = negative;
  for (std::size_t i = out.size(); i-- > 0;) {
    char c = out[i];
    if (c == '#') {
      if (left > 0) {
        out[i] = digits[--left];
      } else if (signPending) {
        out[i] = '-';
        signPending = false;
      } else {
        out[i] = ' ';
      }
    } else if (c == ',') {
      if (left > 0) continue;
      if (signPending) {
        out[i] = '-';
        signPending = false;
      } else {
        out[i] = ' ';
      }
    }
  }
  return out;
}

}  // namespace common
