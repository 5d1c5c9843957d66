// The source text of a signature file, and the writer that turns it into the scrambled
// file quarvel loads.
//
// Source text, one item a line (DOS or Linux line ends):
//   # comment                 skipped, as are blank lines
//   title: TEXT               the header's title (at most once; printable ASCII)
//   text: TEXT                free-text lines 1 to 5 of the file (at most five)
//   NAME:CLASS:PATTERN        one signature: CLASS "V" (virus) or "T" (trojan); PATTERN
//                             tokens, blanks between them allowed: two hex digits (a byte),
//                             "??" (any byte), "*" and a digit 1..9 (that many any bytes)
// The keys "title:" and "text:" win over a signature of that name.
//
// Other sources (an importer of foreign signature databases, say) produce a
// SignatureSource and hand it to BuildSignatureFile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarvelsig {

/// One signature of the source.
struct SourceEntry {
  int line = 0;                     ///< line of the source it came from (0 when made otherwise)
  std::string name;                 ///< at most 29 printable ASCII characters
  char classLetter = 'V';           ///< 'V' or 'T'
  std::vector<std::string> tokens;  ///< "4D" (upper case), "??", "*3"
};

/// A whole source: title, free texts, signatures in file order.
struct SignatureSource {
  std::string title;               ///< "" gives the default title
  std::vector<std::string> texts;  ///< at most five; the rest get default texts
  std::vector<SourceEntry> entries;
};

/// Why a line of the source cannot be written.
struct SourceError {
  int line = 0;
  std::string reason;
};

/// The limits a signature must keep so that it loads as written.
inline constexpr std::size_t kMaxName = 29;
inline constexpr std::size_t kMaxTokens = 99;
inline constexpr std::size_t kMaxTitle = 60;
inline constexpr std::size_t kMaxFreeText = 255;
inline constexpr std::string_view kDefaultTitle = "QUARVEL signatures";

/// The tokens of a pattern text ("4D 5A ?? *2 50"), upper-cased; false with `reason` when a
/// token is not one of the three kinds.
bool ParsePattern(std::string_view pattern, std::vector<std::string>& tokens, std::string& reason);

/// Parses a source text. Every problem found is added to `errors` (with its line number);
/// true when there was none.
bool ParseSignatureSource(std::string_view text, SignatureSource& source, std::vector<SourceError>& errors);

/// The record text of an entry: the token count (two digits), the tokens, kind "B", the
/// class letter and the name.
std::string RecordTextOf(const SourceEntry& entry);

/// The reason an entry cannot be held by the format ("" when it can): name, token count,
/// wildcards at either end, the 128 characters of an expanded pattern, the 255 of a line,
/// and a decoding check of the written line.
std::string CheckEntry(const SourceEntry& entry, int fileLine);

/// The bytes of the signature file of `source`: five free-text lines, the header, one line
/// per signature, CR LF each, the checksum in the header. False, with every problem in
/// `errors`, when something cannot be written so that it loads as given.
bool BuildSignatureFile(const SignatureSource& source, std::string& bytes, std::vector<SourceError>& errors);

}  // namespace quarvelsig
