/*
 * Byte-wise text helpers that keep no state and read no locale, so a result depends on the
 * arguments alone. Two case mappings stand side by side: UpperCase goes through UpperChar and its
 * table, while AsciiUpperCase and EqualsIgnoringAsciiCase go through AsciiUpper and leave bytes
 * above 127 alone. Lengths and widths count bytes, one to a column. WrapText is the one routine
 * with a state of its own to follow: it eats its view from the front, line by line.
 */
#include "common/text/text.h"

#include <algorithm>
#include <array>

namespace common {

namespace {

// Upper-case forms of the characters 129..167 of code page 437.
constexpr std::array<unsigned char, 39> kUpperHigh = {
    154, 144, 65,  142, 65,  143, 128, 69,  69,  69,  73,  73,  73,  // 129..141
    142, 143, 144, 146, 146, 79,  153, 79,  85,  85,  89,  153, 154, // 142..154
    155, 156, 157, 158, 159, 65,  73,  79,  85,  165, 165, 65,  79,  // 155..167
};

}  // namespace

std::string Cut(std::string_view s, std::size_t max) {
  // substr clamps the count, so a max beyond the end gives the whole text.
  return std::string(s.substr(0, max));
}

unsigned char UpperChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  // The bounds must match the table, as operator[] does not check: 129 is index 0 and 167 is index
  // 38, the last of 39.
  if (c >= 129 && c <= 167) return kUpperHigh[c - 129];
  return c;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return out;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] within b in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string SafeText(std::string_view s) {
  std::string safe(s);
  for (char& c : safe) {
    // Where char is signed, bytes from 128 would be negative, pass the "below 32" test and turn
    // into "?".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return safe;
}

std::string Trim(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
  return std::string(s.substr(begin, end - begin));
}

std::string TrimBlanks(std::string_view s) {
  std::size_t begin = s.find_first_not_of(' ');
  // Without this return, an empty or all-blank text would reach substr with npos, which throws.
  if (begin == std::string_view::npos) return "";
  std::size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(begin, end - begin + 1));
}

std::string Center(std::string_view s, std::size_t width) {
  if (s.size() >= width) return std::string(s);
  // An odd blank goes behind: "ab" in 7 has 5 to spare, 2 in front and 3 behind.
  std::size_t front = (width - s.size()) / 2;
  std::size_t back = width - s.size() - front;
  return std::string(front, ' ') + std::string(s) + std::string(back, ' ');
}

std::vector<std::string> WrapText(std::string_view s, std::size_t width, std::size_t indent, std::size_t firstRoom) {
  // The width is raised first, so that width - 1 cannot wrap round; the indent then leaves later
  // lines at least one character, and the loop always advances.
  width = std::max<std::size_t>(width, 1);
  indent = std::min(indent, width - 1);
  std::vector<std::string> lines;
  std::string lead;  // the indent of the lines after the first
  std::size_t room = std::min(firstRoom, width);
  // The search for a blank includes index room itself: "default is on" with room 10 breaks at
  // index 10 and keeps all of "default is".
  while (s.size() > room) {
    // The last blank that leaves the line within its room (blanks before it are dropped).
    const std::size_t cut = s.find_last_of(' ', room);
    std::size_t keep = cut;
    while (keep != std::string_view::npos && keep > 0 && s[keep - 1] == ' ') --keep;
    // keep is 0 when only blanks stand before the break; breaking there would give an empty line.
    if (cut != std::string_view::npos && keep > 0) {
      lines.push_back(lead + std::string(s.substr(0, keep)));
      s.remove_prefix(cut);
    } else if (lines.empty() && room < width) {
      lines.emplace_back();  // a word that does not fit the rest of a row begun starts a new one
    } else {
      lines.push_back(lead + std::string(s.substr(0, room)));  // a word longer than a line
      s.remove_prefix(room);
    }
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    lead = std::string(indent, ' ');
    room = width - indent;
  }
  lines.push_back(lead + std::string(s));
  return lines;
}

std::string RightAlign(std::string_view s, std::size_t width) {
  // The size test must come first: the unsigned subtraction below would wrap to a huge count.
  if (s.size() >= width) return std::string(s);
  return std::string(width - s.size(), ' ') + std::string(s);
}

std::string PadRight(std::string_view s, std::size_t width) {
  if (s.size() >= width) return std::string(s);
  return std::string(s) + std::string(width - s.size(), ' ');
}

std::string Decimal(long long value) {
  // Built by hand so that the most negative value needs no special case.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits;
  // The body runs once even for zero, which gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace common
