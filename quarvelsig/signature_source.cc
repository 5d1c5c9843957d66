/*
 * Turns signature source text into the bytes of a signature file in two stages.
 * ParseSignatureSource splits the text into title, free texts and entries and checks their form;
 * BuildSignatureFile fills in defaults, runs CheckEntry on each entry and assembles header,
 * checksum and lines. Both append to the caller's error list and go on after a bad line, so one
 * run can report many problems. Entries may also be built without the parser, which is why
 * CheckEntry repeats checks that ParsePattern has made. Records and header are decoded again
 * before the bytes are handed out.
 */
#include "quarvelsig/signature_source.h"

#include <cstdint>

#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/signatures/hex.h"
#include "quarvel/signatures/scramble.h"
#include "quarvel/signatures/signature_file.h"

namespace quarvelsig {
namespace {

constexpr std::string_view kDefaultTexts[] = {
    "QUARVEL virus signature file",
    "written by quarvelsig",
    "lines 1 to 5 are free text, line 6 the header, then one signature a line",
    "every line is part of the checksum: change nothing by hand",
    "install a new edition as ZUP.UPD in the program directory",
};
// File lines are counted from 1, and entry i of a source goes on line kFirstRecordLine + i.
// Encoding depends on that number.
constexpr int kFirstRecordLine = quarvel::kHeaderLine + 1;
constexpr std::size_t kMaxSignatureCount = quarvel::kMaxSignatures;

using quarvel::IsHexDigit;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A string of blanks alone gives an empty one: begin runs up to end, and the second loop then has
// nothing to do.
std::string TrimBlanksAndTabs(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && IsBlankOrTab(s[begin])) ++begin;
  while (end > begin && IsBlankOrTab(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

// The first character that is not printable ASCII, or npos.
std::size_t FirstUnprintable(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c > 126) return i;
  }
  return std::string_view::npos;
}

bool IsByteToken(const std::string& token) { return token.size() == 2 && IsHexDigit(token[0]) && IsHexDigit(token[1]); }

// Joins the tokens without blanks and expands the gaps: "AA", "*9", "*3", "BB" become AA, 24
// question marks and BB, 28 characters for 14 bytes.
std::string ExpandedTokens(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& t : tokens) text += t;
  return quarvel::ExpandPatternText(text);
}

// A key line "key: value": true with the trimmed value when `line` begins with `key` ":".
bool KeyValue(std::string_view line, std::string_view key, std::string& value) {
  // The colon must follow the key directly, so "title_:V:AA" is a signature and "title:V:AA" is a
  // title. The length test comes first because it makes line[key.size()] a valid index.
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') return false;
  value = TrimBlanksAndTabs(line.substr(key.size() + 1));
  return true;
}

// Returns an empty string for a usable title. The title shares the header line with the count and
// the checksum, so it must not contain their marks: "24 hours" is refused for its two leading
// digits, "7 days" passes.
std::string TitleProblem(std::string_view title) {
  if (title.empty()) return "the title is empty";
  if (title.size() > kMaxTitle) return "the title has " + std::to_string(title.size()) + " characters, at most " +
                                       std::to_string(kMaxTitle) + " fit the header";
  if (FirstUnprintable(title) != std::string_view::npos) return "the title holds a character that is not printable ASCII";
  if (title.find('.') != std::string_view::npos) return "the title must not hold a \".\" (it marks the checksum)";
  if (title.find("::") != std::string_view::npos) return "the title must not hold \"::\" (it marks the count)";
  if (title.size() >= 2 && title[0] >= '0' && title[0] <= '9' && title[1] >= '0' && title[1] <= '9')
    return "the title must not begin with two digits (the header would read them as a count)";
  return "";
}

std::string TextProblem(std::string_view text) {
  if (text.empty()) return "a free-text line must not be empty";
  if (text.size() > kMaxFreeText) return "a free-text line has " + std::to_string(text.size()) + " characters, at most 255";
  for (char c : text) {
    // The cast keeps bytes from 128 up out of this test; as a signed char they would be negative
    // and count as control characters. Tabs are allowed.
    if (static_cast<unsigned char>(c) < 32 && c != '\t') return "a free-text line holds a control character";
  }
  return "";
}

}  // namespace

