/*
 * Builds input for signature tests: whole signature files as bytes, small tables of patterns, and
 * random patterns and blocks meant to match often. RandomPattern cuts its text from given data,
 * while RandomBlock works the other way and plants bytes of a table's records in fresh data. Both
 * draw from the caller's Random in a fixed order, so one seed repeats one case, and a draw added
 * or moved changes what follows it.
 */
#include "quarvel/signatures/signature_test_support.h"

#include "common/text/dos_lines.h"
#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/signature_file.h"

namespace quarvel::test_support {
namespace {

const std::vector<std::string> kFreeTexts = {"Test signature file", "line two", "line three", "line four",
                                             "line five"};

}  // namespace

std::string SignatureFileBytes(const std::vector<std::string>& recordTexts, std::string_view title,
                               std::optional<int64_t> checksum) {
  SignatureFileContent content{kFreeTexts, HeaderTextOf(title, recordTexts.size()), recordTexts};
  if (!checksum) return common::JoinDosLines(SignatureFileLines(content));
  // The stated number follows a dot, 12 giving ".12", and the false below keeps SignatureFileLines
  // from adding a sum of its own, so a test can state a wrong one.
  content.headerText += "." + std::to_string(*checksum);
  return common::JoinDosLines(SignatureFileLines(content, false));
}

std::string SignatureFileWithHeader(const std::vector<std::string>& recordTexts, std::string_view headerText) {
  return common::JoinDosLines(SignatureFileLines({kFreeTexts, std::string(headerText), recordTexts}, false));
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Hex(std::string_view bytes, bool lower) {
  static const char* upperDigits = "0123456789ABCDEF";
  static const char* lowerDigits = "0123456789abcdef";
  const char* digits = lower ? lowerDigits : upperDigits;
  std::string text;
  // Unsigned matters: as a signed char, byte 0xD5 would give a negative index. Here it gives 13
  // and 5, so "D5".
  for (unsigned char c : bytes) {
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
  }
  return text;
}

std::vector<SignatureRecord> Table(const std::vector<std::string>& patterns) {
  std::vector<SignatureRecord> table;
  for (const std::string& p : patterns) {
    SignatureRecord r;
    r.PatternText = p;
    r.NameField = "VTest";
    table.push_back(r);
  }
  return table;
}

std::string RandomPattern(Random& r, const std::string& data, int alphabet) {
  std::string bytes;
  const std::size_t length = 1 + (r.Chance(30) ? r.Below(64) : r.Below(24));
  if (!data.empty() && r.Chance(75)) {
    const std::size_t from = r.Below(data.size());
    // The cut stops at the end of data, so it may be shorter than length, but it holds at least
    // one byte because from is below data.size().
    bytes = data.substr(from, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(r.Byte(alphabet));
  }
  if (r.Chance(20) && !bytes.empty()) bytes[r.Below(bytes.size())] = r.Byte(alphabet);  // a tail that fails
  std::string pattern;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t roll = r.Below(100);
    if (roll < 8) {
      pattern += "??";
    } else if (roll < 10) {
      // Two wildcards replace one byte, so the pairs after them stand one byte later than in data.
      pattern += "????";
    } else if (roll < 11) {
      pattern += "ZZ";
    } else if (roll < 12) {
      pattern += "?";  // breaks the grid of pairs
    } else {
      pattern += Hex(bytes.substr(i, 1), r.Chance(10));
    }
  }
  if (r.Chance(5)) pattern = "??" + pattern;
  if (r.Chance(8)) pattern += "??";
  // There is a character to drop, since bytes is not empty and each of its bytes added at least
  // one.
  if (r.Chance(8)) pattern.pop_back();  // odd length
  if (r.Chance(2)) pattern.clear();
  return pattern.substr(0, 128);
}

std::string RandomBlock(Random& r, const std::vector<SignatureRecord>& table, int alphabet) {
  std::size_t size = r.Chance(5) ? kReadBufferSize : r.Below(r.Chance(50) ? 200 : 3000);
  std::string block;
  const char fill = r.Byte(alphabet);
  for (std::size_t i = 0; i < size; ++i) block.push_back(r.Chance(3) ? fill : r.Byte(alphabet));
  const std::size_t plants = table.empty() ? 0 : r.Below(6);
  for (std::size_t k = 0; k < plants && !block.empty(); ++k) {
    const std::string& pattern = table[r.Below(table.size())].PatternText;
    std::string bytes;
    // An unpaired last character is left out: "4D5" plants one byte.
    for (std::size_t i = 0; i + 1 < pattern.size(); i += 2) {
      const std::string pair = pattern.substr(i, 2);
      const std::string literal = LiteralBytes(pair);
      bytes += literal.empty() ? std::string(1, r.Byte(alphabet)) : literal;
    }
    // This must precede the subtractions below, which would wrap around for a pattern longer than
    // the block.
    if (bytes.size() > block.size()) continue;
    const std::size_t roll = r.Below(3);
    const std::size_t at = roll == 0 ? 0 : roll == 1 ? block.size() - bytes.size() : r.Below(block.size() - bytes.size() + 1);
    // Equal lengths keep the block's size; a later plant may overwrite an earlier one.
    block.replace(at, bytes.size(), bytes);
  }
  return block;
}

}  // namespace quarvel::test_support
