// The scrambler of the signature file: the constants that turn a stored line into its
// record text and back. The loader of quarvel and the quarvelsig tool both use these and
// nothing else, so a file written by one is read by the other. Changing any constant here
// makes every existing signature file unreadable.
//
// From line 6 on, a line of the file is a string of hexadecimal pairs. Decoding one line
// with number n:
//   byte b  --(xor LineKey(n))-->  --(PermuteBits)-->  character c at position p
//   c  --(xor PositionValue(p))-->  character of the record text
// and the record text is then trimmed of codes 0..32 at both ends. Encoding runs the same
// steps backwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel {

/// The key of line `lineNumber` (1-based), combined by exclusive or with every byte of it.
uint8_t LineKey(int lineNumber);

/// `b` with its eight bits moved by the scrambler's fixed permutation of bit positions.
uint8_t PermuteBits(uint8_t b);
/// The inverse of PermuteBits: UnpermuteBits(PermuteBits(b)) == b for every byte.
uint8_t UnpermuteBits(uint8_t b);

/// The value combined by exclusive or with the character at `position` (counted from 1).
uint8_t PositionValue(std::size_t position);

/// The record text of a decoded character string: every character combined with
/// PositionValue of its position, then codes 0..32 removed at both ends.
std::string UnscrambleText(std::string_view text);

/// The scrambled line (upper-case hexadecimal pairs) that decodes to `recordText` as line
/// `lineNumber`. The text should not begin or end with codes 0..32 (decoding trims them)
/// and must be at most 127 characters for the line to fit the reader's 255.
std::string EncodeSignatureLine(std::string_view recordText, int lineNumber);

/// The characters of a scrambled line before UnscrambleText: each valid pair of
/// hexadecimal digits (either case) gives PermuteBits(byte xor LineKey); an invalid pair
/// gives nothing and an odd last character is ignored.
std::string DescrambleLine(std::string_view line, int lineNumber);

}  // namespace quarvel
