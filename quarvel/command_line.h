// The command line of quarvel besides the run's own parameters ("/INSTALL", "/O", "/U"):
// the options that a sysop gives by hand, each looked at in the first parameter only and
// before anything else, so that every other parameter keeps its meaning for a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

/// What "quarvel --help" prints.
extern const std::string_view kHelp;

/// What quarvel is asked to do by its first parameter.
enum class Task {
  Run,    ///< a run: the normal run, "/INSTALL", "/O" or "/U"
  Info,   ///< "--help", "-h" or "--version": print InfoAnswer and end with 0
  Check,  ///< "--check": check the installation, touching nothing
  Test,   ///< "--test FILE...": check the files as a call would, moving nothing
};

/// The task of the parameters after the program's name (compared exactly: "--CHECK" is a
/// run's parameter like any other).
Task TaskOf(const std::vector<std::string>& args);

/// The text for "--help" or "--version" as the first parameter; "" for anything else.
std::string InfoAnswer(const std::vector<std::string>& args);

}  // namespace quarvel
