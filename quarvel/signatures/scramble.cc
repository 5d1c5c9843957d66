/*
 * Turns the text of a signature record into a stored line of hexadecimal pairs and back. Decoding
 * runs DescrambleLine and then UnscrambleText; EncodeSignatureLine undoes both in one pass, in
 * reverse order. No state is kept between calls: what varies comes from the line number and the
 * character position, so a line must be decoded with the number it was encoded for.
 */
#include "quarvel/signatures/scramble.h"

#include <array>

#include "common/text/text.h"
#include "quarvel/signatures/hex.h"

namespace quarvel {
namespace {

// Bit i of a permuted byte is bit kBitSource[i] of the byte before.
constexpr std::array<int, 8> kBitSource = {5, 2, 7, 0, 3, 6, 1, 4};

constexpr uint8_t PermuteByBits(uint8_t b) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    // Bit 0 of b lands in bit 3, because kBitSource[3] is 0: 0x01 becomes 0x08.
    if (b & (1u << kBitSource[i])) out = static_cast<uint8_t>(out | (1u << i));
  }
  return out;
}

// Every byte permuted, once: a signature file of thousands of lines is read at each run.
constexpr std::array<uint8_t, 256> kPermuted = [] {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = PermuteByBits(static_cast<uint8_t>(b));
  return table;
}();

}  // namespace

uint8_t LineKey(int lineNumber) {
  const unsigned n = static_cast<unsigned>(lineNumber);
  return static_cast<uint8_t>((n * 0x47u + 0x2Du) ^ (n >> 8));
}

uint8_t PermuteBits(uint8_t b) { return kPermuted[b]; }

uint8_t UnpermuteBits(uint8_t b) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & (1u << i)) out = static_cast<uint8_t>(out | (1u << kBitSource[i]));
  }
  return out;
}

uint8_t PositionValue(std::size_t position) {
  return static_cast<uint8_t>((position * 0x35u + 0x6Bu) ^ (position >> 3));
}

std::string UnscrambleText(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) ^ PositionValue(i + 1));
  }
  return common::Trim(out);
}

std::string DescrambleLine(std::string_view line, int lineNumber) {
  const uint8_t key = LineKey(lineNumber);
  std::string chars;
  chars.reserve(line.size() / 2);
  for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
    const int high = HexDigitValue(line[i]);
    const int low = HexDigitValue(line[i + 1]);
    // A skipped pair adds no character, so the characters after it keep the positions
    // UnscrambleText needs.
    if (high < 0 || low < 0) continue;
    const auto b = static_cast<uint8_t>(high * 16 + low);
    chars.push_back(static_cast<char>(PermuteBits(static_cast<uint8_t>(b ^ key))));
  }
  return chars;
}

std::string EncodeSignatureLine(std::string_view recordText, int lineNumber) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint8_t key = LineKey(lineNumber);
  std::string line;
  line.reserve(recordText.size() * 2);
  for (std::size_t i = 0; i < recordText.size(); ++i) {
    const auto c = static_cast<uint8_t>(static_cast<uint8_t>(recordText[i]) ^ PositionValue(i + 1));
    const auto b = static_cast<uint8_t>(UnpermuteBits(c) ^ key);
    line.push_back(kHex[b >> 4]);
    line.push_back(kHex[b & 15]);
  }
  return line;
}

}  // namespace quarvel
