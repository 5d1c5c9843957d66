/*
 * Builds the run state and the two directories that the letter and statistics tests work in, and
 * reads back what a call left there. The constructor fixes the names, paths and texts that the
 * expected letters repeat. LogMessages undoes the date and time columns of a log, so tests can
 * compare messages without knowing the clock.
 */
#include "quarvel/report/report_test_support.h"

#include <algorithm>
#include <filesystem>

#include "common/text/dos_lines.h"

namespace quarvel::test_support {

std::string Dos(const std::vector<std::string>& lines) { return common::JoinDosLines(lines); }

std::string UserRecordBytes(std::string_view name, int16_t uploadKb, int16_t uploadCount, int16_t downloadKb,
                            int16_t downloadCount, char fill) {
  std::string bytes(176, fill);
  // A name of 31 characters or more fills the field without an ending 0 byte.
  const std::size_t length = std::min<std::size_t>(name.size(), 31);
  bytes.replace(1, length, name.substr(0, length));
  if (length < 31) bytes[1 + length] = '\0';
  const int16_t figures[] = {uploadKb, uploadCount, downloadKb, downloadCount};
  for (int i = 0; i < 4; ++i) {
    // Made unsigned first so that the shift yields the plain high byte. The low byte goes first:
    // 250 as third figure becomes FA 00 at offsets 146 and 147.
    const auto value = static_cast<uint16_t>(figures[i]);
    bytes[142 + 2 * i] = static_cast<char>(value & 0xFF);
    bytes[143 + 2 * i] = static_cast<char>(value >> 8);
  }
  return bytes;
}

ReportTest::ReportTest() {
  std::filesystem::create_directories(temp / "PROG");
  std::filesystem::create_directories(temp / "GT");
  state.console = &console;
  // The slash at the end is needed because file names are appended to this text directly.
  state.ProgramDirectory = temp / "PROG/";
  state.ProgramBaseName = "QUARVEL";
  state.HostDirectory = temp / "GT/";
  state.ActivityLogFile = Prog("QUARVEL.LOG");
  state.CallerLogFile = Prog("QUARVEL.TMP");
  state.SysopLogFile = Prog("QUARVEL.sop");
  state.CommentFile = Prog("Ad");
  state.IdentTextA = "IDENT A";
  state.IdentTextB = "IDENT B";
  state.CallerFullName = "JOHN SMITH";
  state.CallerFirstName = "JOHN";
  state.LogTitle = "LOG of     JOHN SMITH";
  state.RunDateText = "03/05/26";
  state.config.SysopName = "MARY JONES";
  state.config.FirstRun = false;
}

void ReportTest::Write(const std::string& path, std::string_view bytes) const {
  common::test_support::WriteFileBytes(path, bytes);
}

std::string ReportTest::Read(const std::string& path) const { return common::test_support::ReadFileBytes(path); }

bool ReportTest::Exists(const std::string& path) const {
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is gone still counts as existing. An error
  // counts as missing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> ReportTest::ProgramDirectoryNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "PROG")) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, and the tests compare against sorted lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ReportTest::LogMessages(const std::string& path) const {
  // A log line is the date text (or a blank), a blank, the time of "HH:mm" (5 characters),
  // a blank and the message.
  std::vector<std::string> messages;
  for (const std::string& line : common::SplitDosLines(Read(path))) {
    // The first colon is the one in the time. In "03/05/26  9:05 NO DOCS" it is at index 11, so
    // the message starts at 15, after two minute digits and a blank. Lines too short for that
    // layout are skipped.
    const std::size_t at = line.find(':');
    if (at == std::string::npos || at < 2 || line.size() < at + 4) continue;
    messages.push_back(line.substr(at + 4));
  }
  return messages;
}

}  // namespace quarvel::test_support
