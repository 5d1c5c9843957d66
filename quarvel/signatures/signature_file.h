// The signature file: a DOS text file holding the patterns of known viruses and trojans.
// Its reading and writing here are pure: lines in, records and header out, and back.
//
// Layout, counting only lines that are not blank once codes 0..32 are trimmed at both ends
// (blank lines are skipped entirely: not numbered, decoded or summed):
//   lines 1..5   free text, summed into the checksum
//   line 6       the header, scrambled, not summed
//   line 7...    one signature record per line, scrambled, summed
// Every line is read as its first 255 characters. See scramble.h for the scrambler.
//
// Marked record text (DecodeSignatureLine): "cc" (token count, decimal), 2*cc pattern
// characters, ":" (inserted by the decoder), kind code ("B"), class ("V" virus, other
// trojan), name. Pattern tokens: two hex digits (one byte), "??" (any byte), "*d" with d
// 1..9 (d bytes of any value).
//
// Header text (decoded line 6 without its third character):
//   <title><one character>::<count word, ended by a blank>...<"."><checksum>
// where the checksum is the signed 32-bit decimal sum of LineChecksum of every summed line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/signatures/signature_record.h"

namespace quarvel {

/// Longest part of the marked record text after its ":".
inline constexpr std::size_t kMaxMarkedTail = 100;
/// Number of the header line; the free-text lines come before it, the records after it.
inline constexpr int kHeaderLine = 6;
/// Most characters of a record text whose scrambled line fits the reader's 255.
inline constexpr std::size_t kMaxRecordText = 127;

// ---- reading ----

/// The marked record text of a stored line with number `lineNumber`: the decoded record
/// text's first 2(c+1) characters, ":", and at most 100 further characters, c being its
/// first two characters read as a decimal number (0 when they are not one).
std::string DecodeSignatureLine(std::string_view line, int lineNumber);

/// Sum over positions j = 1..L of (character code at j + lineNumber + j), wrapping.
/// Example: "AB" as line 7 gives 148.
uint32_t LineChecksum(std::string_view line, int lineNumber);

/// `pattern` with each "*d" (d = 1..9) replaced by 2d "?", leftmost first. A "*0" stands
/// for no bytes and goes; a "*" followed by any other character, or last, becomes "??" so
/// the two-character grid of the pattern holds.
std::string ExpandPatternText(std::string_view pattern);

/// The table entry of a marked record text: PatternText is the text from position 3 up to
/// the first ":", expanded and cut to 128; NameField is up to 30 characters from two
/// characters after that ":" (class letter and name).
SignatureRecord RecordFromMarkedText(std::string_view marked);

/// What the header line says.
struct SignatureHeader {
  std::string HeaderText;      ///< the decoded header without its third character
  std::string Title;           ///< up to the character before the one before the first "::"
  std::string CountWord;       ///< after "::", up to and including the first blank ("" when none in 20)
  bool ChecksumStated = false;  ///< the checksum part reads as a signed 32-bit number
  int32_t StoredChecksum = 0;
};

/// The parts of a header text (the decoded line 6 with its third character removed).
SignatureHeader ParseHeaderText(std::string_view headerText);
/// The header of a stored line 6.
SignatureHeader DecodeHeaderLine(std::string_view line);

/// The count word followed by "nasties", cut to 12 characters.
std::string NastiesTextOf(std::string_view countWord);
/// The count word without blanks read as a 16-bit number; 0 when it is not one.
uint16_t StatedCountOf(std::string_view countWord);

/// Reads the lines of a signature file one at a time, as the loader does; keeps the
/// header, the records (at most kMaxSignatures) and the running checksum.
class SignatureFileReader {
 public:
  enum class LineKind { Blank, FreeText, Header, Record, LeftOut };
  enum class Verdict { Accepted, NoHeader, ChecksumDiffers };

  /// Takes the next line as read (at most 255 characters) and says what it was.
  LineKind AddLine(std::string_view line);
  /// Whether the lines read so far load: NoHeader when fewer than six lines counted,
  /// ChecksumDiffers when the header states a checksum other than the computed one.
  Verdict Finish() const;

  /// The number the next counted line will get (1 before the first).
  int NextLineNumber() const { return next_; }
  /// Number of the last counted line (0 before the first).
  int LastLineNumber() const { return next_ - 1; }
  bool HasHeader() const { return next_ > 6; }
  const SignatureHeader& Header() const { return header_; }
  /// The free-text lines read (lines 1..5), as read.
  const std::vector<std::string>& FreeTexts() const { return freeTexts_; }
  const std::vector<SignatureRecord>& Records() const { return records_; }
  std::vector<SignatureRecord>& Records() { return records_; }
  /// Record lines that found the table full.
  int LeftOut() const { return leftOut_; }
  /// Sum of LineChecksum of every counted line but line 6, modulo 2^32.
  uint32_t Checksum() const { return checksum_; }

 private:
  int next_ = 1;
  SignatureHeader header_;
  std::vector<std::string> freeTexts_;
  std::vector<SignatureRecord> records_;
  int leftOut_ = 0;
  uint32_t checksum_ = 0;
};

// ---- writing ----

/// A record text: the token count (two digits at least), the tokens, kind "B", the class
/// letter and the name. Example: ({"4D", "??", "*2", "50"}, 'V', "Name") gives
/// "044D??*250BVName".
std::string RecordTextOf(const std::vector<std::string>& tokens, char classLetter, std::string_view name);

/// The header text of a title and a record count, before its checksum part:
/// "<title>  ::<count> signatures" (the blank before "::" keeps the title apart from what
/// follows it on the screen and is not part of it).
std::string HeaderTextOf(std::string_view title, std::size_t count);

/// What a signature file is written from: the free texts of lines 1..5, the header text
/// and the record texts. `freeTexts` must not be blank (a blank line is not counted).
struct SignatureFileContent {
  std::vector<std::string> freeTexts;
  std::string headerText;
  std::vector<std::string> recordTexts;
};

/// The stored lines of `content`: the free texts, the scrambled header (with "." and the
/// checksum of the other lines appended when `stateChecksum`), the scrambled records; the
/// file is these lines joined by common::JoinDosLines.
std::vector<std::string> SignatureFileLines(const SignatureFileContent& content, bool stateChecksum = true);

/// The checksum SignatureFileLines states for `content`.
uint32_t SignatureFileChecksum(const SignatureFileContent& content);

}  // namespace quarvel
