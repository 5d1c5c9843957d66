// A terminal of its own for a program that a test talks to key by key: a tmux server on a
// socket in the host folder, with one window of a given size running the program. Keys are
// sent as tmux names them ("Down", "Enter", "C-c") or as text.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/bbs_host.h"

namespace e2e {

class TmuxTerminal {
 public:
  /// Starts `command` in a window of `width` x `height` with GTPATH the host's and LC_ALL
  /// `locale`; `env` adds variables ("NAME=value").
  TmuxTerminal(const BbsHost& host, const std::vector<std::string>& command, const std::string& locale = "C",
               int width = 100, int height = 40, const std::vector<std::string>& env = {});
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool Started() const { return started_; }
  void Keys(const std::vector<std::string>& keys);
  void Text(const std::string& text);
  /// The screen as its rows show it.
  std::string Screen();
  /// The screen with each row that the terminal wrapped joined to the next: a line longer
  /// than the width is a text that ran past the last column.
  std::string JoinedScreen();
  /// Waits (up to 10 s) until the screen shows `part`; false, with the screen, when it does not.
  ::testing::AssertionResult WaitFor(const std::string& part);
  /// Waits (up to `seconds`) for the program to end; its exit code, nullopt when it still runs.
  std::optional<int> ExitCode(int seconds = 10);

 private:
  ProgramRun Tmux(const std::vector<std::string>& args);
  std::string socket_;
  std::string exitFile_;
  bool started_ = false;
};

}  // namespace e2e
