/*
 * Makes the new message control file from the old one and this run's state. RewriteControlFile
 * picks the source of the old lines, RewriteControlLines turns them into the new list without
 * touching the disk, and ReplaceTextFile puts the result in place. The leftover copy is removed
 * last, after the new file is there.
 */
#include "quarvel/report/message_control.h"

#include "common/platform/disk.h"
#include "common/text/text.h"
#include "quarvel/report/report_files.h"

namespace quarvel {

namespace {

constexpr std::size_t kHeaderLines = 13;

bool RunPassed(const RunState& state) { return (state.RunOutcome & (1u << Passed)) != 0; }

}  // namespace

std::vector<std::string> RewriteControlLines(const RunState& state, const std::vector<std::string>& previous) {
  const bool passed = RunPassed(state);
  const std::string versionWord = common::Trim(state.config.ProgramVersion.str()) + " ";
  std::vector<std::string> lines;
  // Counts from 1 to match the line numbers of the file, hence the index `number - 1` for the
  // previous lines.
  for (std::size_t number = 1; number <= kHeaderLines; ++number) {
    switch (number) {
      case 4: lines.push_back(state.CallerFullName + "|"); break;
      case 5: lines.push_back(passed ? "Thanks|" : "Upload Problem|"); break;
      case 11: lines.push_back(state.CallerFullName + "|"); break;
      case 12: lines.push_back(state.config.SysopName + "|"); break;
      case 13:
        // The name is used untrimmed and supplies its own blank: "QUARVEL " and "1.21 " give
        // "QUARVEL 1.21 report|", but "CHK" and "3" give "CHK3 report|".
        lines.push_back(state.config.ProgramName + versionWord + (passed ? "report|" : "'s complaint|"));
        break;
      default: lines.push_back(number <= previous.size() ? previous[number - 1] : std::string()); break;
    }
  }
  // With 13 lines or fewer there is nothing to copy, and `begin() + kHeaderLines` could point past
  // the end.
  if (previous.size() <= kHeaderLines) {
    lines.emplace_back();
  } else {
    lines.insert(lines.end(), previous.begin() + kHeaderLines, previous.end());
  }
  return lines;
}

void RewriteControlFile(const RunState& state) {
  const std::string controlFile = state.ProgramDirectory + "QUARVEL.T2M";
  const std::string previousCopy = state.ProgramDirectory + "QUARVEL.T2O";

  // The previous content: the control file itself, or the copy that a rewrite interrupted
  // between its rename and its new file left behind. Neither: a fresh installation.
  std::vector<std::string> previous;
  if (common::FileExists(controlFile)) {
    ReadTextLines(controlFile, previous);
  } else if (common::FileExists(previousCopy)) {
    ReadTextLines(previousCopy, previous);
  }

  TextBuilder text;
  text.Lines(RewriteControlLines(state, previous));
  // The copy may be the only source of the old lines, so it must stay until the new file has been
  // written.
  if (ReplaceTextFile(controlFile, text).ok()) common::RemoveFile(previousCopy);
}

}  // namespace quarvel
