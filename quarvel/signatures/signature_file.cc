#include "quarvel/signatures/signature_file.h"

#include <cstdint>
#include <limits>

#include "common/text/text.h"
#include "quarvel/signatures/scramble.h"

namespace quarvel {
namespace {

// Matches what DecodeHeaderLine can deliver when the count reads 0: two characters before the
// inserted ":" and kMaxMarkedTail after it.
constexpr std::size_t kMaxHeaderText = 102;
constexpr std::size_t kMaxCountWordArea = 20;
constexpr std::size_t kMaxChecksumArea = 18;
constexpr std::size_t kMaxNastiesText = 12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with optional leading blanks and nothing after its digits; false when
// `text` is not one or the value exceeds `max`.
bool ReadUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checking after each digit stops long input before the 64-bit value can wrap, given the
    // limits used in this file. After a false return, value may hold a partial number.
    if (value > max) return false;
  }
  return true;
}

// The token count c of a record text: its first two characters as a decimal number.
int TokenCount(std::string_view recordText) {
  uint64_t value = 0;
  // Leading blanks are allowed but trailing ones are not: " 5" reads 5, while "5 " reads 0.
  return ReadUnsigned(recordText.substr(0, 2), 99, value) ? static_cast<int>(value) : 0;
}

// A signed 32-bit decimal number, blanks around it allowed.
bool ReadChecksum(std::string_view text, int32_t& value) {
  std::string number = common::TrimBlanks(text);
  std::string_view digits = number;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // ReadUnsigned skips leading blanks, so without this test "- 42" would pass as -42.
  if (digits.empty() || digits[0] == ' ') return false;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  if (!ReadUnsigned(digits, limit, magnitude)) return false;
  // The magnitude may be 2147483648, which has no positive 32-bit form, so the sign is applied in
  // 64 bits before narrowing.
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return true;
}

}  // namespace

// ---- reading ----

std::string DecodeSignatureLine(std::string_view line, int lineNumber) {
  const std::string record = UnscrambleText(DescrambleLine(line, lineNumber));
  // The head is the two count characters plus two per token: "03AABBCCBVName" has count 3, so the
  // ":" goes in after 8 characters. The minimum keeps a record shorter than its count claims from
  // pushing substr past the end.
  const std::size_t head = std::min(record.size(), static_cast<std::size_t>(2 * (TokenCount(record) + 1)));
  return record.substr(0, head) + ":" + record.substr(head, kMaxMarkedTail);
}

uint32_t LineChecksum(std::string_view line, int lineNumber) {
  uint32_t sum = 0;
  for (std::size_t j = 1; j <= line.size(); ++j) {
    sum += static_cast<uint32_t>(static_cast<uint8_t>(line[j - 1])) + static_cast<uint32_t>(lineNumber) +
           static_cast<uint32_t>(j);
  }
  return sum;
}

std::string ExpandPatternText(std::string_view pattern) {
  std::string out(pattern);
  for (std::size_t star = out.find('*'); star != std::string::npos; star = out.find('*', star)) {
    const char next = star + 1 < out.size() ? out[star + 1] : '\0';
    if (next >= '1' && next <= '9') {
      out.replace(star, 2, std::string(static_cast<std::size_t>(2 * (next - '0')), '?'));
    } else if (next == '0') {
      out.erase(star, 2);
    } else {
      // The character after the star is consumed with it, even if it is another star; a star at
      // the very end has just itself to replace.
      out.replace(star, star + 1 < out.size() ? 2 : 1, "??");
    }
  }
  return out;
}

SignatureRecord RecordFromMarkedText(std::string_view marked) {
  SignatureRecord record;
  const std::size_t colon = marked.find(':');
  if (colon == std::string_view::npos) return record;
  // The cut follows the expansion, so the limit applies to the expanded pattern.
  if (colon > 2) record.PatternText = common::Cut(ExpandPatternText(marked.substr(2, colon - 2)), kMaxPatternText);
  // The two skipped characters are the ":" and the kind code, so the field starts with the class
  // letter.
  if (colon + 2 < marked.size()) record.NameField = marked.substr(colon + 2, kMaxNameField);
  return record;
}

SignatureHeader ParseHeaderText(std::string_view headerText) {
  SignatureHeader header;
  header.HeaderText = common::Cut(headerText, kMaxHeaderText);
  // Views the stored, already shortened copy, so a "::" or "." beyond the limit is not found.
  // HeaderText must stay unchanged while the parts are taken from it.
  const std::string_view text = header.HeaderText;
  const std::size_t separator = text.find("::");
  if (separator != std::string_view::npos) {
    // Drops the one character before "::". At separator 0 the subtraction would wrap and take the
    // whole text as title.
    if (separator > 0) header.Title = text.substr(0, separator - 1);
    const std::string_view area = text.substr(separator + 2, kMaxCountWordArea);
    const std::size_t blank = area.find(' ');
    // The blank is kept in the word because NastiesTextOf appends "nasties" directly to it.
    if (blank != std::string_view::npos) header.CountWord = area.substr(0, blank + 1);
  }
  const std::size_t dot = text.find('.');
  const std::string_view area =
      dot == std::string_view::npos ? text.substr(0, kMaxChecksumArea) : text.substr(dot + 1, kMaxChecksumArea);
  // ReadChecksum writes its result just on success, so StoredChecksum stays 0 when no checksum is
  // stated.
  header.ChecksumStated = ReadChecksum(area, header.StoredChecksum);
  return header;
}

