/*
 * Brings the message control file into line with the letters of a run. RewriteControlFile gets the
 * last two-letter form from TwoLetterControlLines, and RewriteControlLines fills in names and
 * subjects and, for the sysop's letter alone, cuts the caller's part. As that cut loses lines, the
 * two-letter form is first saved in a kept copy, from which a later run starts again.
 */
#include "quarvel/report/message_control.h"

#include "common/platform/disk.h"
#include "common/text/text.h"
#include "quarvel/report/report_files.h"

namespace quarvel {

namespace {

// These lines are produced even from a shorter or missing old file; the absent ones become empty.
constexpr std::size_t kHeaderLines = 13;
constexpr std::size_t kCallerLetterLines = 8;
constexpr std::string_view kControlFileName = "QUARVEL.T2M";
constexpr std::string_view kPreviousCopyName = "QUARVEL.T2O";

bool RunPassed(const RunState& state) { return (state.RunOutcome & (1u << Passed)) != 0; }

}  // namespace

bool SysopLetterPassed(const RunState& state) {
  // Joined so that one problem outweighs a pass: 32 | 8 = 40, and 40 & 0x1F = 8 is not 0. With
  // both outcomes 0 nothing passed either.
  const uint8_t all = state.RunOutcome | state.EarlierOutcome;
  return (all & 0x1F) == 0 && (all & kPassedValue) != 0;
}

std::vector<std::string> RewriteControlLines(const RunState& state, const std::vector<std::string>& previous,
                                             ControlForm form) {
  const bool passed = RunPassed(state), sysopPassed = SysopLetterPassed(state);
  const std::string versionWord = common::Trim(state.config.ProgramVersion.str()) + " ";
  std::vector<std::string> lines;
  for (std::size_t number = 1; number <= kHeaderLines; ++number) {
    switch (number) {
      case 4: lines.push_back(state.CallerFullName + "|"); break;
      case 5: lines.push_back(passed ? "Thanks|" : "Upload Problem|"); break;
      case 11: lines.push_back(state.CallerFullName + "|"); break;
      case 12: lines.push_back(state.config.SysopName + "|"); break;
      case 13:
        lines.push_back(state.config.ProgramName + versionWord + (sysopPassed ? "report|" : "'s complaint|"));
        break;
      default: lines.push_back(number <= previous.size() ? previous[number - 1] : std::string()); break;
    }
  }
  if (previous.size() <= kHeaderLines) {
    lines.emplace_back();
  } else {
    lines.insert(lines.end(), previous.begin() + kHeaderLines, previous.end());
  }
  if (form == ControlForm::SysopOnly) lines.erase(lines.begin(), lines.begin() + kCallerLetterLines);
  return lines;
}

// Returns the newest two-letter form and names its file in `source`, empty if there is none.
// `kept` is true only when the lines come from the kept copy, which then must not be saved again.
std::vector<std::string> TwoLetterControlLines(common::Disk& disk, const std::string& programDirectory,
                                               std::string& source, bool& kept) {
  const std::string controlFile = programDirectory + std::string(kControlFileName);
  const std::string keptFile = programDirectory + std::string(kKeptControlFileName);
  const std::string previousCopy = programDirectory + std::string(kPreviousCopyName);
  kept = false;
  source.clear();
  std::vector<std::string> control, keptLines;
  const bool hasKept = common::FileExists(keptFile) && ReadTextLines(disk, keptFile, keptLines);
  if (common::FileExists(controlFile)) {
    ReadTextLines(disk, controlFile, control);
    // The sysop-only form made from the kept copy begins with the kept copy's line 9; any
    // other control file is one the sysop wrote or a run made whole.
    if (hasKept && keptLines.size() > kCallerLetterLines && !control.empty() &&
        control[0] == keptLines[kCallerLetterLines]) {
      kept = true;
      source = keptFile;
      return keptLines;
    }
    source = controlFile;
    return control;
  }
  // The copy that a rewrite interrupted between its rename and its new file left behind.
  if (common::FileExists(previousCopy)) {
    ReadTextLines(disk, previousCopy, control);
    source = previousCopy;
    return control;
  }
  if (hasKept) {
    kept = true;
    source = keptFile;
    return keptLines;
  }
  return {};  // a fresh installation
}

void RewriteControlFile(const RunState& state, ControlForm form) {
  const std::string directory = state.ProgramDirectory.str();
  const std::string controlFile = directory + std::string(kControlFileName);
  const std::string keptFile = directory + std::string(kKeptControlFileName);
  std::string source;
  bool kept = false;
  const std::vector<std::string> previous = TwoLetterControlLines(*state.disk, directory, source, kept);
  if (form == ControlForm::SysopOnly && !kept && !previous.empty()) {
    TextBuilder twoLetters;
    twoLetters.Lines(previous);
    if (!ReplaceTextFile(*state.disk, keptFile, twoLetters).ok()) return;  // the host's lines must not be lost
  }
  TextBuilder text;
  text.Lines(RewriteControlLines(state, previous, form));
  if (!ReplaceTextFile(*state.disk, controlFile, text).ok()) return;
  // Deleted only after the new file is written, since TwoLetterControlLines falls back on this
  // copy when the control file is missing.
  common::RemoveFile(directory + std::string(kPreviousCopyName));
  if (form == ControlForm::BothLetters) common::RemoveFile(keptFile);
}

}  // namespace quarvel
