/*
 * Sorts the parameters into a task and builds the text that answers a question or a refused
 * command line; printing and ending are left to the caller. TaskOf and UsageAnswer both rest on
 * RefusedParameter, so the parameter that turns a line into Task::Usage is also the one the answer
 * names. Help and usage share one text, kHelp.
 */
#include "quarvel/command_line.h"

#include <optional>

#include "common/text/program_info.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

// UsageAnswer cuts this text at its first empty line, so an empty line put higher up would shorten
// the usage. The tests hold each line to 79 columns and want a line end after the last.
const std::string_view kHelp =
    "usage: quarvel [/INSTALL | /O | /U FILE]\n"
    "       quarvel --check\n"
    "       quarvel --test FILE...\n"
    "       quarvel --help | --version\n"
    "\n"
    "Run by the BBS's batch file after each call, after gtusernum: checks the last\n"
    "caller's uploads in the upload directory that GT.CNF names, puts each into the\n"
    "file area or a problem folder, writes the letters and QUARVEL.T2M, and ends\n"
    "with an exit code made of outcome bits: 0 nothing checked, 32 every upload\n"
    "passed, else the sum of 1 no documentation, 2 not public domain, 4 could not\n"
    "be unpacked, 8 virus, 16 unwanted file; 255 the run stopped.\n"
    "\n"
    "  /INSTALL        the installation mode: the settings, edited at the terminal\n"
    "  /O              the upload directory from the installation mode's question\n"
    "                  instead of GT.CNF\n"
    "  /U FILE         the caller's name from FILE instead of GTUSER.BBS\n"
    "  --check         check the installation (settings, host files, folders,\n"
    "                  archivers, signature file, templates, clamd) and change\n"
    "                  nothing; exit code 0 when all is well, 1 when not\n"
    "  --test FILE...  check the files as a call would and say where a call would\n"
    "                  put each; nothing is moved, erased, billed, written to a\n"
    "                  letter or logged; the exit code is a call's\n"
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "\n"
    "Any other parameter that begins with \"-\", and /? or /HELP, prints the usage\n"
    "on standard error and ends with 255, touching nothing.\n"
    "\n"
    "GTPATH names the host directory, the folder of GT.CNF; DOSDRIVE_C (_D, ...) the\n"
    "Linux folder that a DOS drive stands for. quarvel's own files (quarvel.CFG, the\n"
    "logs, the signature file, the templates) lie in the folder of the path it was\n"
    "started by. See quarvel(1).\n";

namespace {

// "/?" or "/HELP" in any case: a DOS user's question for help.
bool IsDosHelpQuestion(std::string_view parameter) {
  return parameter == "/?" || common::EqualsIgnoringAsciiCase(parameter, "/HELP");
}

// The first parameter that makes the command line a question or a typo; none when it is a
// task's.
std::optional<std::string> RefusedParameter(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  // Comes before the scan, which would refuse "--help" for its "-". What follows such an option is
  // not looked at.
  if (common::InfoOptionOf(args[0]) != common::InfoOption::None) return std::nullopt;
  const bool check = args[0] == "--check", test = args[0] == "--test";
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only the first place is exempt: in "--test A.ZIP --check" the scan reaches i = 2 and returns
    // "--check".
    if (i == 0 && (check || test)) continue;
    // After "--check" every parameter is one too many; a file of "--test" and a parameter of
    // a run may be anything but an option.
    if (check || IsDosHelpQuestion(args[i]) || args[i].starts_with("-")) return args[i];
  }
  return std::nullopt;
}

}  // namespace

Task TaskOf(const std::vector<std::string>& args) {
  if (args.empty()) return Task::Run;
  if (common::InfoOptionOf(args[0]) != common::InfoOption::None) return Task::Info;
  // Must precede the two tests below, or "--check x" would pass as a check.
  if (RefusedParameter(args)) return Task::Usage;
  if (args[0] == "--check") return Task::Check;
  if (args[0] == "--test") return Task::Test;
  // Run parameters are not verified here: "/INSTALLX" is a run too.
  return Task::Run;
}

std::string InfoAnswer(const std::vector<std::string>& args) { return common::InfoAnswerFirst(args, kHelp, "quarvel"); }

std::string UsageAnswer(const std::vector<std::string>& args) {
  // The + 1 keeps the line end of the last usage line, so the closing hint starts on its own line.
  // Without an empty line in kHelp, npos + 1 would wrap to 0 and leave the usage empty.
  const std::string_view usage = kHelp.substr(0, kHelp.find("\n\n") + 1);
  std::string answer;
  const std::optional<std::string> refused = RefusedParameter(args);
  if (refused && !IsDosHelpQuestion(*refused)) {
    // A control character must not reach the terminal: an escape in the parameter is shown as "?".
    const std::string shown = "\"" + ShownName(*refused) + "\"";
    // Reading args[0] is in bounds, since an empty list never yields a refused parameter.
    answer = "quarvel: " +
             (args[0] == "--check" ? "--check takes no parameters (" + shown + ")" : shown + " is not an option of quarvel") +
             "; nothing was done\n";
  }
  answer += usage;
  answer += "\"quarvel --help\" tells more.\n";
  return answer;
}

}  // namespace quarvel
