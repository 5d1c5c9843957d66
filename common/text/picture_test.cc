/*
 * Checks how numbers are written into "#" pictures: rounding, the place of the sign, the blanking
 * of commas, and overflow. Each row compares the full text, so the width is checked along with the
 * digits.
 */
#include "common/text/picture.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(FormatPicture, Cases) {
  struct Row { double value; const char* picture; const char* expected; };
  // Sign and digits share the "#" positions: -99 fills "###" exactly and -100 needs four. In the
  // row for -123 the three digits use up the right group, so the "-" takes the place of the comma.
  const Row rows[] = {
      {582, "###,###", "    582"},
      {1234, "###,###", "  1,234"},
      {45, "/###,### bytes", "/     45 bytes"},
      {32, "###", " 32"},
      {0, "###", "  0"},
      {999999, "###,###", "999,999"},
      {1234567, "###,###", "***,***"},
      {1000, "###,###", "  1,000"},
      {100, "###,###", "    100"},
      {2.5, "###", "  3"},      // halves round away from zero
      {2.49, "###", "  2"},
      {-2.5, "###", " -3"},
      {-5, "###", " -5"},
      {-99, "###", "-99"},
      {-100, "###", "***"},      // sign and digits do not fit
      {1000, "###", "***"},
      {-1234, "###,###", " -1,234"},
      {-123, "###,###", "   -123"},  // the sign stands just before the digits
      {-12345, "###,###", "-12,345"},
      {-123456, "###,###", "***,***"},
      {12, "", ""},
      {12, "no digits", "no digits"},
      {7, "#/#", " /7"},
      {17, "#/#", "1/7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.picture) + " " + std::to_string(row.value));
    EXPECT_EQ(FormatPicture(row.value, row.picture), row.expected);
  }
}

// These must be caught before rounding, as a long long can hold neither infinity, NaN nor 1e300.
// The overflow text has no sign, so -1e300 gives stars only.
TEST(FormatPicture, ValuesNoNumberCanHoldOverflow) {
  EXPECT_EQ(FormatPicture(std::numeric_limits<double>::infinity(), "###"), "***");
  EXPECT_EQ(FormatPicture(std::nan(""), "###"), "***");
  EXPECT_EQ(FormatPicture(1e300, "###,###"), "***,***");
  EXPECT_EQ(FormatPicture(-1e300, "######"), "******");
}

}  // namespace
}  // namespace common
