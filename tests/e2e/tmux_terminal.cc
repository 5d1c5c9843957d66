#include "tests/e2e/tmux_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/platform/system_info.h"
#include "common/test_support/scoped_temp_dir.h"

extern char** environ;

namespace e2e {

namespace {

constexpr char kExitFileVariable[] = "QUARVEL_TERMINAL_EXIT_FILE";

// This binary started as the window's first program ($QUARVEL_TERMINAL_EXIT_FILE names a
// file; the arguments name the program and its arguments): runs the program on the
// window's terminal, with the signals a terminal sends as they are by default, while it
// ignores them itself, and writes the program's exit code (128 + signal when killed) to
// the file. A window's own exit status is not always collected by tmux.
[[noreturn]] void RunAndNoteExit(const std::string& exitFile) {
  std::string cmdline;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> args;
  for (std::size_t start = 0; start < cmdline.size();) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  if (args.size() < 2) _exit(125);
  args.erase(args.begin());
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  int code = 127;
  if (posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ) == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string text = std::to_string(code);
  const std::string temporary = exitFile + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
    rename(temporary.c_str(), exitFile.c_str());
  }
  _exit(0);
}

// Runs before the tests, in every start of this binary: only a window's first program goes
// on from here.
[[maybe_unused]] const bool kNotesExit = [] {
  if (const char* file = std::getenv(kExitFileVariable)) RunAndNoteExit(file);
  return false;
}();

}  // namespace

TmuxTerminal::TmuxTerminal(const BbsHost& host, const std::vector<std::string>& command, const std::string& locale,
                           int width, int height, const std::vector<std::string>& env)
    : socket_(host.Root() + "/tmux.sock"), exitFile_(host.Root() + "/tmux.exit") {
  std::filesystem::remove(exitFile_);
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "q",
                                   "-x", std::to_string(width), "-y", std::to_string(height),
                                   "env", "GTPATH=" + host.HostDir(), "LC_ALL=" + locale,
                                   std::string(kExitFileVariable) + "=" + exitFile_};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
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
    const std::string code = common::test_support::ReadFileBytes(exitFile_);
    if (!code.empty()) return std::stoi(code);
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
