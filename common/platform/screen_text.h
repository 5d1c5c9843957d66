// How the characters of code page 437 are shown on this system's screen: each as the
// character the code page shows for it, in the locale's character set, and never as a
// control code (ESC, BEL, ... are shown as the code page's pictures, or "?" where the
// character set has no form for them). The console shows every text so; a tool that
// prints texts from outside (the names of a signature file) shows them so too.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace common {

class ScreenCharacters {
 public:
  /// The table of the locale the environment names now (LC_ALL, LC_CTYPE, LANG).
  ScreenCharacters();
  /// The bytes that show `c`: never empty, never holding a code below 32 or 127.
  const std::string& operator[](unsigned char c) const { return table_[c]; }
  /// The bytes that show `text`, character by character.
  std::string Show(std::string_view text) const;

 private:
  std::array<std::string, 256> table_;
};

}  // namespace common
