/*
 * Turns code page 437 bytes into text the terminal can show. The constructor converts once: the
 * glyph of each byte outside printable ASCII goes from UTF-8 through iconv into the character set
 * of the environment's locale, and the results fill a table. Show then only joins table entries,
 * so a later change of locale does not reach an existing object.
 */
#include "common/platform/screen_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "common/text/cp437.h"

namespace common {
namespace {

// Converts one character with `cd`; "" when it cannot be converted.
std::string ConvertOne(iconv_t cd, std::string_view in) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  // One descriptor serves many characters, so the shift state a previous one left is cleared.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string input(in);
  char out[16];
  char* inPtr = input.data();
  std::size_t inLeft = input.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return "";
  // Writes what returns a stateful character set to its initial state, so a table entry can stand
  // next to any other.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return "";
  return std::string(out, static_cast<std::size_t>(outPtr - out));
}

}  // namespace

ScreenCharacters::ScreenCharacters() {
  std::string codeset = "ANSI_X3.4-1968";
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  }
  std::string target = codeset + "//TRANSLIT";
  iconv_t fromUtf8 = iconv_open(target.c_str(), "UTF-8");
  for (int c = 0; c < 256; ++c) {
    std::string shown;
    if (c >= 32 && c < 127) {
      shown = std::string(1, static_cast<char>(c));
    } else {
      std::string glyph;
      AppendUtf8(glyph, Cp437Glyph(static_cast<unsigned char>(c)));
      shown = ConvertOne(fromUtf8, glyph);
    }
    // Never let a converted character carry a control code to the screen.
    bool plain = !shown.empty();
    for (unsigned char b : shown) plain = plain && b >= 32 && b != 127;
    // Without a usable form, byte 0 becomes a blank and the others a question mark.
    table_[static_cast<std::size_t>(c)] = plain ? shown : (c == 0 ? " " : "?");
  }
  if (fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf8);
}

std::string ScreenCharacters::Show(std::string_view text) const {
  std::string shown;
  for (unsigned char c : text) shown += table_[c];
  return shown;
}

}  // namespace common
