/*
 * Decides by a plain search which signature records match a block of bytes. A pattern's hex text
 * is turned into bytes run by run; the first run is searched for, and later runs are compared at
 * places counted from that one occurrence, two pattern characters to a byte. MatchingSignatures
 * applies this test to a table in order. Nothing is kept between calls.
 */
#include "quarvel/signatures/matcher.h"

#include <algorithm>

#include "quarvel/signatures/hex.h"

namespace quarvel {
namespace {

// True when `run` stands at `position` of the block, entirely inside it. An empty run
// (the wildcards at the end of a pattern) needs only its position inside the block.
bool StandsAt(std::string_view block, std::size_t position, std::string_view run) {
  // The position is tested first: otherwise the unsigned subtraction could wrap and compare()
  // could throw.
  return position <= block.size() && run.size() <= block.size() - position &&
         block.compare(position, run.size(), run) == 0;
}

}  // namespace

std::string LiteralBytes(std::string_view run) {
  std::string bytes;
  // Written as `i + 1 < size` because `size - 1` would wrap for an empty run.
  for (std::size_t i = 0; i + 1 < run.size(); i += 2) {
    const int high = HexDigitValue(run[i]);
    const int low = HexDigitValue(run[i + 1]);
    // An invalid pair is dropped whole and the pairs after it keep their alignment: "4DZZ5A" gives
    // 4D 5A.
    if (high >= 0 && low >= 0) bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

bool PatternMatches(std::string_view pattern, std::string_view block) {
  const std::size_t firstWildcard = pattern.find('?');
  if (firstWildcard == std::string_view::npos) {
    std::string bytes = LiteralBytes(pattern);
    if (pattern.size() % 2 == 1) {
      const int digit = HexDigitValue(pattern.back());
      if (digit >= 0) bytes.push_back(static_cast<char>(digit));
    }
    // find() reports an empty string at 0, so without the first test an empty pattern would match
    // every block.
    return !bytes.empty() && block.find(bytes) != std::string_view::npos;
  }

  const std::string first = LiteralBytes(pattern.substr(0, firstWildcard - firstWildcard % 2));
  if (first.empty()) return false;
  const std::size_t found = block.find(first);  // only this first occurrence is tried
  if (found == std::string_view::npos) return false;
  const std::size_t pair = pattern.find("??");
  std::size_t position = found + (pair == std::string_view::npos ? firstWildcard : pair) / 2;

  std::string_view rest = pattern.substr(firstWildcard);
  for (;;) {
    while (!rest.empty() && rest.front() == '?') {
      // A lone "?" at the end still counts as one byte; min() keeps remove_prefix within the text.
      rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
      ++position;
    }
    const std::size_t next = rest.find('?');
    if (next == std::string_view::npos) return StandsAt(block, position, LiteralBytes(rest));
    if (!StandsAt(block, position, LiteralBytes(rest.substr(0, next - next % 2)))) return false;
    position += next / 2;
    // What remains starts with "?", so the next round removes at least one character and the loop
    // ends.
    rest.remove_prefix(next);
  }
}

std::vector<std::size_t> MatchingSignatures(const std::vector<SignatureRecord>& table, std::size_t count,
                                            std::string_view block) {
  std::vector<std::size_t> hits;
  const std::size_t end = std::min(count, table.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (PatternMatches(table[i].PatternText, block)) hits.push_back(i);
  }
  return hits;
}

std::string DisplayName(const SignatureRecord& record) {
  const std::string& field = record.NameField;
  const bool virus = !field.empty() && field[0] == 'V';
  // substr(1) would throw on an empty field, hence the separate case.
  return (field.empty() ? std::string() : field.substr(1)) + (virus ? " Virus" : " Trojan");
}

}  // namespace quarvel
