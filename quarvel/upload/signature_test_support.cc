#include "quarvel/upload/signature_test_support.h"

#include <filesystem>

#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/upload/scramble.h"
#include "quarvel/upload/signatures.h"

namespace quarvel::testing {

ScanState::ScanState(bool terminal, int width) : console(terminal, width) {
  std::filesystem::create_directories(ProgramDir());
  state.console = &console;
  state.ProgramDirectory = ProgramDir();
  state.ProgramBaseName = "QUARVEL";
  state.ActivityLogFile = ProgramDir() + "QUARVEL.LOG";
  state.CallerLogFile = ProgramDir() + "QUARVEL.TMP";
  state.SysopLogFile = ProgramDir() + "QUARVEL.sop";
  state.WorkRootDirectory = temp.path() + "/S.zup";
  std::filesystem::create_directories(state.WorkRootDirectory);
  state.IdentTextA = "IdentA";
  state.IdentTextB = "IdentB";
  state.LogTitle = "LOG of     TEST CALLER";
  state.config.FirstRun = false;
}

std::vector<std::string> ScanState::ActivityMessages() const {
  std::vector<std::string> messages;
  for (const std::string& line : common::SplitDosLines(common::testing::ReadFileBytes(state.ActivityLogFile), 100000)) {
    // "  HH:MM message": two blanks (or the run's date and a blank), the time, a blank.
    if (line.size() >= 8 && line[0] == ' ' && line[1] == ' ' && line[4] == ':') messages.push_back(line.substr(8));
  }
  return messages;
}

bool ScanState::Logged(std::string_view message) const {
  for (const std::string& m : ActivityMessages()) {
    if (m == message) return true;
  }
  return false;
}

std::vector<std::string> ScanState::LoggedWith(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& m : ActivityMessages()) {
    if (m.compare(0, prefix.size(), prefix) == 0) found.push_back(m);
  }
  return found;
}

std::string RecordText(const std::vector<std::string>& tokens, char classLetter, std::string_view name) {
  std::string text = common::Decimal(static_cast<long long>(tokens.size()));
  if (text.size() < 2) text.insert(0, "0");
  for (const std::string& t : tokens) text += t;
  return text + "B" + std::string(1, classLetter) + std::string(name);
}

namespace {

std::string FileFrom(const std::vector<std::string>& recordTexts, std::string_view headerText,
                     std::optional<int64_t> checksum, bool stateChecksum) {
  std::vector<std::string> lines = {"Test signature file", "line two", "line three", "line four", "line five"};
  std::vector<std::string> records;
  for (std::size_t i = 0; i < recordTexts.size(); ++i)
    records.push_back(EncodeSignatureLine(recordTexts[i], static_cast<int>(7 + i)));
  uint32_t sum = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) sum += LineChecksum(lines[i], static_cast<int>(i + 1));
  for (std::size_t i = 0; i < records.size(); ++i) sum += LineChecksum(records[i], static_cast<int>(7 + i));
  std::string header(headerText);
  if (stateChecksum) header += "." + common::Decimal(checksum ? *checksum : static_cast<int32_t>(sum));
  lines.push_back(EncodeSignatureLine(header, 6));
  lines.insert(lines.end(), records.begin(), records.end());
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace

std::string SignatureFileBytes(const std::vector<std::string>& recordTexts, std::string_view title,
                               std::optional<int64_t> checksum) {
  const std::string headerText =
      std::string(title) + "  ::" + common::Decimal(static_cast<long long>(recordTexts.size())) + " signatures";
  return FileFrom(recordTexts, headerText, checksum, true);
}

std::string SignatureFileWithHeader(const std::vector<std::string>& recordTexts, std::string_view headerText) {
  return FileFrom(recordTexts, headerText, std::nullopt, false);
}

}  // namespace quarvel::testing