// Reads two characters at a time and treats blanks as optional separators, so "AABB" and "AA BB"
// give the same tokens. On failure, tokens holds those read before the bad one. Wildcards at the
// ends are accepted here and refused by CheckEntry.
bool ParsePattern(std::string_view pattern, std::vector<std::string>& tokens, std::string& reason) {
  tokens.clear();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (IsBlankOrTab(pattern[i])) {
      ++i;
      continue;
    }
    // Counted from 1 within the pattern, not within the source line.
    const std::size_t column = i + 1;
    // Catches a lone character at the end or before a blank: "AA B" fails at column 4. It also
    // guarantees the two characters that the code below takes.
    if (i + 1 >= pattern.size() || IsBlankOrTab(pattern[i + 1])) {
      reason = "token at column " + std::to_string(column) + " has one character (hex bytes take two digits)";
      return false;
    }
    std::string token(pattern.substr(i, 2));
    if (IsHexDigit(token[0]) && IsHexDigit(token[1])) {
      token = common::UpperCase(token);
    } else if (token == "??") {
      // one byte of any value
    } else if (token[0] == '*' && token[1] >= '1' && token[1] <= '9') {
      // a gap of 1 to 9 bytes
    } else {
      reason = "\"" + token + "\" at column " + std::to_string(column) +
               " is no token (two hex digits, \"??\", or \"*\" and a digit 1 to 9)";
      return false;
    }
    tokens.push_back(token);
    i += 2;
  }
  if (tokens.empty()) {
    reason = "the pattern is empty";
    return false;
  }
  return true;
}

// The result tells whether this call added errors, so errors already in the list do not make it
// false. The source is reset first and, after a failure, still holds the entries that were good.
bool ParseSignatureSource(std::string_view text, SignatureSource& source, std::vector<SourceError>& errors) {
  const std::size_t before = errors.size();
  source = SignatureSource();
  bool titleSeen = false;
  const std::vector<std::string> lines = common::SplitDosLines(text, text.size() + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int lineNumber = static_cast<int>(i + 1);
    const std::string line = TrimBlanksAndTabs(lines[i]);
    // Tested after trimming, so an indented "#" also begins a comment. Skipped lines still count
    // in lineNumber.
    if (line.empty() || line[0] == '#') continue;
    auto fail = [&](const std::string& reason) { errors.push_back({lineNumber, reason}); };

    std::string value;
    // Key lines are tried before the signature form, because a title or text may hold colons and
    // would otherwise be split as a signature.
    if (KeyValue(line, "title", value)) {
      if (titleSeen) {
        fail("a second title line");
      } else if (std::string problem = TitleProblem(value); !problem.empty()) {
        fail(problem);
      }
      // Set for a refused title as well, so a later title line is reported as the second one.
      titleSeen = true;
      source.title = value;
      continue;
    }
    if (KeyValue(line, "text", value)) {
      // Counts accepted texts; a refused one does not use up a place.
      if (source.texts.size() == 5) {
        fail("a sixth text line (the file has five)");
      } else if (std::string problem = TextProblem(value); !problem.empty()) {
        fail(problem);
      } else {
        source.texts.push_back(value);
      }
      continue;
    }

    // Splits at the first two colons, so a name cannot hold one. Later colons stay in the pattern
    // and fail there: "a:V:AA:BB" is refused for ":B" at column 3.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) {
      fail("not NAME:CLASS:PATTERN, \"title:\" or \"text:\"");
      continue;
    }
    SourceEntry entry;
    entry.line = lineNumber;
    entry.name = TrimBlanksAndTabs(std::string_view(line).substr(0, first));
    const std::string classText = TrimBlanksAndTabs(std::string_view(line).substr(first + 1, second - first - 1));
    if (classText != "V" && classText != "T") {
      fail("the class is \"" + classText + "\": \"V\" for a virus or \"T\" for a trojan");
      continue;
    }
    entry.classLetter = classText[0];
    std::string reason;
    if (!ParsePattern(std::string_view(line).substr(second + 1), entry.tokens, reason)) {
      fail(reason);
      continue;
    }
    // Comes after the pattern check, so a malformed line beyond the limit is reported for its own
    // mistake.
    if (source.entries.size() == kMaxSignatureCount) {
      fail("more than " + std::to_string(kMaxSignatureCount) + " signatures (the table holds " +
           std::to_string(kMaxSignatureCount) + ")");
      continue;
    }
    source.entries.push_back(std::move(entry));
  }
  return errors.size() == before;
}

std::string RecordTextOf(const SourceEntry& entry) {
  return quarvel::RecordTextOf(entry.tokens, entry.classLetter, entry.name);
}

