// The signature file: the loader's line-by-line reading of a file of any bytes (never more
// records than the table holds, every record within its limits), the line decoder on any
// line and line number, the header parse, and the scrambler's round trip.
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/signatures/scramble.h"
#include "quarvel/signatures/signature_file.h"

namespace {

using quarvel::SignatureFileReader;

void CheckRecord(const quarvel::SignatureRecord& record) {
  FUZZ_CHECK(record.PatternText.size() <= quarvel::kMaxPatternText);
  FUZZ_CHECK(record.NameField.size() <= quarvel::kMaxNameField);
  FUZZ_CHECK(record.PatternText.str().find('*') == std::string::npos);
}

void LoadFile(const std::string& bytes) {
  const std::string path = fuzz::FreshScratchDirectory() + "/QUARVEL.SIG";
  fuzz::WriteFile(path, bytes);
  common::TextFileReader file;
  FUZZ_CHECK(file.Open(path).ok());
  SignatureFileReader reader;
  int recordLines = 0;
  while (!file.Eof()) {
    const std::string line = file.ReadLine();
    FUZZ_CHECK(line.size() <= common::kMaxLine);
    const int before = reader.NextLineNumber();
    SignatureFileReader::LineKind kind = reader.AddLine(line);
    FUZZ_CHECK(reader.NextLineNumber() == before + (kind == SignatureFileReader::LineKind::Blank ? 0 : 1));
    if (kind == SignatureFileReader::LineKind::Record || kind == SignatureFileReader::LineKind::LeftOut) ++recordLines;
  }
  FUZZ_CHECK(reader.Records().size() <= quarvel::kMaxSignatures);
  FUZZ_CHECK(static_cast<int>(reader.Records().size()) + reader.LeftOut() == recordLines);
  for (const quarvel::SignatureRecord& record : reader.Records()) CheckRecord(record);
  SignatureFileReader::Verdict verdict = reader.Finish();
  FUZZ_CHECK(reader.HasHeader() || verdict == SignatureFileReader::Verdict::NoHeader);
  const quarvel::SignatureHeader& header = reader.Header();
  FUZZ_CHECK(header.CountWord.size() <= 20);
  FUZZ_CHECK(quarvel::NastiesTextOf(header.CountWord).size() <= 12);
}

void DecodeLine(fuzz::Input& input) {
  const int lineNumber = 1 + input.Byte() + 256 * (input.Byte() & 3);
  const std::string line = input.Piece();
  const std::string marked = quarvel::DecodeSignatureLine(line, lineNumber);
  // At most the 2(c+1) pattern characters of c <= 99 tokens, the ":" and 100 more.
  FUZZ_CHECK(marked.size() <= 2 * 100 + 1 + quarvel::kMaxMarkedTail);
  CheckRecord(quarvel::RecordFromMarkedText(marked));
  quarvel::SignatureHeader header = quarvel::ParseHeaderText(marked);
  FUZZ_CHECK(header.CountWord.size() <= 20);
  quarvel::DecodeHeaderLine(line);

  // What the writer of signature files makes, the loader reads back.
  const std::string text = common::Cut(common::Trim(input.Piece(127)), 127);
  if (!text.empty()) {
    const std::string encoded = quarvel::EncodeSignatureLine(text, lineNumber);
    FUZZ_CHECK(encoded.size() <= common::kMaxLine);
    FUZZ_CHECK(quarvel::UnscrambleText(quarvel::DescrambleLine(encoded, lineNumber)) == text);
  }
  const std::string expanded = quarvel::ExpandPatternText(input.Piece());
  FUZZ_CHECK(expanded.find('*') == std::string::npos);
}

}  // namespace

QUARVEL_FUZZ_TARGET(signature_file) {
  fuzz::Input input(data, size);
  if (input.Bool()) {
    LoadFile(input.Rest());
  } else {
    while (size > 0) {
      DecodeLine(input);
      if (input.Byte() == 0) break;
    }
  }
  return 0;
}
