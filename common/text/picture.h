// Number pictures: "#" digit positions filled from the right, "," shown only after a
// digit, other characters copied, "*" in every "#" position on overflow.
#pragma once

#include <string>
#include <string_view>

namespace common {

/// `value` rounded to the nearest whole number and written into `picture`.
/// Examples: 582 in "###,###" gives "    582"; 1234 gives "  1,234"; 45 in "/###,### bytes"
/// gives "/     45 bytes"; 1234567 in "###,###" gives "***,***".
/// A negative value takes one "#" position for a "-" just before its digits; when the
/// digits and sign do not fit, every "#" becomes "*" (so -5 in "###" gives " -5").
std::string FormatPicture(double value, std::string_view picture);

}  // namespace common
