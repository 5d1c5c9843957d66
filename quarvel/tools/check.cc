/*
 * Runs the check groups in a fixed order over one RunState and gathers their lines in a CheckLines
 * built around the caller's callback. The order matters: the location step sets the program
 * directory, and the configuration step fills or resets state.config before CheckArchivers,
 * CheckControlFile and CheckClamd read it. RunCheck prints lines through the callback while the
 * checks run, then has EndOfCheck count the finished lines for the closing text and the exit code.
 */
#include "quarvel/tools/check.h"

#include "common/platform/console.h"
#include "common/platform/disk.h"
#include "common/platform/system_info.h"
#include "common/text/text.h"
#include "quarvel/tools/check_archivers.h"
#include "quarvel/tools/check_bridge.h"
#include "quarvel/tools/check_clamd.h"
#include "quarvel/tools/check_configuration.h"
#include "quarvel/tools/check_control_file.h"
#include "quarvel/tools/check_folders.h"
#include "quarvel/tools/check_host.h"
#include "quarvel/tools/check_program_files.h"

namespace quarvel {

std::vector<CheckLine> CheckInstallation(RunState& state, std::string_view argv0,
                                         const std::function<void(const CheckLine&)>& show) {
  // CheckArchiverProgram hands this folder to the program lookup, so it has to be set before the
  // checks run.
  state.StartDirectory = common::CurrentDirectory();
  CheckLines check(show);
  if (!CheckProgramLocation(state, argv0, check)) return check.Lines();
  CheckConfigurationFile(state, check);
  CheckHost(state, check);
  CheckUploadFolders(state, check);
  CheckProgramDirectory(state, check);
  CheckArchivers(state, check);
  CheckHeaderFile(state, check);
  CheckSignatureFiles(state, check);
  CheckPdList(state, check);
  CheckTemplates(state, check);
  CheckControlFile(state, check);
  CheckClamd(state, check);
  check.Add(BridgeCheckLine(state.ProgramDirectory.str(), common::GetEnvironment("GTPATH")));
  return check.Lines();
}

CheckEnd EndOfCheck(const std::vector<CheckLine>& lines) {
  std::size_t problems = 0, warnings = 0;
  for (const CheckLine& line : lines) {
    problems += line.kind == CheckLine::Kind::Problem;
    warnings += line.kind == CheckLine::Kind::Warning;
  }
  // One problem outweighs any number of warnings: 2 problems and 3 warnings give "2 problems" and
  // exit code 1, while 3 warnings alone give 0.
  if (problems > 0)
    return {common::Decimal(problems) + (problems == 1 ? " problem" : " problems") + ": see the lines marked PROBLEM.",
            1};
  return {warnings == 0 ? "Everything checked is in order."
                        : "Everything checked is in order, but see the " +
                              std::string(warnings == 1 ? "line" : "lines") + " marked WARNING.",
          0};
}

int RunCheck(RunState& state, std::string_view argv0) {
  common::Console& console = *state.console;
  const std::vector<CheckLine> lines =
      CheckInstallation(state, argv0, [&](const CheckLine& line) { console.WriteLine(CheckLineText(line)); });
  const CheckEnd end = EndOfCheck(lines);
  console.WriteLine(end.line);
  return end.exitCode;
}

}  // namespace quarvel
