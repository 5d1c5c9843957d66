/*
 * Checks that ShownName turns control bytes into "?" while spaces and length stay.
 */
#include "quarvel/upload/upload_paths.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(ShownName, NoNameCanBreakALogLine) {
  EXPECT_EQ(ShownName("GAME.ZIP"), "GAME.ZIP");
  EXPECT_EQ(ShownName(std::string("A\r\nKILLED  UL B\x1b", 16)), "A??KILLED  UL B?");
}

}  // namespace
}  // namespace quarvel
