/*
 * Converts the body signatures of an .ndb database into a signature source, and writes the source
 * once it has been read back and built without an error. RunImportNdb hands the database text to
 * ImportNdb, which cuts it into lines; ConvertNdbLine checks a line's fields, ParseNdbPattern
 * turns the hex field into bytes and gaps, TokensOf writes these as source tokens and FitEntry
 * looks for a name length that fits. A line that fails on the way carries one NdbSkip reason,
 * counted for the summary. Lines are converted in file order, because the number of entries taken
 * so far decides the file line an entry is checked on.
 */
#include "quarvelsig/import_ndb.h"

#include <algorithm>

#include "common/platform/disk.h"
#include "common/text/text.h"
#include "quarvel/signatures/signature_file.h"

namespace quarvelsig {
namespace {

constexpr int kWritten = 0;
constexpr int kNothingImported = 1;
constexpr int kTrouble = 2;

// A name cut to fit a line keeps at least this many characters, so that a hit still says
// which signature it was.
constexpr std::size_t kMinCutName = 16;
// Malformed lines named one by one; the rest are only counted.
constexpr std::size_t kMalformedShown = 20;
// One gap token covers at most this many bytes ("*9").
constexpr std::size_t kMaxGapToken = 9;
// Bytes from the first to the last of a pattern: the loader keeps 128 pattern characters,
// two a byte.
constexpr std::size_t kMaxSpan = quarvel::kMaxPatternText / 2;

// The limits in this text (9, 64, 1000, 29 and 16) are typed out and not taken from the constants,
// so a change to a constant has to be repeated here.
constexpr std::string_view kImportNdbHelp =
    "usage: quarvelsig import-ndb NDB SOURCE\n"
    "\n"
    "Converts the body signatures of the .ndb database NDB (lines\n"
    "NAME:TARGET:OFFSET:HEX[:MINLEVEL[:MAXLEVEL]]) into the signature source SOURCE,\n"
    "from which 'quarvelsig build SOURCE QUARVEL.SIG' writes a signature file.\n"
    "\n"
    "Converted: hex bytes, ?? (any byte) and fixed gaps {n}; a run of wildcard bytes\n"
    "becomes * tokens of at most 9 bytes ({12} is *9 *3). Only OFFSET * (anywhere)\n"
    "and the TARGET kinds matched on a file's own bytes (0 any, 1 PE, 6 ELF, 9\n"
    "Mach-O) are taken.\n"
    "Skipped and counted by reason: anchored offsets, other target kinds,\n"
    "alternatives (a|b) and other parenthesised parts, nibble wildcards ?a and a?,\n"
    "variable gaps {n-m} {-n} {n-} [n-m], unbounded gaps *, patterns that begin or\n"
    "end with a wildcard, patterns longer than 64 bytes or too long for one line of\n"
    "the signature file, lines beyond 1000 signatures, and malformed lines (each\n"
    "named on standard error).\n"
    "Names keep printable ASCII (other characters become _) and are cut to 29\n"
    "characters, or down to 16 where a long pattern needs the room. A name holding\n"
    "\"trojan\" or \"backdoor\" (any case) gets class T, every other V. Blank lines and\n"
    "lines beginning with # are passed over. A pattern with wildcards is tried, as\n"
    "quarvel tries it, at the first place of its leading bytes in each block only.\n"
    "Exit code 0 written, 1 nothing could be imported (SOURCE not written), 2 usage\n"
    "or file error.\n";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Expects a character that IsHexDigit accepts; callers test that first. 'C' is lowered to 'c' and
// gives 2 + 10 = 12.
std::size_t HexValue(char c) {
  if (IsDigit(c)) return static_cast<std::size_t>(c - '0');
  return static_cast<std::size_t>(common::AsciiLower(c) - 'a' + 10);
}
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, which must outlive it. Only blanks and tabs go; a
// carriage return stays.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlankOrTab(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrTab(s.back())) s.remove_suffix(1);
  return s;
}

// Empty text is not a number, which makes an empty target field and the gap "{}" malformed.
bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }


// Only `text` is lowered, so `word` has to be given in lower case.
bool HoldsWordAnyCase(std::string_view text, std::string_view word) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), common::AsciiLower);
  return lower.find(word) != std::string::npos;
}

// Something visible for a character in a message: the character, or its code.
std::string Shown(char c) {
  // Where char is signed, a byte such as 0xE9 would be negative and print as a negative code; as
  // unsigned char it is 233.
  const auto code = static_cast<unsigned char>(c);
  if (code > 32 && code < 127) return "\"" + std::string(1, c) + "\"";
  return "character " + std::to_string(code);
}

