// The DOS wildcard match of names, as a directory search and the command interpreter's
// wildcard words use it. Pure functions: no input or output.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/text/text.h"

namespace common {

/// True when the whole of `name` matches the DOS `pattern`: "*.*" matches every name (one
/// without a dot too), "*" stands for any run of characters (none included), "?" for any
/// one character, every other character for itself, ASCII letters in either case (no other
/// byte). `isLiteral(i)` true makes pattern[i] stand for itself even when it is "*" or "?"
/// or part of "*.*" (a quoted or an outside character of a command, say).
template <typename IsLiteral>
bool MatchesDosPattern(std::string_view name, std::string_view pattern, IsLiteral isLiteral) {
  if (pattern == "*.*" && !isLiteral(0) && !isLiteral(1) && !isLiteral(2)) return true;
  auto isWild = [&](std::size_t p, char wildcard) { return pattern[p] == wildcard && !isLiteral(p); };
  // A mismatch goes back to the last "*" and lets it take one character more.
  std::size_t n = 0, p = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && isWild(p, '*')) {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (isWild(p, '?') || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && isWild(p, '*')) ++p;
  return p == pattern.size();
}

/// MatchesDosPattern with every "*" and "?" of `pattern` a wildcard.
inline bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  return MatchesDosPattern(name, pattern, [](std::size_t) { return false; });
}

}  // namespace common
