/*
 * Gives a test its own run state inside a temporary folder and reads back what the run wrote to
 * its activity log. Logged and LoggedWith both go through ActivityMessages, which reads the log
 * file again on each call.
 */
#include "quarvel/upload/signature_test_support.h"

#include <filesystem>

#include "common/text/dos_lines.h"

namespace quarvel::test_support {

ScanState::ScanState(bool terminal, int width) : console(terminal, width) {
  std::filesystem::create_directories(ProgramDir());
  // The state points at this object's own console, so a copied ScanState would still write to the
  // first one's.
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
  // "  12:34 text" has its colon at index 4 and gives "text". The length test comes first, keeping
  // substr(8) in range; lines of another shape are skipped.
  for (const std::string& line : common::SplitDosLines(common::test_support::ReadFileBytes(state.ActivityLogFile), 100000)) {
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
    // A message shorter than the prefix compares unequal.
    if (m.compare(0, prefix.size(), prefix) == 0) found.push_back(m);
  }
  return found;
}

}  // namespace quarvel::test_support
