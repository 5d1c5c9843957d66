#include "quarvel/upload/signatures.h"

#include <cstdint>
#include <limits>

#include "common/platform/disk.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "common/time/dates.h"
#include "quarvel/state/banner.h"
#include "quarvel/upload/scramble.h"

namespace quarvel {
namespace {

constexpr int kHeaderLine = 6;
constexpr int kFatalExit = 255;
constexpr int kHeaderFileExit = 0;
constexpr std::size_t kMaxHeaderText = 102;
constexpr std::size_t kMaxCountWordArea = 20;
constexpr std::size_t kMaxChecksumArea = 18;
constexpr std::size_t kMaxNastiesText = 12;
constexpr std::size_t kBoxWidth = 75;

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
    if (value > max) return false;
  }
  return true;
}

// The token count c of a record text: its first two characters as a decimal number.
int TokenCount(std::string_view recordText) {
  uint64_t value = 0;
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
  if (digits.empty() || digits[0] == ' ') return false;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  if (!ReadUnsigned(digits, limit, magnitude)) return false;
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return true;
}

[[noreturn]] void StopMissingFile(RunState& state, const std::string& path) {
  const std::string title = state.ProgramBaseName + " [" + common::Trim(state.config.ProgramName) + "]" +
                            state.config.ProgramVersion;
  state.console->WriteLine(ShowBanner(state, title, path + " virus signature file missing "));
  FatalStop(state, kFatalExit, true);
}

[[noreturn]] void StopCorrupted(RunState& state, const std::string& path) {
  common::Console& console = *state.console;
  console.WriteLine("");
  console.WriteLine("");
  console.WriteLine(path + " Data File Corrupted, program stopped.");
  console.WriteLine("Copy a clean \"" + std::string(kSignatureUpdateName) + "\" Data File back into " +
                    state.ProgramDirectory);
  console.WriteLine("");
  FatalStop(state, kFatalExit, true);
}

// The highlighted parts are recoloured after the line is written, since the console writes
// at the cursor in the normal colour only.
[[noreturn]] void StopHeaderFileMissing(RunState& state, const std::string& headerName) {
  common::Console& console = *state.console;
  console.WriteLine("");
  const std::string lead = "ERROR: Compression Header File ";
  const std::string marked = " " + headerName + " ";
  console.Write(lead + marked + " does NOT exist !");
  console.HighlightCells(static_cast<int>(lead.size()) + 1, static_cast<int>(marked.size()),
                         common::ConsoleColour::Highlight);
  console.WriteLine("");
  const std::string lead2 = "       to reinstall " + state.config.ProgramName + " re-run ";
  const std::string marked2 = " " + state.ProgramBaseName + " /install ";
  console.Write(lead2 + marked2 + " ");
  console.HighlightCells(static_cast<int>(lead2.size()) + 1, static_cast<int>(marked2.size()),
                         common::ConsoleColour::Highlight);
  console.WriteLine("");
  FatalStop(state, kHeaderFileExit, true);
}

std::string BoxLine(char left, char right) {
  return std::string(1, left) + std::string(kBoxWidth, '\xCD') + std::string(1, right);
}

std::string BoxText(std::string_view text) { return "\xB3" + common::Center(text, kBoxWidth) + "\xB3"; }

}  // namespace

// ---- pure parts ----

std::string DecodeSignatureLine(std::string_view line, int lineNumber) {
  const std::string record = UnscrambleText(DescrambleLine(line, lineNumber));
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
      out.replace(star, star + 1 < out.size() ? 2 : 1, "??");
    }
  }
  return out;
}

SignatureRecord RecordFromMarkedText(std::string_view marked) {
  SignatureRecord record;
  const std::size_t colon = marked.find(':');
  if (colon == std::string_view::npos) return record;
  if (colon > 2) record.PatternText = common::Cut(ExpandPatternText(marked.substr(2, colon - 2)), kMaxPatternText);
  if (colon + 2 < marked.size()) record.NameField = marked.substr(colon + 2, kMaxNameField);
  return record;
}

SignatureHeader ParseHeaderText(std::string_view headerText) {
  SignatureHeader header;
  header.HeaderText = common::Cut(headerText, kMaxHeaderText);
  const std::string_view text = header.HeaderText;
  const std::size_t separator = text.find("::");
  if (separator != std::string_view::npos) {
    if (separator > 0) header.Title = text.substr(0, separator - 1);
    const std::string_view area = text.substr(separator + 2, kMaxCountWordArea);
    const std::size_t blank = area.find(' ');
    if (blank != std::string_view::npos) header.CountWord = area.substr(0, blank + 1);
  }
  const std::size_t dot = text.find('.');
  const std::string_view area =
      dot == std::string_view::npos ? text.substr(0, kMaxChecksumArea) : text.substr(dot + 1, kMaxChecksumArea);
  header.ChecksumStated = ReadChecksum(area, header.StoredChecksum);
  return header;
}