// Returns the first problem found, or an empty string. fileLine must be the line the record will
// stand on, since the trial encoding below uses it.
std::string CheckEntry(const SourceEntry& entry, int fileLine) {
  if (entry.name.empty()) return "the name is empty";
  if (entry.name.size() > kMaxName)
    return "the name has " + std::to_string(entry.name.size()) + " characters, at most " + std::to_string(kMaxName);
  if (FirstUnprintable(entry.name) != std::string::npos) return "the name holds a character that is not printable ASCII";
  if (entry.name != TrimBlanksAndTabs(entry.name)) return "the name begins or ends with a blank";
  if (entry.classLetter != 'V' && entry.classLetter != 'T') return "the class must be V or T";
  // Must stay ahead of front() and back() below, which need at least one token.
  if (entry.tokens.empty()) return "the pattern is empty";
  if (entry.tokens.size() > kMaxTokens)
    return "the pattern has " + std::to_string(entry.tokens.size()) + " tokens, at most " + std::to_string(kMaxTokens);
  for (const std::string& t : entry.tokens) {
    const bool ok = IsByteToken(t) || t == "??" || (t.size() == 2 && t[0] == '*' && t[1] >= '1' && t[1] <= '9');
    if (!ok) return "\"" + t + "\" is no token";
  }
  if (!IsByteToken(entry.tokens.front())) return "the pattern must begin with a byte (a leading wildcard never matches)";
  if (!IsByteToken(entry.tokens.back())) return "the pattern must end with a byte";
  // Tokens and expanded length are limited separately, because gaps make few tokens long: AA, six
  // "*9", "*8" and BB are 9 tokens but 2 + 108 + 16 + 2 = 128 characters.
  const std::string expanded = ExpandedTokens(entry.tokens);
  if (expanded.size() > quarvel::kMaxPatternText)
    return "the pattern is " + std::to_string(expanded.size()) + " characters long once its gaps are expanded, at most " +
           std::to_string(quarvel::kMaxPatternText);
  const std::string record = RecordTextOf(entry);
  if (record.size() > quarvel::kMaxRecordText)
    return "the signature needs " + std::to_string(record.size()) + " characters, at most " +
           std::to_string(quarvel::kMaxRecordText) + " fit a line (shorten the pattern or the name)";

  // Encodes and decodes the record as a trial, with the same line number both ways. The loaded
  // pattern has its gaps expanded and the loaded name begins with the class letter, so both are
  // compared in that form.
  const std::string line = quarvel::EncodeSignatureLine(record, fileLine);
  const quarvel::SignatureRecord loaded =
      quarvel::RecordFromMarkedText(quarvel::DecodeSignatureLine(line, fileLine));
  if (loaded.PatternText != expanded || loaded.NameField != std::string(1, entry.classLetter) + entry.name)
    return "the signature would not load as written";
  return "";
}

bool BuildSignatureFile(const SignatureSource& source, std::string& bytes, std::vector<SourceError>& errors) {
  const std::size_t before = errors.size();
  const std::string title = source.title.empty() ? std::string(kDefaultTitle) : source.title;
  if (std::string problem = TitleProblem(title); !problem.empty()) errors.push_back({0, problem});
  if (source.texts.size() > 5) errors.push_back({0, "more than five text lines"});
  if (source.entries.size() > kMaxSignatureCount)
    errors.push_back({0, "more than " + std::to_string(kMaxSignatureCount) + " signatures"});

  quarvel::SignatureFileContent content;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string text = i < source.texts.size() ? source.texts[i] : std::string(kDefaultTexts[i]);
    if (std::string problem = TextProblem(text); !problem.empty()) errors.push_back({0, problem});
    content.freeTexts.push_back(text);
  }
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    const SourceEntry& entry = source.entries[i];
    // The line number follows i, not the number of records accepted so far. The two agree as long
    // as no entry is refused, and after a refusal nothing is written.
    if (std::string problem = CheckEntry(entry, kFirstRecordLine + static_cast<int>(i)); !problem.empty()) {
      errors.push_back({entry.line, entry.name + ": " + problem});
      continue;
    }
    content.recordTexts.push_back(RecordTextOf(entry));
  }
  // Stops before the header is made, because its count must cover every entry of the source.
  if (errors.size() != before) return false;

  content.headerText = quarvel::HeaderTextOf(title, content.recordTexts.size());
  const std::vector<std::string> lines = quarvel::SignatureFileLines(content);
  const uint32_t sum = quarvel::SignatureFileChecksum(content);
  // Reads the header back from the finished lines, whose index is one less than the line number.
  // The count is compared with a blank after it, so 12 records must give "12 ", and the checksum
  // as an unsigned 32-bit value.
  const quarvel::SignatureHeader decoded = quarvel::DecodeHeaderLine(lines[quarvel::kHeaderLine - 1]);
  const std::string count = std::to_string(content.recordTexts.size());
  if (common::TrimBlanks(decoded.Title) != title || decoded.CountWord != count + " " || !decoded.ChecksumStated ||
      static_cast<uint32_t>(decoded.StoredChecksum) != sum) {
    errors.push_back({0, "the header would not load as written (check the title)"});
    return false;
  }
  bytes = common::JoinDosLines(lines);
  return true;
}

}  // namespace quarvelsig
