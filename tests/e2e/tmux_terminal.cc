#include "tests/e2e/tmux_terminal.h"

#include "common/platform/system_info.h"

namespace e2e {

TmuxTerminal::TmuxTerminal(const BbsHost& host, const std::vector<std::string>& command, const std::string& locale,
                           int width, int height, const std::vector<std::string>& env)
    : socket_(host.Root() + "/tmux.sock") {
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "q",
                                   "-x", std::to_string(width), "-y", std::to_string(height),
                                   "env", "GTPATH=" + host.HostDir(), "LC_ALL=" + locale};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), command.begin(), command.end());
  started_ = RunProgram(argv).exitCode == 0;
  // Keep the window when the program ends, to read its last lines and its exit code.
  if (started_) Tmux({"set-option", "-t", "q", "remain-on-exit", "on"});
}

TmuxTerminal::~TmuxTerminal() {
  if (started_) Tmux({"kill-server"});
}

void TmuxTerminal::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "q"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxTerminal::Text(const std::string& text) { Tmux({"send-keys", "-t", "q", "-l", text}); }

std::string TmuxTerminal::Screen() { return Tmux({"capture-pane", "-p", "-t", "q"}).out; }

std::string TmuxTerminal::JoinedScreen() { return Tmux({"capture-pane", "-p", "-J", "-t", "q"}).out; }

::testing::AssertionResult TmuxTerminal::WaitFor(const std::string& part) {
  std::string screen;
  for (int i = 0; i < 200; ++i) {
    screen = Screen();
    if (screen.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    common::Delay(50);
  }
  return ::testing::AssertionFailure() << "the screen never showed \"" << part << "\":\n" << screen;
}

std::optional<int> TmuxTerminal::ExitCode(int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    const std::string dead = Tmux({"display-message", "-p", "-t", "q", "#{pane_dead} #{pane_dead_status}"}).out;
    if (dead.starts_with("1 ")) return std::stoi(dead.substr(2));
    common::Delay(50);
  }
  return std::nullopt;
}

ProgramRun TmuxTerminal::Tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

}  // namespace e2e