SignatureHeader DecodeHeaderLine(std::string_view line) {
  std::string text = DecodeSignatureLine(line, kHeaderLine);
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
  if (common::Trim(line).empty()) return LineKind::Blank;
  const int n = next_++;
  if (n == kHeaderLine) {
    header_ = DecodeHeaderLine(line);
    return LineKind::Header;
  }
  checksum_ += LineChecksum(line, n);
  if (n < kHeaderLine) return LineKind::FreeText;
  if (records_.size() >= kMaxSignatures) {
    ++leftOut_;
    return LineKind::LeftOut;
  }
  records_.push_back(RecordFromMarkedText(DecodeSignatureLine(line, n)));
  return LineKind::Record;
}

SignatureFileReader::Verdict SignatureFileReader::Finish() const {
  if (!HasHeader()) return Verdict::NoHeader;
  if (header_.ChecksumStated && static_cast<uint32_t>(header_.StoredChecksum) != checksum_)
    return Verdict::ChecksumDiffers;
  return Verdict::Accepted;
}

// ---- the loader of a run ----

std::string SignatureFilePath(const RunState& state) {
  return state.ProgramDirectory.str() + state.ProgramBaseName.str() + state.config.SignatureExtension.str();
}

void InstallSignatureUpdate(RunState& state) {
  const std::string update = state.ProgramDirectory + std::string(kSignatureUpdateName);
  if (!common::FileExists(update)) return;
  const std::string path = SignatureFilePath(state);
  common::RemoveFile(path);
  common::RenameFile(update, path);
}

void LoadSignatures(RunState& state) {
  common::Console& console = *state.console;
  InstallSignatureUpdate(state);
  const std::string path = SignatureFilePath(state);
  common::SetAttributes(path, common::kHidden | common::kSystem);

  common::TextFileReader file;
  if (!file.Open(path).ok()) StopMissingFile(state, path);

  SignatureFileReader reader;
  state.SignatureCount = 0;
  state.ProgressCells = -1;
  while (!file.Eof()) {
    const std::string line = file.ReadLine();
    const int n = reader.NextLineNumber();
    switch (reader.AddLine(line)) {
      case SignatureFileReader::LineKind::Header: {
        const SignatureHeader& header = reader.Header();
        console.HideCursor();
        console.Write(state.config.ProgramName + header.Title);
        console.Write("knows " + header.CountWord + "nasties");
        state.NastiesText = NastiesTextOf(header.CountWord);
        state.StatedCount = StatedCountOf(header.CountWord);
        break;
      }
      case SignatureFileReader::LineKind::Record:
        ShowProgress(state, n, state.StatedCount);
        break;
      default:
        break;
    }
  }
  // A read error ends the file early: what was read cannot be trusted as the whole file.
  const bool readFailed = file.Error() != 0;
  file.Close();
  if (readFailed || reader.Finish() != SignatureFileReader::Verdict::Accepted) StopCorrupted(state, path);

  state.SignatureTable = std::move(reader.Records());
  state.SignatureCount = static_cast<uint16_t>(state.SignatureTable.size());
  state.SignaturesLeftOut = reader.LeftOut();

  if (console.IsTerminal()) {
    console.ClearRow();
  } else {
    console.WriteLine("");  // ends the title line, which a redirected console cannot wipe
  }
  state.ProgressCells = -1;
  if (state.SignaturesLeftOut > 0) {
    const std::string note = "signatures " + common::Decimal(state.SignaturesLeftOut) + " records of " + path +
                             " left out: the table holds " + common::Decimal(kMaxSignatures);
    console.WriteLine(note);
    LogActivity(state, note);
  }
  state.SignaturesLoaded = true;
  WriteCommentFile(state);
}

void WriteCommentFile(RunState& state) {
  const std::string command = state.config.RepackCommand;
  const std::size_t lt = command.find('<');
  if (lt == std::string::npos) return;
  const std::string after = common::Trim(std::string_view(command).substr(lt + 1));
  const std::string headerName = after.substr(0, after.find(' '));
  const std::string commentPath = state.ProgramDirectory + std::string(kCommentFileName);
  state.config.RepackCommand = command.substr(0, lt + 1) + commentPath;

  common::TextFileReader header;
  if (!header.Open(headerName).ok()) StopHeaderFileMissing(state, headerName);

  common::TextFileWriter comment;
  comment.Open(commentPath, common::TextFileWriter::Mode::CreateTruncate);
  do {
    comment.WriteLine(header.ReadLine());
  } while (!header.Eof());
  header.Close();

  comment.WriteLine("");
  comment.WriteLine(BoxLine('\xD5', '\xB8'));
  comment.WriteLine(BoxText("This file checked by " + state.config.ProgramName + state.config.ProgramVersion +
                            state.IdentTextA + " " + state.IdentTextB));
  comment.WriteLine(BoxText("passed scan for " + common::Trim(state.NastiesText) + " on " + common::LongDateText()));
  comment.WriteLine(BoxLine('\xD4', '\xBE'));
  comment.WriteLine("");
  comment.Close();
  state.CommentFile = commentPath;
}

void ShowProgress(RunState& state, int32_t done, int32_t total) {
  if (total <= 0 || done >= total || done < 0) return;
  const int64_t percent = static_cast<int64_t>(done) * 100 / total;
  const int cells = static_cast<int>(percent * state.console->Width() / 100);
  if (cells == state.ProgressCells) return;
  state.ProgressCells = cells;
  if (cells > 0) state.console->HighlightCells(1, cells, common::ConsoleColour::Highlight);
}

}  // namespace quarvel