// A pattern of the database as bytes and gaps; neighbouring gaps are merged.
struct Piece {
  bool gap = false;
  std::size_t size = 0;  // the byte's value, or the gap's length
};

// When `ok` is true, `pieces` begins and ends with a byte and no two gaps stand side by side.
// Otherwise `skip` holds the reason and `pieces` is empty.
struct PatternResult {
  bool ok = false;
  NdbSkip skip = NdbSkip::Malformed;
  std::string detail;
  std::vector<Piece> pieces;
};

// Starts from a new result, so pieces collected before the failure do not reach the caller.
PatternResult Fail(NdbSkip skip, std::string detail = "") {
  PatternResult r;
  r.skip = skip;
  r.detail = std::move(detail);
  return r;
}

void AddGap(std::vector<Piece>& pieces, std::size_t length) {
  if (length == 0) return;
  if (!pieces.empty() && pieces.back().gap) {
    // Beyond the longest pattern the count no longer matters; it must only not wrap.
    pieces.back().size = std::min(pieces.back().size + length, kMaxSpan + 1);
  } else {
    pieces.push_back({true, std::min(length, kMaxSpan + 1)});
  }
}

// The number of a fixed gap "{n}", saturated above the longest pattern.
std::size_t GapLength(std::string_view digits) {
  std::size_t n = 0;
  // The cap is applied after each digit, so the product cannot overflow however many digits there
  // are: "{999}" goes 9, 99 cut to 65, 659 cut to 65. The result 65 is still over the span limit
  // of 64, so such a pattern is turned down as too long.
  for (char c : digits) n = std::min(n * 10 + static_cast<std::size_t>(c - '0'), kMaxSpan + 1);
  return n;
}

// Reads the HEX field; the first part it cannot take, left to right, decides the reason.
PatternResult ParseNdbPattern(std::string_view hex) {
  PatternResult result;
  std::vector<Piece>& pieces = result.pieces;
  std::size_t i = 0;
  while (i < hex.size()) {
    const char c = hex[i];
    const std::string column = " at column " + std::to_string(i + 1) + " of the signature";
    // '\0' stands for the end of the field. A real NUL byte in that place ends in the same
    // malformed result.
    const char next = i + 1 < hex.size() ? hex[i + 1] : '\0';
    if (IsHexDigit(c) || c == '?') {
      if (next == '\0') return Fail(NdbSkip::Malformed, "a lone " + Shown(c) + column + " (bytes take two digits)");
      if (IsHexDigit(c) && IsHexDigit(next)) {
        // "4D" gives 4 * 16 + 13 = 77.
        pieces.push_back({false, HexValue(c) * 16 + HexValue(next)});
      } else if (c == '?' && next == '?') {
        AddGap(pieces, 1);
      } else if (IsHexDigit(next) || next == '?') {
        return Fail(NdbSkip::NibbleWildcard);
      } else {
        return Fail(NdbSkip::Malformed, "a lone " + Shown(c) + column + " (bytes take two digits)");
      }
      i += 2;
    } else if (c == '{') {
      const std::size_t close = hex.find('}', i);
      if (close == std::string_view::npos) return Fail(NdbSkip::Malformed, "a \"{\" without \"}\"" + column);
      const std::string_view inner = hex.substr(i + 1, close - i - 1);
      if (AllDigits(inner)) {
        AddGap(pieces, GapLength(inner));
      } else {
        const std::size_t dash = inner.find('-');
        // Tells a well-formed range from nonsense, since malformed lines are also named one by one
        // and variable gaps are merely counted. "3-5", "-5" and "3-" pass; "-" alone fails on its
        // size, and "3-5-7" fails because "5-7" is not all digits.
        const bool range = dash != std::string_view::npos && inner.size() > 1 &&
                           (dash == 0 || AllDigits(inner.substr(0, dash))) &&
                           (dash + 1 == inner.size() || AllDigits(inner.substr(dash + 1)));
        if (!range) return Fail(NdbSkip::Malformed, "\"{" + std::string(inner) + "}\"" + column + " is no gap");
        return Fail(NdbSkip::VariableGap);
      }
      i = close + 1;
    } else if (c == '*') {
      // Parsing stops at the first star, so a defect further right in the same field is not
      // reported.
      return Fail(NdbSkip::UnboundedGap);
    } else if (c == '(' || c == '!') {
      return Fail(NdbSkip::Alternatives);
    } else if (c == '[') {
      return Fail(NdbSkip::VariableGap);
    } else {
      return Fail(NdbSkip::Malformed, Shown(c) + column + " is not part of a hex signature");
    }
  }
  // This has to come before the edge test: it turns away an empty list, as "{0}" alone leaves, on
  // which front() and back() would be undefined. It also makes a pattern of nothing but wildcards
  // malformed rather than an edge wildcard.
  if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.gap; }))
    return Fail(NdbSkip::Malformed, "the signature holds no byte");
  if (pieces.front().gap || pieces.back().gap) return Fail(NdbSkip::EdgeWildcard);
  result.ok = true;
  return result;
}

