// Texts of the system: byte strings of code page 437 with a maximum length, the
// system's upper-casing, the substring rule, trims, centring and padding.
// Pure functions: no input or output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// The usual maximum length of a text.
inline constexpr std::size_t kMaxText = 255;

/// The first `max` characters of `s` (all of it when shorter).
std::string Cut(std::string_view s, std::size_t max);

/// A text with a maximum length: storing a longer text keeps its first characters.
template <std::size_t Max>
class BoundedText {
 public:
  BoundedText() = default;
  BoundedText(std::string_view s) : value_(Cut(s, Max)) {}            // NOLINT
  BoundedText(const char* s) : value_(Cut(s, Max)) {}                 // NOLINT
  BoundedText(const std::string& s) : value_(Cut(s, Max)) {}          // NOLINT
  BoundedText& operator=(std::string_view s) { value_ = Cut(s, Max); return *this; }
  BoundedText& operator=(const char* s) { value_ = Cut(s, Max); return *this; }
  BoundedText& operator=(const std::string& s) { value_ = Cut(s, Max); return *this; }
  /// Appends within the limit: characters beyond it are dropped.
  BoundedText& operator+=(std::string_view s) { value_ = Cut(value_ + std::string(s), Max); return *this; }

  const std::string& str() const { return value_; }
  operator const std::string&() const { return value_; }  // NOLINT
  operator std::string_view() const { return value_; }    // NOLINT
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  char operator[](std::size_t i) const { return value_[i]; }
  static constexpr std::size_t max_size() { return Max; }

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.value_ == b; }
  friend std::string operator+(const BoundedText& a, std::string_view b) { return a.value_ + std::string(b); }
  friend std::string operator+(std::string_view a, const BoundedText& b) { return std::string(a) + b.value_; }
  friend std::string operator+(const BoundedText& a, const std::string& b) { return a.value_ + b; }
  friend std::string operator+(const std::string& a, const BoundedText& b) { return a + b.value_; }
  friend std::string operator+(const BoundedText& a, const char* b) { return a.value_ + b; }
  friend std::string operator+(const char* a, const BoundedText& b) { return a + b.value_; }

 private:
  std::string value_;
};

/// The system's upper-casing of one character: a-z, and the code page 437 table for 129..167.
unsigned char UpperChar(unsigned char c);
/// `s` with every character upper-cased by UpperChar (never the locale's toupper).
std::string UpperCase(std::string_view s);

/// True for a-z and A-Z only (no other byte of the code page, whatever the locale).
bool IsAsciiLetter(char c);
/// `c` with a-z made A-Z, every other byte unchanged: for names and words of the system's
/// own (drive letters, file names of the host, keys), never the code page's table.
char AsciiUpper(char c);
/// `c` with A-Z made a-z, every other byte unchanged.
char AsciiLower(char c);
/// `s` with every character made AsciiUpper.
std::string AsciiUpperCase(std::string_view s);
/// True when `a` and `b` are equal but for the case of the ASCII letters.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

/// The substring rule: plain, case-sensitive; an empty needle is always found.
bool Contains(std::string_view haystack, std::string_view needle);

/// `s` without the characters of code 0..32 at both ends ("codes up to 32", "up to and including blank").
std::string Trim(std::string_view s);
/// `s` without blanks (code 32 only) at both ends.
std::string TrimBlanks(std::string_view s);

/// `s` centred in `width` columns: (width - len) div 2 blanks in front, the rest behind;
/// `s` unchanged when it is as long as the width or longer.
std::string Center(std::string_view s, std::size_t width);
/// `s` broken into lines of at most `width` characters (at least 1) at blanks, for a screen
/// of that width: a line breaks at its last blank that fits (the blanks at the break are
/// dropped), a word longer than a line breaks where the line ends. The first line has room
/// for `firstRoom` characters only (what is left of a row already begun; at most `width`);
/// the lines after it begin with `indent` blanks (fewer when the width leaves no room).
/// An empty `s` gives one empty line.
std::vector<std::string> WrapText(std::string_view s, std::size_t width, std::size_t indent = 0,
                                  std::size_t firstRoom = static_cast<std::size_t>(-1));
/// `s` with blanks in front up to `width` (unchanged when longer).
std::string RightAlign(std::string_view s, std::size_t width);
/// `s` with blanks behind up to `width` (unchanged when longer).
std::string PadRight(std::string_view s, std::size_t width);

/// `s` safe to write into a log line or a letter: every control character (below 32, and
/// 127) becomes "?", so that no outside name can end a line, forge one or drive a screen.
/// ("A\x1b[2JB\x07") => "A?[2JB?".
std::string SafeText(std::string_view s);

/// Decimal digits of `value` with a "-" in front when negative, no blanks.
std::string Decimal(long long value);

}  // namespace common
