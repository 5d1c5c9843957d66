// The signature matchers on any patterns and any bytes: the fast engine finds exactly the
// records the reference matcher finds, block after block with one scratch, and so does the
// scan of a file on several threads, block for block; a pattern made of
// bytes of the block always matches it; a hit stays a hit when more bytes follow (the first
// occurrence of a pattern's first run does not move); an empty block matches nothing.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_engine.h"
#include "quarvel/upload/scan_blocks.h"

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

// Bytes to be read at any offset, as a file is.
class BytesAt : public quarvel::PositionedSource {
 public:
  explicit BytesAt(std::string_view bytes) : bytes_(bytes) {}
  long ReadAt(char* buf, std::size_t n, uint64_t offset, int&) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, bytes_.size() - offset);
    bytes_.copy(buf, got, offset);
    return static_cast<long>(got);
  }

 private:
  std::string_view bytes_;
};

}  // namespace

QUARVEL_FUZZ_TARGET(signature_matcher) {
  fuzz::Input input(data, size);
  const uint8_t count = input.Byte() % 9;
  std::vector<std::string> shapes;
  for (uint8_t i = 0; i < count; ++i) shapes.push_back(input.Piece(64));
  const std::string raw = input.Piece(140);  // a pattern text as a damaged file may hold it
  const std::string more = input.Piece(32);
  const uint8_t sliceStart = input.Byte(), sliceLength = input.Byte();
  const uint8_t blockShape = input.Byte();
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
  // The file block + more in blocks of 1 to 64 bytes, on one to three threads.
  const std::string file = block + more;
  const std::size_t blockSize = 1 + blockShape % 64;
  std::vector<std::vector<std::size_t>> blockHits;
  uint64_t bytesRead = 0;
  quarvel::ScanWorkspace workspace;
  const int ended = quarvel::ScanBlocks(engine, BytesAt(file), blockSize, 1 + (blockShape >> 6) % 3, workspace, bytesRead,
                                        [&](const std::vector<std::size_t>& found) { blockHits.push_back(found); });
  FUZZ_CHECK(ended == 0 && bytesRead == file.size());
  FUZZ_CHECK(blockHits.size() == (file.size() + blockSize - 1) / blockSize);
  for (std::size_t b = 0; b < blockHits.size(); ++b) {
    FUZZ_CHECK(blockHits[b] == quarvel::MatchingSignatures(table, table.size(), std::string_view(file).substr(b * blockSize, blockSize)));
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
