#include "common/platform/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_support/scoped_environment.h"

namespace common {
namespace {

using test_support::ScopedEnvironment;

// Whatever the locale, no character of a text reaches the screen as a control code: a name
// holding ESC ] 0 ; ... BEL would otherwise set the terminal's title, and ESC [ 2 J clear it.
TEST(ScreenCharacters, NoCharacterShowsAsAControlCode) {
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    SCOPED_TRACE(locale);
    ScopedEnvironment set("LC_ALL", locale);
    const ScreenCharacters screen;
    for (int c = 0; c < 256; ++c) {
      const std::string& shown = screen[static_cast<unsigned char>(c)];
      ASSERT_FALSE(shown.empty()) << c;
      for (unsigned char b : shown) ASSERT_TRUE(b >= 32 && b != 127) << "character " << c << " shows byte " << int{b};
    }
    const std::string shown = screen.Show("A\x1b]0;owned\x07" "B");
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
    EXPECT_EQ(shown.front(), 'A');
    EXPECT_EQ(shown.back(), 'B');
  }
}

TEST(ScreenCharacters, AUtf8LocaleShowsTheCodePagesPictures) {
  ScopedEnvironment set("LC_ALL", "C.UTF-8");
  const ScreenCharacters screen;
  const struct {
    std::string text;
    std::string shown;
    const char* note;
  } rows[] = {
      {"\x1b", "\xE2\x86\x90", "ESC: the arrow to the left"},
      {"\x07", "\xE2\x80\xA2", "BEL: the bullet"},
      {"\x82", "\xC3\xA9", "e with acute"},
      {std::string(1, '\0'), " ", "NUL: a blank"},
      {"plain", "plain", "ASCII unchanged"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(screen.Show(row.text), row.shown);
  }
}

}  // namespace
}  // namespace common