std::vector<std::string> TokensOf(const std::vector<Piece>& pieces) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::vector<std::string> tokens;
  for (const Piece& p : pieces) {
    if (!p.gap) {
      // The braces make a string of two characters, the high digit and the low one: 77 gives "4"
      // and "D". The value is at most 255, so both indexes stay below 16.
      tokens.push_back({kDigits[p.size >> 4], kDigits[p.size & 15]});
      continue;
    }
    for (std::size_t left = p.size; left > 0;) {
      const std::size_t run = std::min(left, kMaxGapToken);
      tokens.push_back(run == 1 ? std::string("??") : "*" + std::to_string(run));
      left -= run;
    }
  }
  return tokens;
}

// A byte counts 1 whatever its `size`, which holds its value; a gap counts its length. "4D{3}5A"
// spans 5.
std::size_t SpanOf(const std::vector<Piece>& pieces) {
  std::size_t span = 0;
  for (const Piece& p : pieces) span += p.gap ? p.size : 1;
  return span;
}

// The name as the source can hold it: printable ASCII, no blanks at either end, not read
// as a comment or as one of the source's keys.
std::string CleanName(std::string_view raw) {
  std::string name(Trimmed(raw));
  for (char& c : name) {
    // The test works on single bytes, so a character of two UTF-8 bytes becomes two underscores.
    // Blanks inside the name stay, while a tab there is replaced.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code > 126) c = '_';
  }
  if (!name.empty() && name[0] == '#') name[0] = '_';
  return name;
}

// Trims again, because a cut can leave a blank at the end. The key test looks at the text after
// the cut, the one that gets written: a signature named "text" becomes "text_", or its line would
// be read as a free-text line.
std::string NameCutTo(const std::string& name, std::size_t length) {
  std::string cut(Trimmed(std::string_view(name).substr(0, length)));
  if (cut == "title" || cut == "text") cut += "_";
  return cut;
}

// The entry with the longest name (at most kMaxName, at least kMinCutName characters) that
// the writer takes; the reason when none is taken.
bool FitEntry(SourceEntry& entry, const std::string& name, std::size_t index, NdbSkip& skip) {
  const int fileLine = 7 + static_cast<int>(index);
  const std::size_t longest = std::min(name.size(), kMaxName);
  // A name of 40 characters is tried at 29, 28 and so on down to 16. For a name of 16 or fewer
  // both bounds are equal, so it is tried once, uncut. The test for length > 0 keeps the unsigned
  // counter from wrapping if the name is empty.
  const std::size_t shortest = std::min(longest, kMinCutName);
  for (std::size_t length = longest; length >= shortest && length > 0; --length) {
    entry.name = NameCutTo(name, length);
    if (CheckEntry(entry, fileLine).empty()) return true;
  }
  // Refused even with a name of one character: not a question of room.
  entry.name = NameCutTo(name, 1);
  // The one-character name is a probe: if the entry passes with it, room was the trouble. It stays
  // in `entry`, which therefore has no usable name when this returns false.
  skip = CheckEntry(entry, fileLine).empty() ? NdbSkip::LineTooLong : NdbSkip::Refused;
  return false;
}

// The text of a file name or path for a comment line: control characters become "?".
std::string CommentSafe(std::string_view text) {
  // A line feed in a path would end the comment line, and the rest of the path would then be read
  // as a line of the source.
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

}  // namespace

std::string_view NdbSkipText(NdbSkip skip) {
  switch (skip) {
    case NdbSkip::Malformed: return "malformed lines";
    case NdbSkip::Anchored: return "anchored offset (not \"*\")";
    case NdbSkip::TargetType: return "target kind other than 0, 1, 6, 9 (contents decoded first)";
    case NdbSkip::Alternatives: return "alternatives (a|b), negations and other parenthesised parts";
    case NdbSkip::NibbleWildcard: return "nibble wildcards (?a, a?)";
    case NdbSkip::VariableGap: return "variable gaps ({n-m}, {-n}, {n-}, [n-m])";
    case NdbSkip::UnboundedGap: return "unbounded gaps (*)";
    case NdbSkip::EdgeWildcard: return "begins or ends with a wildcard";
    case NdbSkip::TooLong: return "longer than 64 bytes";
    case NdbSkip::LineTooLong: return "too long for one line of the signature file";
    case NdbSkip::TableFull: return "beyond the 1000 signatures of a signature file";
    case NdbSkip::Refused: return "refused by the signature writer";
  }
  return "";
}