SignatureHeader DecodeHeaderLine(std::string_view line) {
  std::string text = DecodeSignatureLine(line, kHeaderLine);
  // A header starting with "00" or with no number has count 0, so DecodeSignatureLine put its ":"
  // at index 2: "QU:ARVEL" becomes "QUARVEL" again.
  if (text.size() > 2) text.erase(2, 1);
  return ParseHeaderText(text);
}

std::string NastiesTextOf(std::string_view countWord) {
  return common::Cut(std::string(countWord) + "nasties", kMaxNastiesText);
}

uint16_t StatedCountOf(std::string_view countWord) {
  std::string digits;
  for (char c : countWord) {
    if (c != ' ') digits.push_back(c);
  }
  uint64_t value = 0;
  if (!ReadUnsigned(digits, std::numeric_limits<uint16_t>::max(), value)) return 0;
  return static_cast<uint16_t>(value);
}

SignatureFileReader::LineKind SignatureFileReader::AddLine(std::string_view line) {
  // Returns before the number is taken: counting a blank line would shift the key and the checksum
  // of the lines after it.
  if (common::Trim(line).empty()) return LineKind::Blank;
  const int n = next_++;
  if (n == kHeaderLine) {
    header_ = DecodeHeaderLine(line);
    return LineKind::Header;
  }
  // Summed before the table limit is checked, so records left out still count and a file with too
  // many can match its stated checksum.
  checksum_ += LineChecksum(line, n);
  if (n < kHeaderLine) {
    freeTexts_.emplace_back(line);
    return LineKind::FreeText;
  }
  if (records_.size() >= kMaxSignatures) {
    ++leftOut_;
    return LineKind::LeftOut;
  }
  records_.push_back(RecordFromMarkedText(DecodeSignatureLine(line, n)));
  return LineKind::Record;
}

SignatureFileReader::Verdict SignatureFileReader::Finish() const {
  if (!HasHeader()) return Verdict::NoHeader;
  // The stored value is signed and the running sum unsigned; the cast compares them modulo 2^32,
  // so -42 matches 4294967254.
  if (header_.ChecksumStated && static_cast<uint32_t>(header_.StoredChecksum) != checksum_)
    return Verdict::ChecksumDiffers;
  return Verdict::Accepted;
}

// ---- writing ----

std::string RecordTextOf(const std::vector<std::string>& tokens, char classLetter, std::string_view name) {
  // Decoding takes two count characters and two characters per token, so a record that is to be
  // read back needs at most 99 tokens, each two characters long.
  std::string text = common::Decimal(static_cast<long long>(tokens.size()));
  if (text.size() < 2) text.insert(0, "0");
  for (const std::string& t : tokens) text += t;
  return text + "B" + std::string(1, classLetter) + std::string(name);
}

std::string HeaderTextOf(std::string_view title, std::size_t count) {
  // ParseHeaderText splits at the first "::" and the first ".", so the title should contain
  // neither. The blank after the count ends the count word.
  return std::string(title) + "  ::" + common::Decimal(static_cast<long long>(count)) + " signatures";
}

namespace {

std::vector<std::string> RecordLines(const SignatureFileContent& content) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < content.recordTexts.size(); ++i)
    lines.push_back(EncodeSignatureLine(content.recordTexts[i], kHeaderLine + 1 + static_cast<int>(i)));
  return lines;
}

uint32_t ChecksumOf(const std::vector<std::string>& freeTexts, const std::vector<std::string>& records) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < freeTexts.size(); ++i) sum += LineChecksum(freeTexts[i], static_cast<int>(i + 1));
  for (std::size_t i = 0; i < records.size(); ++i)
    sum += LineChecksum(records[i], kHeaderLine + 1 + static_cast<int>(i));
  return sum;
}

}  // namespace

uint32_t SignatureFileChecksum(const SignatureFileContent& content) {
  return ChecksumOf(content.freeTexts, RecordLines(content));
}

std::vector<std::string> SignatureFileLines(const SignatureFileContent& content, bool stateChecksum) {
  const std::vector<std::string> records = RecordLines(content);
  std::string header = content.headerText;
  // The sum is written as a signed number, the form ReadChecksum accepts: 4294967254 becomes
  // ".-42".
  if (stateChecksum)
    header += "." + common::Decimal(static_cast<int32_t>(ChecksumOf(content.freeTexts, records)));
  std::vector<std::string> lines = content.freeTexts;
  lines.push_back(EncodeSignatureLine(header, kHeaderLine));
  lines.insert(lines.end(), records.begin(), records.end());
  return lines;
}

}  // namespace quarvel
