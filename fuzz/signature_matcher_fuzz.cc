// The signature matchers on any patterns and any bytes: the fast engine finds exactly the
// records the reference matcher finds, block after block with one scratch; a pattern made of
// bytes of the block always matches it; a hit stays a hit when more bytes follow (the first
// occurrence of a pattern's first run does not move); an empty block matches nothing.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/upload/scan.h"
#include "quarvel/upload/scan_engine.h"

namespace {

std::string Hex(unsigned char b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

// A pattern text from `shape`: one token per byte, a wildcard for bytes with both top bits
// set, else a byte of `block` picked by the value (or the value itself when there is none).
std::string PatternFrom(std::string_view shape, std::string_view block) {
  std::string pattern;
  for (unsigned char b : shape) {
    if ((b & 0xC0) == 0xC0) pattern += "??";
    else pattern += Hex(block.empty() ? b : static_cast<unsigned char>(block[b % block.size()]));
  }
  return pattern;
}

}  // namespace

QUARVEL_FUZZ_TARGET(signature_matcher) {
  fuzz::Input input(data, size);
  const uint8_t count = input.Byte() % 9;
  std::vector<std::string> shapes;
  for (uint8_t i = 0; i < count; ++i) shapes.push_back(input.Piece(64));
  const std::string raw = input.Piece(140);  // a pattern text as a damaged file may hold it
  const std::string more = input.Piece(32);
  const uint8_t sliceStart = input.Byte(), sliceLength = input.Byte();
  const std::string block = input.Rest();

  std::vector<quarvel::SignatureRecord> table;
  for (const std::string& shape : shapes) {
    quarvel::SignatureRecord record;
    record.PatternText = PatternFrom(shape, block);
    record.NameField = "VTest";
    table.push_back(record);
  }
  if (!raw.empty()) {
    quarvel::SignatureRecord record;
    record.PatternText = raw;
    record.NameField = "TRaw";
    table.push_back(record);
  }
  const std::vector<std::size_t> hits = quarvel::MatchingSignatures(table, table.size(), block);
  const std::vector<std::size_t> longerHits = quarvel::MatchingSignatures(table, table.size(), block + more);

  const quarvel::ScanEngine engine(table, table.size());
  FUZZ_CHECK(engine.RecordCount() == table.size());
  quarvel::ScanScratch scratch;
  std::vector<std::size_t> engineHits;
  for (const std::string& piece : {block, block + more, more, block}) {
    engine.Scan(piece, scratch, engineHits);
    FUZZ_CHECK(engineHits == quarvel::MatchingSignatures(table, table.size(), piece));
  }
  for (std::size_t hit : hits) {
    FUZZ_CHECK(hit < table.size());
    FUZZ_CHECK(std::find(longerHits.begin(), longerHits.end(), hit) != longerHits.end());
  }
  for (const quarvel::SignatureRecord& record : table) FUZZ_CHECK(!quarvel::PatternMatches(record.PatternText.str(), ""));

  if (!block.empty()) {
    const std::size_t start = sliceStart % block.size();
    const std::size_t length = 1 + sliceLength % std::min<std::size_t>(64, block.size() - start);
    std::string literal;
    for (std::size_t i = start; i < start + length && i < block.size(); ++i) literal += Hex(static_cast<unsigned char>(block[i]));
    FUZZ_CHECK(quarvel::PatternMatches(literal, block));
  }
  return 0;
}