// The shape of the line is judged first: field count, name, target number, empty fields. Only a
// line that passes can be skipped as anchored or for its target kind, and the hex field is parsed
// last. The reason counted is thus the first one met in this order.
NdbLine ConvertNdbLine(std::string_view line, std::size_t index) {
  NdbLine result;
  auto malformed = [&result](std::string detail) {
    result.skip = NdbSkip::Malformed;
    result.detail = std::move(detail);
    return result;
  };
  // Empty fields are kept, so "A::*:4D5A" has four fields and fails on its empty target, and a
  // line without a colon has one.
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = line.find(':', start);
    fields.push_back(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 4 || fields.size() > 6)
    return malformed(std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                     ", a body signature has 4 to 6 (NAME:TARGET:OFFSET:HEX[:MINLEVEL[:MAXLEVEL]])");
  const std::string name = CleanName(fields[0]);
  if (name.empty()) return malformed("the name is empty");
  const std::string_view target = Trimmed(fields[1]);
  if (!AllDigits(target)) return malformed("the target kind \"" + std::string(target) + "\" is not a number");
  const std::string_view offset = Trimmed(fields[2]);
  if (offset.empty()) return malformed("the offset is empty");
  const std::string_view hex = Trimmed(fields[3]);
  if (hex.empty()) return malformed("the signature is empty");

  if (offset != "*") {
    result.skip = NdbSkip::Anchored;
    return result;
  }
  // Drops leading zeros, so "01" compares as "1". For "000" the search returns npos, and the
  // minimum picks the last digit, leaving "0". The target has at least one digit here, so size() -
  // 1 does not wrap.
  const std::string_view kind = target.substr(std::min(target.find_first_not_of('0'), target.size() - 1));
  if (kind != "0" && kind != "1" && kind != "6" && kind != "9") {
    result.skip = NdbSkip::TargetType;
    return result;
  }
  PatternResult pattern = ParseNdbPattern(hex);
  if (!pattern.ok) {
    result.skip = pattern.skip;
    result.detail = std::move(pattern.detail);
    return result;
  }
  if (SpanOf(pattern.pieces) > kMaxSpan) {
    result.skip = NdbSkip::TooLong;
    return result;
  }
  // Looks at the whole name, before FitEntry cuts it, so a "trojan" in the part that is lost still
  // gives class T.
  result.entry.classLetter = HoldsWordAnyCase(name, "trojan") || HoldsWordAnyCase(name, "backdoor") ? 'T' : 'V';
  result.entry.tokens = TokensOf(pattern.pieces);
  result.imported = FitEntry(result.entry, name, index, result.skip);
  return result;
}

NdbImport ImportNdb(std::string_view text) {
  NdbImport imported;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    // A last line without a line feed makes find return npos; the minimum turns that into the end
    // of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // The carriage return goes before the trimming, which would stop at it. Left in place, an
    // empty CR LF line would count as a malformed signature.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;

    ++imported.signatureLines;
    NdbLine converted = ConvertNdbLine(line, imported.source.entries.size());
    // Lines are still converted when the table is full, so those with a defect of their own are
    // counted under it, and TableFull covers just the ones that would have been taken.
    if (converted.imported && imported.source.entries.size() == quarvel::kMaxSignatures) {
      converted.imported = false;
      converted.skip = NdbSkip::TableFull;
    }
    if (converted.imported) {
      // The entry's line is an int; the cap keeps a huge line number from turning negative in the
      // conversion.
      converted.entry.line = static_cast<int>(std::min<std::size_t>(lineNumber, 0x7FFFFFFF));
      imported.source.entries.push_back(std::move(converted.entry));
      continue;
    }
    // The reason is used as an index, so the NdbSkip values must run from 0 without gaps, with
    // Refused last, as kNdbSkipKinds is derived from it. Each counted line ends either as an entry
    // or here, so signatureLines equals the entries plus skippedTotal.
    ++imported.skipped[static_cast<std::size_t>(converted.skip)];
    ++imported.skippedTotal;
    if (converted.skip == NdbSkip::Malformed) imported.malformed.push_back({lineNumber, converted.detail});
  }
  return imported;
}

