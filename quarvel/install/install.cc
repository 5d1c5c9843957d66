// The installation mode and the "/O" routine on the run-wide state.
#include "quarvel/install/install.h"

#include "common/platform/dos_path.h"
#include "common/platform/terminal_input.h"
#include "common/text/text.h"
#include "quarvel/install/editor.h"
#include "quarvel/install/option_o.h"
#include "quarvel/install/screen_fit.h"
#include "quarvel/state/clamd_socket.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {

Stop RunInstallation(RunState& state, bool startedByTheRun, unsigned idleLimitSeconds) {
  auto in = common::MakeStandardInput(idleLimitSeconds);
  install::EditorPlaces where{ConfigurationPath(state), {state.StartDirectory, state.ProgramDirectory},
                              ClamdSocketCandidates()};
  // The editor works on a copy, so the run's own record changes only in the Saved case below.
  Configuration config = state.config;
  const install::EditorEnd end = install::RunEditor(config, where, *in, *state.console);
  // Has to be read before the reset, which destroys the input object.
  const bool idle = in->IdleLimitReached();
  in.reset();  // the terminal as it was
  switch (end) {
    // Saving and quitting both return an empty Stop and let the caller go on; the other two ends
    // fall through to the messages and the fatal exit code.
    case install::EditorEnd::Saved: state.config = config; return {};
    case install::EditorEnd::Quit: return {};
    case install::EditorEnd::InputEnded:
    case install::EditorEnd::Interrupted: break;
  }
  install::ScreenFit screen(*state.console);
  if (idle) {
    screen.WriteLine(state.ProgramBaseName.str() + " gave up waiting: no key for " + common::Decimal(idleLimitSeconds) +
                     " seconds (InstallWaitLimit).");
  }
  // A sysop who asked for /INSTALL gets no set-up advice, but the exit code is the same.
  if (startedByTheRun) {
    screen.WriteLine("Nothing was checked: every run enters the installation mode until a configuration is "
                     "saved. Start " + state.ProgramDirectory.str() + state.ProgramBaseName.str() +
                     " /INSTALL at a terminal, or make an installation folder with quarvel-setup.");
  }
  return Stop::EndRun(kFatalExitCode);
}

Stop RunOptionO(RunState& state) {
  auto in = common::MakeStandardInput();
  // The kept directory is handed over with the question; an empty result means there was neither
  // an answer nor a kept one.
  std::string directory = install::AskUploadDirectory(state.config.LastUploadDirectory, *in, *state.console);
  in.reset();  // the terminal as it was, before any way out of the program
  if (directory.empty()) {
    state.console->WriteLine("No upload directory: /O asks for it, and none was given or kept from an earlier run.");
    state.console->WriteLine("Start " + state.ProgramBaseName.str() + " /O at a terminal, or set \"Upload directory for /O\" with " +
                             state.ProgramBaseName.str() + " /INSTALL.");
    return Stop::EndRun(kFatalExitCode);
  }
  // The run uses the form ending with a separator, while the record keeps the answer as returned.
  // The comparison below is therefore between like forms, and an unchanged directory causes no
  // write.
  state.UploadDirectory = install::UploadDirectoryText(directory);
  if (directory != state.config.LastUploadDirectory.str()) {
    std::string message;
    // A failed write is reported but does not stop the run, since the directory is already set for
    // this one.
    if (!install::KeepUploadDirectory(ConfigurationPath(state), directory, message))
      state.console->WriteLine("The upload directory could not be kept for the next /O: " + message);
    // Updated even when the write failed, so the record in memory matches the directory in use.
    state.config.LastUploadDirectory = directory;
  }
  return {};
}

}  // namespace quarvel
