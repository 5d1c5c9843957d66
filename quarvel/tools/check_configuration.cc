/*
 * Carries out the first two steps of the check, on which the later ones build: it sets the
 * program's location in the state and loads the configuration. An unusable location ends the whole
 * check through the false that CheckInstallation acts on, while a missing or invalid configuration
 * adds a problem line and lets the checks go on.
 */
#include "quarvel/tools/check_configuration.h"

#include "common/platform/system_info.h"
#include "quarvel/flow.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {

bool CheckProgramLocation(RunState& state, std::string_view argv0, CheckLines& check) {
  std::string message;
  if (!SetProgramLocation(state, common::ProgramPath(argv0), message))
    return check.Problem("program directory", message, "start the program from a folder with a shorter path");
  return true;
}

void CheckConfigurationFile(RunState& state, CheckLines& check) {
  const std::string path = ConfigurationPath(state);
  const ConfigurationLoad load = LoadConfiguration(path, state.config);
  switch (load.status) {
    case ConfigurationLoad::Status::Loaded: check.Ok("configuration file", path + " loads"); break;
    case ConfigurationLoad::Status::Invalid:
      check.Problem("configuration file", load.message,
                    "correct that line; the checks below use the built-in defaults");
      // Puts the defaults back, as the problem line promises, so that no value read before the bad
      // line can stay in use.
      state.config = Configuration();
      break;
    case ConfigurationLoad::Status::Missing:
      check.Problem("configuration file",
                    path + " does not exist" +
                        (IsFolderOfPrograms(state.ProgramDirectory)
                             ? ", and " + state.ProgramDirectory.str() + " is a folder of programs, not an installation"
                             : ""),
                    "make an installation folder with \"quarvel-setup FOLDER\" and start FOLDER/" +
                        state.ProgramBaseName.str() + "; the checks below use the built-in defaults");
      break;
  }
  // Reads what the switch left in state.config, which after a missing or invalid file means the
  // built-in defaults.
  if (state.config.FirstRun)
    check.Problem("FirstRun", "set: every run enters the installation mode and checks nothing",
                  "save once in \"" + state.ProgramBaseName.str() + " /INSTALL\" (S)");
}

}  // namespace quarvel