std::string NdbSourceText(const NdbImport& imported, std::string_view origin) {
  std::string text = "# Signature source written by quarvelsig import-ndb from " + CommentSafe(origin) + "\n";
  text += "# " + std::to_string(imported.source.entries.size()) + " signatures imported, " +
          std::to_string(imported.skippedTotal) + " lines skipped.\n";
  text += "# Build the signature file with: quarvelsig build THIS-FILE QUARVEL.SIG\n\n";
  for (const SourceEntry& entry : imported.source.entries) {
    text += entry.name + ":" + std::string(1, entry.classLetter) + ":";
    for (std::size_t i = 0; i < entry.tokens.size(); ++i) text += (i == 0 ? "" : " ") + entry.tokens[i];
    text += "\n";
  }
  return text;
}

int RunImportNdb(const std::vector<std::string>& args, const common::OutputStreams& streams) {
  auto err = [&streams](const std::string& text) { streams.err(text); };
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
    streams.out(kImportNdbHelp);
    return kWritten;
  }
  if (args.size() != 3) {
    err("quarvelsig: import-ndb takes NDB and SOURCE\n");
    err(std::string(kImportNdbHelp));
    return kTrouble;
  }
  const std::string& ndbPath = args[1];
  const std::string& sourcePath = args[2];
  std::string ndb;
  if (common::FileResult read = common::ReadWholeFile(ndbPath, ndb); !read.ok()) {
    err("quarvelsig: cannot read the database: " + read.message + "\n");
    return kTrouble;
  }
  // Stops before any output is written, as the source would otherwise take the place of the
  // database it was made from.
  if (common::SameEntry(ndbPath, sourcePath)) {
    err("quarvelsig: " + sourcePath + " is the database itself; name another file for the source\n");
    return kTrouble;
  }

  const NdbImport imported = ImportNdb(ndb);
  // With 23 malformed lines, 20 are named and one closing line speaks of 3 more.
  for (std::size_t i = 0; i < imported.malformed.size() && i < kMalformedShown; ++i) {
    err(ndbPath + ":" + std::to_string(imported.malformed[i].line) + ": malformed, skipped: " +
        imported.malformed[i].detail + "\n");
  }
  if (imported.malformed.size() > kMalformedShown)
    err(ndbPath + ": " + std::to_string(imported.malformed.size() - kMalformedShown) +
        " more malformed lines skipped\n");

  std::string summary = ndbPath + ": " + std::to_string(imported.signatureLines) + " signature lines, " +
                        std::to_string(imported.source.entries.size()) + " imported, " +
                        std::to_string(imported.skippedTotal) + " skipped\n";
  for (std::size_t kind = 0; kind < kNdbSkipKinds; ++kind) {
    if (imported.skipped[kind] == 0) continue;
    std::string count = std::to_string(imported.skipped[kind]);
    if (count.size() < 8) count.insert(0, 8 - count.size(), ' ');
    summary += "  skipped " + count + "  " + std::string(NdbSkipText(static_cast<NdbSkip>(kind))) + "\n";
  }
  // Printed before the test for an empty result, so that the reasons are seen even when nothing
  // could be imported.
  streams.out(summary);
  if (imported.source.entries.empty()) {
    err("quarvelsig: no signature of " + ndbPath + " could be imported; " + sourcePath + " not written\n");
    return kNothingImported;
  }

  // What is written must build: read it back as `quarvelsig build` reads it.
  const std::string text = NdbSourceText(imported, ndbPath);
  // The built bytes are thrown away; only the problems matter. The entry counts are compared too,
  // because an entry read back as a comment or a key would give no error. Line numbers in the
  // message belong to the generated text and not to the database.
  SignatureSource reread;
  std::vector<SourceError> errors;
  std::string bytes;
  if (ParseSignatureSource(text, reread, errors)) BuildSignatureFile(reread, bytes, errors);
  if (!errors.empty() || reread.entries.size() != imported.source.entries.size()) {
    err("quarvelsig: the imported source would not build (line " +
        (errors.empty() ? std::string("?") : std::to_string(errors[0].line) + ": " + errors[0].reason) +
        "); " + sourcePath + " not written\n");
    return kTrouble;
  }
  if (common::FileResult written = common::WriteFileAtomically(sourcePath, text); !written.ok()) {
    err("quarvelsig: cannot write the source: " + written.message + "\n");
    return kTrouble;
  }
  streams.out("wrote " + sourcePath + ": " + std::to_string(imported.source.entries.size()) + " signatures\n");
  return kWritten;
}

}  // namespace quarvelsig
