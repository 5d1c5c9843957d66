// Code page 437 and Unicode: the one table of the 256 characters, read both ways, and the
// UTF-8 form of texts. Characters 0 to 127 are ASCII; every character of the code page has
// its own Unicode character, so a text goes to UTF-8 and back unchanged (character 255, the
// no-break space, included). Pure functions: no input or output, no locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

/// The Unicode character of code page 437 character `c` (0..127 unchanged).
char32_t Cp437ToUnicode(unsigned char c);

/// The character a screen shows for `c`: Cp437ToUnicode, but the code page's pictures for
/// the control codes 1..31 and 127 ("\x01" a smiling face, "\x1b" an arrow...) and a blank
/// for 0, so that no byte of a text can act on a terminal.
char32_t Cp437Glyph(unsigned char c);

/// The code page 437 character of Unicode character `u`; nullopt when the code page has none.
std::optional<unsigned char> UnicodeToCp437(char32_t u);

/// Appends the UTF-8 bytes of `u` (a Unicode scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t u);

/// The character that starts at `text[pos]` in UTF-8: its length in bytes (1 to 4), with the
/// character in `u`; 0 for a byte that starts no well-formed character there (a stray
/// continuation byte, a cut-off or overlong form, a surrogate, a value past U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& u);

/// Code page 437 `text` in UTF-8.
std::string Cp437ToUtf8(std::string_view text);

/// UTF-8 `text` in code page 437; nullopt when a character has no code page 437 form (or
/// the UTF-8 is not well-formed: U+FFFD then), that character in `missing`.
std::optional<std::string> Utf8ToCp437(std::string_view text, char32_t& missing);

}  // namespace common
