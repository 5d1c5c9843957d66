// Hexadecimal digits as the signature file and its patterns read them.
#pragma once

namespace quarvel {

/// The value of a hexadecimal digit of either case, or -1 when `c` is none.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// Whether `c` is a hexadecimal digit of either case.
constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

}  // namespace quarvel
