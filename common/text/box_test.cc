/*
 * Pins the exact bytes of both frames, and the box's shape when a text is too long or there is no
 * room at all.
 */
#include "common/text/box.h"

#include <gtest/gtest.h>

namespace common {
namespace {

using Lines = std::vector<std::string>;

TEST(BoxLines, FramesCentredTextsInTheCodePagesLineCharacters) {
  // "odd" leaves 3 of 6 columns free: one goes to the left, two to the right.
  EXPECT_EQ(BoxLines(BoxFrame::Double, 6, {"ab", "odd"}),
            (Lines{"\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB", "\xBA  ab  \xBA", "\xBA odd  \xBA",
                   "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC"}));
  EXPECT_EQ(BoxLines(BoxFrame::DoubleBars, 3, {"x"}),
            (Lines{"\xD5\xCD\xCD\xCD\xB8", "\xB3 x \xB3", "\xD4\xCD\xCD\xCD\xBE"}));
}

TEST(BoxLines, ALongerTextPushesItsSideOutAndANarrowBoxStaysWhole) {
  EXPECT_EQ(BoxLines(BoxFrame::DoubleBars, 2, {"long"}),
            (Lines{"\xD5\xCD\xCD\xB8", "\xB3long\xB3", "\xD4\xCD\xCD\xBE"}));
  EXPECT_EQ(BoxLines(BoxFrame::Double, 0, {}), (Lines{"\xC9\xBB", "\xC8\xBC"}));
}

}  // namespace
}  // namespace common
