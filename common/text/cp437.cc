/*
 * Converts between code page 437 and Unicode, one character or a whole text at a time. Bytes below
 * 128 map to themselves and the rest go through kHigh, which is indexed for one direction and
 * searched for the other. The UTF-8 conversions are built from the single-character functions with
 * AppendUtf8 and DecodeUtf8. Only Cp437Glyph uses the pictures of the control codes, so text
 * conversion keeps line ends and tabs as they are.
 */
#include "common/text/cp437.h"

#include <algorithm>
#include <array>

namespace common {

namespace {

// Unicode characters of code page 437's characters 128 to 255.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128..135
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136..143
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144..151
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152..159
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160..167
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168..175
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176..183
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184..191
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192..199
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200..207
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208..215
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216..223
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224..231
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232..239
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240..247
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248..255
};

// The pictures of the control codes 0..31 on screen (a blank for 0), and of 127.
constexpr std::array<char32_t, 32> kControlPictures = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0..7
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 8..15
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16..23
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24..31
};
constexpr char32_t kDeletePicture = 0x2302;

// Reported as the missing character when the input is not valid UTF-8.
constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t Cp437ToUnicode(unsigned char c) { return c < 0x80 ? char32_t{c} : kHigh[c - 0x80]; }

// Gives what the screen shows, not what the text means: 13 becomes the note U+266A here, but stays
// 13 in Cp437ToUnicode.
char32_t Cp437Glyph(unsigned char c) {
  if (c < 32) return kControlPictures[c];
  if (c == 127) return kDeletePicture;
  return Cp437ToUnicode(c);
}

std::optional<unsigned char> UnicodeToCp437(char32_t u) {
  if (u < 0x80) return static_cast<unsigned char>(u);
  // The position in the table is the code less 128: U+00E9 is found at index 2 and gives 0x82.
  // Control pictures are not searched, so U+263A has no result.
  const auto hit = std::find(kHigh.begin(), kHigh.end(), u);
  if (hit == kHigh.end()) return std::nullopt;
  return static_cast<unsigned char>(0x80 + (hit - kHigh.begin()));
}

// Expects a valid code point, as it checks neither surrogates nor the upper limit. Each following
// byte carries 6 bits: U+2592 takes the three-byte branch and becomes E2 96 92.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Returns the number of bytes read, or 0 at the end of the text and for a malformed sequence; `u`
// is set only on success.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& u) {
  if (pos >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length;
  char32_t value;
  char32_t smallest;  // below it the form is overlong
  if (lead < 0x80) {
    u = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads C0 and C1 are left out because they could only start overlong forms, and those above
    // F4 because they would pass U+10FFFF.
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // `pos` is below the size here, so the subtraction cannot wrap.
  if (text.size() - pos < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[pos + k]);
    if (!IsContinuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Well-formed bytes can still be refused: E0 80 80 gives 0, below 0x800 and so overlong; ED A0
  // 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  u = value;
  return length;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The cast matters where char is signed: a negative value must become 128..255 before it picks a
  // table entry.
  for (char c : text) AppendUtf8(out, Cp437ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

// Stops at the first character without a code and returns nothing of the text converted so far.
// `missing` is written only in that case.
std::optional<std::string> Utf8ToCp437(std::string_view text, char32_t& missing) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t u = kReplacement;
    const std::size_t length = DecodeUtf8(text, pos, u);
    const std::optional<unsigned char> c = length > 0 ? UnicodeToCp437(u) : std::nullopt;
    if (!c) {
      // A length of 0 means malformed bytes, so there is no character to name and the replacement
      // stands in.
      missing = length > 0 ? u : kReplacement;
      return std::nullopt;
    }
    out += static_cast<char>(*c);
    // A character was found, so `length` is at least 1 and the loop moves on.
    pos += length;
  }
  return out;
}

}  // namespace common
