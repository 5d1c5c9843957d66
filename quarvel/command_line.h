// The command line of quarvel besides the run's own parameters ("/INSTALL", "/O", "/U"):
// the options that a sysop gives by hand, each looked at in the first parameter only and
// before anything else. A parameter that only looks like an option (it begins with "-"
// and is none of ours, or it is "/?" or "/HELP") is a typo or a question, never a call:
// it gets the usage on standard error and the exit code 255, before anything is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

/// What "quarvel --help" prints. Its lines up to the first empty one are the usage.
extern const std::string_view kHelp;

/// The exit code of a command line that is refused with the usage.
inline constexpr int kUsageExitCode = 255;

/// What quarvel is asked to do by its first parameter.
enum class Task {
  Run,    ///< a run: the normal run, "/INSTALL", "/O" or "/U"
  Info,   ///< "--help", "-h" or "--version": print InfoAnswer and end with 0
  Check,  ///< "--check": check the installation, touching nothing
  Test,   ///< "--test FILE...": check the files as a call would, moving nothing
  Usage,  ///< a parameter of none of these: print UsageAnswer and end with kUsageExitCode
};

/// The task of the parameters after the program's name. The options are compared exactly
/// and only as the first parameter ("--CHECK" is none of ours). Usage when any parameter
/// is "/?" or "/HELP" (ignoring case), or begins with "-" and is not one of ours in its
/// place: "--check" takes no parameter after it, and the files of "--test" may not begin
/// with "-" (written "./-NAME" they may). Otherwise a run's own parameters as ever.
Task TaskOf(const std::vector<std::string>& args);

/// What a refused command line prints on standard error: the parameter that is no option
/// of quarvel (none for "/?" and "/HELP"), then the usage.
std::string UsageAnswer(const std::vector<std::string>& args);

/// The text for "--help" or "--version" as the first parameter; "" for anything else.
std::string InfoAnswer(const std::vector<std::string>& args);

}  // namespace quarvel
