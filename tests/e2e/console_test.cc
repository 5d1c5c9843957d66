// The console as a sysop sees it: the programs run in a real terminal of 80 x 25 (a tmux
// pane), and the screen they leave, and the screens on the way to it, are read back cell
// by cell with their colours.
//
// The terminal's whole output is recorded through a tmux control client. A screen on the
// way (a progress bar half drawn, say) is shown again by replaying the recorded bytes up
// to that point into a fresh pane of the same size: no timing decides what a test sees.
//
// Each pane runs this test binary as its "gate" (see RunAsGate): it waits until the test
// is ready, runs the program on the pane's terminal, notes its exit code and stays, so
// that the pane keeps the last screen until the test has read it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"
#include "tests/e2e/upload_files.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;
using Lines = std::vector<std::string>;

constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr char kGateVariable[] = "QUARVEL_CONSOLE_GATE";
constexpr char kGateStdoutVariable[] = "QUARVEL_CONSOLE_STDOUT";

// --- the gate -------------------------------------------------------------------------

// The pieces of `text` between the `separator`s (none after a last separator).
Lines Split(std::string_view text, char separator) {
  Lines pieces;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find(separator, start), text.size());
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// This binary started as a pane's gate ($QUARVEL_CONSOLE_GATE names a folder; the
// arguments name the program and its arguments): waits for the file "go" in the folder,
// runs the program with the pane as its terminal (standard output to the file
// $QUARVEL_CONSOLE_STDOUT instead, when set), writes its exit code to "exit" and waits for
// the end of the tmux server. Never returns.
[[noreturn]] void RunAsGate(const std::string& folder) {
  std::string cmdline;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Lines args = Split(cmdline, '\0');
  if (args.size() < 2) _exit(125);
  args.erase(args.begin());

  for (int waited = 0; access((folder + "/go").c_str(), F_OK) != 0; ++waited) {
    if (waited > 6000) _exit(125);  // the test is gone
    usleep(10000);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (const char* out = std::getenv(kGateStdoutVariable))
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  int code = 127;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string text = std::to_string(code);
  int fd = open((folder + "/exit.new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
    rename((folder + "/exit.new").c_str(), (folder + "/exit").c_str());
  }
  for (;;) pause();
}

// Runs before the tests, in every start of this binary: only a gate goes on from here.
[[maybe_unused]] const bool kIsGate = [] {
  if (const char* folder = std::getenv(kGateVariable)) RunAsGate(folder);
  return false;
}();

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// --- the screen ------------------------------------------------------------------------

struct Cell {
  std::string character = " ";  ///< as UTF-8
  bool reverse = false;         ///< shown with foreground and background swapped
};

// A screen read back with `capture-pane -e`: rows of cells.
class Screen {
 public:
  explicit Screen(std::string_view captured) {
    Row row;
    bool reverse = false;
    for (std::size_t i = 0; i < captured.size();) {
      unsigned char c = static_cast<unsigned char>(captured[i]);
      if (c == '\n') {
        rows_.push_back(Pad(row));
        row.clear();
        ++i;
      } else if (c == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
        std::size_t end = captured.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
        if (end == std::string_view::npos) break;
        if (captured[end] == 'm') {
          std::string params(captured.substr(i + 2, end - i - 2));
          if (params.empty()) params = "0";
          for (std::size_t p = 0; p <= params.size();) {
            std::size_t q = params.find(';', p);
            if (q == std::string::npos) q = params.size();
            const std::string n = params.substr(p, q - p);
            if (n == "0" || n == "27") reverse = false;
            if (n == "7") reverse = true;
            p = q + 1;
          }
        }
        i = end + 1;
      } else {
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        row.push_back({std::string(captured.substr(i, length)), reverse});
        i += length;
      }
    }
    if (!row.empty()) rows_.push_back(Pad(row));
    while (rows_.size() < kHeight) rows_.push_back(Pad({}));
  }

  int Height() const { return static_cast<int>(rows_.size()); }
  /// The text of row `r` (0-based), trailing blanks dropped.
  std::string Text(int r) const {
    std::string text;
    for (const Cell& cell : rows_[static_cast<std::size_t>(r)]) text += cell.character;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  /// The number of reversed cells of row `r`, and whether they form one run from column 1.
  int Reversed(int r) const {
    int count = 0;
    for (const Cell& cell : rows_[static_cast<std::size_t>(r)]) count += cell.reverse ? 1 : 0;
    return count;
  }
  bool ReversedFromColumnOne(int r) const {
    const Row& row = rows_[static_cast<std::size_t>(r)];
    int n = Reversed(r);
    for (int i = 0; i < kWidth; ++i)
      if (row[static_cast<std::size_t>(i)].reverse != (i < n)) return false;
    return true;
  }
  /// The first row whose text begins with `prefix`, -1 when none.
  int Find(std::string_view prefix) const {
    for (int r = 0; r < Height(); ++r)
      if (Text(r).starts_with(prefix)) return r;
    return -1;
  }
  int TotalReversed() const {
    int count = 0;
    for (int r = 0; r < Height(); ++r) count += Reversed(r);
    return count;
  }
  std::string Dump() const {
    std::string out;
    for (int r = 0; r < Height(); ++r) out += std::to_string(r) + "|" + Text(r) + "\n";
    return out;
  }

 private:
  using Row = std::vector<Cell>;
  static Row Pad(Row row) {
    row.resize(kWidth);
    return row;
  }
  std::vector<Row> rows_;
};

// --- tmux --------------------------------------------------------------------------------

// A tmux server of its own (its socket in a temporary folder), ended with the object.
class Tmux {
 public:
  explicit Tmux(std::map<std::string, std::optional<std::string>> env) : env_(std::move(env)) {
    WriteFileBytes(dir_ / "tmux.conf", "set -g status off\nset -g remain-on-exit on\nset -g history-limit 0\n");
    env_["LC_ALL"] = "C.UTF-8";
    env_["TMUX"] = std::nullopt;
  }
  ~Tmux() {
    StopRecording();
    Command({"kill-server"});
  }

  // Starts `program` with `args` in a new pane of 80 x 25 in `workingDirectory`, behind a
  // gate. `stdoutFile` redirects its standard output. The program starts with Go().
  bool Start(const std::string& program, const Lines& args, const std::string& workingDirectory,
             const std::string& stdoutFile = "") {
    fs::create_directories(dir_ / "gate");
    std::map<std::string, std::optional<std::string>> env = env_;
    env[kGateVariable] = dir_ / "gate";
    if (!stdoutFile.empty()) env[kGateStdoutVariable] = stdoutFile;
    Lines argv = {tmux_, "-S", dir_ / "socket", "-f", dir_ / "tmux.conf", "new-session", "-d", "-x",
                  std::to_string(kWidth), "-y", std::to_string(kHeight), "-s", "t", "-c", workingDirectory,
                  "--", SelfPath(), program};
    argv.insert(argv.end(), args.begin(), args.end());
    LaunchOptions launch;
    launch.env = env;
    ProgramRun run = RunProgram(argv, launch);
    if (run.exitCode != 0) {
      error_ = "tmux new-session: " + run.Both();
      return false;
    }
    return true;
  }

  // Attaches a control client that records everything the pane's program writes.
  bool Record() {
    int in[2];
    if (pipe(in) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string out = dir_ / "control";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Lines argv = {tmux_, "-S", dir_ / "socket", "-C", "attach", "-t", "t"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int rc = posix_spawn(&control_, tmux_.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (rc != 0) {
      close(in[1]);
      control_ = 0;
      return false;
    }
    controlInput_ = in[1];
    return WaitFor([&] { return ReadFileBytes(out).find("%session-changed") != std::string::npos; });
  }

  // Lets the gate start the program, and waits until it has ended; its exit code.
  std::optional<int> Go() {
    WriteFileBytes(dir_ / "gate/go", "");
    if (!WaitFor([&] { return fs::exists(dir_ / "gate/exit"); })) return std::nullopt;
    return std::stoi(ReadFileBytes(dir_ / "gate/exit"));
  }

  // The pane's screen now.
  Screen Capture() { return Screen(Command({"capture-pane", "-p", "-e", "-N", "-t", "t"}).out); }

  // Everything the program wrote to the terminal, once it has ended.
  std::string Recorded() {
    StopRecording();
    std::string bytes;
    std::string control = ReadFileBytes(dir_ / "control");
    const std::string tag = "%output %";
    for (std::size_t start = 0; start < control.size();) {
      std::size_t end = control.find('\n', start);
      if (end == std::string::npos) end = control.size();
      std::string_view line(control.data() + start, end - start);
      if (line.starts_with(tag)) {
        std::size_t data = line.find(' ', tag.size());
        for (std::size_t i = data + 1; i < line.size(); ++i) {
          if (line[i] == '\\' && i + 3 < line.size() + 1) {
            bytes += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 3)), nullptr, 8));
            i += 3;
          } else {
            bytes += line[i];
          }
        }
      }
      start = end + 1;
    }
    return bytes;
  }

  const std::string& Error() const { return error_; }
  std::string Folder() const { return dir_.path(); }

 private:
  ProgramRun Command(const Lines& args) {
    Lines argv = {tmux_, "-S", dir_ / "socket"};
    argv.insert(argv.end(), args.begin(), args.end());
    LaunchOptions launch;
    launch.env = env_;
    return RunProgram(argv, launch);
  }

  void StopRecording() {
    if (controlInput_ >= 0) close(controlInput_);
    controlInput_ = -1;
    if (control_ > 0) {
      while (waitpid(control_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    control_ = 0;
  }

  // Polls `done` until it holds, for at most a minute (a program that hangs).
  template <class Done>
  static bool WaitFor(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  ScopedTempDir dir_;
  std::string tmux_ = common::FindProgram("tmux", "/");
  std::map<std::string, std::optional<std::string>> env_;
  pid_t control_ = 0;
  int controlInput_ = -1;
  std::string error_;
};

// The screen that `bytes`, written to a fresh terminal of 80 x 25, leave.
Screen Replay(std::string_view bytes) {
  Tmux tmux({});
  const std::string file = tmux.Folder() + "/replay";
  WriteFileBytes(file, bytes);
  EXPECT_TRUE(tmux.Start("/bin/cat", {file}, "/")) << tmux.Error();
  EXPECT_EQ(tmux.Go(), 0);
  return tmux.Capture();
}




// A host with an installation made by quarvel-setup, a signature file of 61 signatures
// (enough for the progress bars to show), and two uploads: a good one and one that holds
// the EICAR test file.
class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    if (common::FindProgram("tmux", "/").empty()) GTEST_SKIP() << "tmux is not installed";
    host_.WriteGtCnfFor().WriteCaller("JOHN SMITH");
    host_.WriteUserCtl({{.name = "SYSOP"}, {.name = "JOHN SMITH", .uploadKb = 100, .uploadCount = 3},
                        {.name = "MARY JONES"}});
    ProgramRun setup = RunProgram({BinDir() + "/quarvel-setup", host_.ProgramDir()});
    ASSERT_EQ(setup.exitCode, 0) << setup.Both();
    std::string source = "title: Console test signatures\n";
    source += "EICAR-Test-File:V:7D 24 45 49 43 41 52 2D 53 54 41 4E 44 41 52 44 2D 41 4E 54 49 56 49 52 55 53\n";
    for (int i = 0; i < 60; ++i) source += "Made-Up-" + std::to_string(i) + ":T:51 56 52 4C 21 " + std::to_string(10 + i) + " 7E 7E\n";
    host_.WriteFile(host_.ProgramFile("console.txt"), source);
    std::filesystem::remove(host_.ProgramFile("quarvel.SIG"));
    ProgramRun built = RunProgram({BinDir() + "/quarvelsig", "build", host_.ProgramFile("console.txt"),
                                   host_.ProgramFile("quarvel.SIG")});
    ASSERT_EQ(built.exitCode, 0) << built.Both();
    std::string config = host_.Read(host_.ProgramFile("quarvel.CFG"));
    const std::string empty = "DestinationDirectory = \"\"";
    ASSERT_NE(config.find(empty), std::string::npos) << config;
    config.replace(config.find(empty), empty.size(), "DestinationDirectory = \"" + host_.Root() + "/FILES/\"");
    host_.WriteConfigBytes(config);
    fs::create_directories(host_.Root() + "/FILES");

    const std::string readme = DosText({"A GAME", "This program is released to the PUBLIC DOMAIN."});
    host_.AddUpload("EICAR.ZIP", ZipArchive({{"README.TXT", readme}, {"EICAR.COM", EicarBytes()}}));
    host_.AddUpload("GOOD.ZIP", ZipArchive({{"README.TXT", readme}, {"GAME.EXE", "MZ a small game"}}));
  }


  std::map<std::string, std::optional<std::string>> Env() const { return {{"GTPATH", host_.HostDir()}}; }

  BbsHost host_;
};

// The bytes up to (not including) the `n`-th start of a highlighted (reversed) write
// after `text`: the screen then shows the drawing before that one complete. The whole
// stream when there are fewer.
std::string_view BeforeHighlight(std::string_view stream, std::string_view text, std::size_t n) {
  std::size_t at = stream.find(text);
  if (at == std::string_view::npos) return stream;
  for (std::size_t i = 0; i < n; ++i) {
    at = stream.find("\x1b[7", at + 1);
    if (at == std::string_view::npos) return stream;
  }
  return stream.substr(0, at);
}

// The bytes before `text`.
std::string_view Before(std::string_view stream, std::string_view text) {
  std::size_t at = stream.find(text);
  return at == std::string_view::npos ? stream : stream.substr(0, at);
}

std::size_t CountOf(std::string_view stream, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = stream.find(text); at != std::string_view::npos; at = stream.find(text, at + 1)) ++count;
  return count;
}

TEST_F(ConsoleRun, BannerSignatureLoadingProgressAndFindingsShowWhereTheyShouldAndLeaveACleanScreen) {
  Tmux tmux(Env());
  ASSERT_TRUE(tmux.Start(host_.ProgramFile("quarvel"), {}, host_.Root())) << tmux.Error();
  ASSERT_TRUE(tmux.Record());
  ASSERT_EQ(tmux.Go(), 8);
  const Screen last = tmux.Capture();
  const std::string stream = tmux.Recorded();

  {
    SCOPED_TRACE("the banner and the status line, before the checks begin");
    const Screen screen = Replay(Before(stream, "Starting   Virus Scan"));
    std::string top = "\u2554", bottom = "\u255a";
    for (int i = 0; i < 76; ++i) {
      top += "\u2550";
      bottom += "\u2550";
    }
    EXPECT_EQ(screen.Text(0), top + "\u2557") << screen.Dump();
    EXPECT_EQ(screen.Text(1), "\u2551" + std::string(23, ' ') + "QUARVEL  for GT PN Sysops only" +
                                  std::string(23, ' ') + "\u2551")
        << screen.Dump();
    EXPECT_EQ(screen.Text(2), bottom + "\u255d") << screen.Dump();
    // The status line, centred in the width less two columns.
    const std::string status = screen.Text(3);
    const std::size_t lead = status.find_first_not_of(' ');
    ASSERT_NE(lead, std::string::npos) << screen.Dump();
    EXPECT_TRUE(status.substr(lead).starts_with("DOS/Work memory ")) << status;
    // Megabytes: figures that fit their pictures on any machine of today, no "***".
    EXPECT_TRUE(status.ends_with(" MB Version 1.21")) << status;
    EXPECT_EQ(status.find('*'), std::string::npos) << status;
    EXPECT_NEAR(static_cast<double>(lead), (kWidth - 2 - static_cast<double>(status.size() - lead)) / 2, 1.0) << status;
    EXPECT_EQ(screen.Find("last user was JOHN SMITH"), 5) << screen.Dump();
    EXPECT_EQ(screen.TotalReversed(), 0) << screen.Dump();
  }

  const std::string loading = "QUARVEL Console test signatures knows 61 nasties";
  const std::size_t loadBars = CountOf(Before(stream.substr(stream.find(loading)), "Checking File No:"), "\x1b[7");
  ASSERT_GE(loadBars, 3u) << "the load of 61 signatures draws its bar in steps";
  {
    SCOPED_TRACE("the signature loading line, its bar growing from column 1 over the unchanged text");
    int row = -1;
    int before = 0;
    for (std::size_t n : {std::size_t{1}, loadBars / 2, loadBars - 1}) {
      SCOPED_TRACE("bar " + std::to_string(n));
      const Screen screen = Replay(BeforeHighlight(stream, loading, n + 1));
      int found = screen.Find(loading);
      ASSERT_GE(found, 0) << screen.Dump();
      if (row < 0) row = found;
      EXPECT_EQ(found, row);
      EXPECT_EQ(screen.Text(row), loading) << screen.Dump();
      EXPECT_EQ(screen.Text(row - 1), "Starting   Virus Scan") << screen.Dump();
      EXPECT_TRUE(screen.ReversedFromColumnOne(row)) << screen.Dump();
      EXPECT_GT(screen.Reversed(row), before);
      EXPECT_LT(screen.Reversed(row), kWidth);
      EXPECT_EQ(screen.TotalReversed(), screen.Reversed(row));
      before = screen.Reversed(row);
    }
    const Screen loaded = Replay(Before(stream, "Checking File No:"));
    EXPECT_EQ(loaded.Text(row), "") << "the loading line is wiped\n" << loaded.Dump();
    EXPECT_EQ(loaded.TotalReversed(), 0) << loaded.Dump();
  }
  {
    SCOPED_TRACE("the finding: highlighted on the row below the checked file's line");
    const Screen screen = Replay(BeforeHighlight(stream, "infected by EICAR-Test-File Virus", 1));
    const int checking = screen.Find("Checking File No:     1 EICAR.COM");
    ASSERT_GE(checking, 0) << screen.Dump();
    EXPECT_EQ(screen.Text(checking + 1), "infected by EICAR-Test-File Virus") << screen.Dump();
    EXPECT_EQ(screen.Reversed(checking + 1), kWidth) << screen.Dump();
    EXPECT_EQ(screen.Reversed(checking), 0) << screen.Dump();
  }
  {
    SCOPED_TRACE("the scan's bar on the row of the file being checked");
    const Screen screen = Replay(BeforeHighlight(stream, "Checking File No:     1 GAME.EXE", 2));
    const int checking = screen.Find("Checking File No:     1 GAME.EXE");
    ASSERT_GE(checking, 0) << screen.Dump();
    EXPECT_EQ(screen.Text(checking - 1), "Starting   Virus Scan") << screen.Dump();
    EXPECT_GT(screen.Reversed(checking), 0) << screen.Dump();
    EXPECT_TRUE(screen.ReversedFromColumnOne(checking)) << screen.Dump();
    EXPECT_EQ(screen.TotalReversed(), screen.Reversed(checking)) << screen.Dump();
  }
  {
    SCOPED_TRACE("the screen left at the end");
    int end = last.Height() - 1;
    while (end > 0 && last.Text(end).empty()) --end;
    EXPECT_EQ(last.Text(end), "QUARVEL 1.21 finished, errorlevel 8") << last.Dump();
    EXPECT_EQ(last.Text(end - 1), "QUARVEL 1.21 writing letter to JOHN SMITH") << last.Dump();
    EXPECT_EQ(last.TotalReversed(), 0) << last.Dump();
    EXPECT_EQ(last.Find("Checking File No:     1 GAME.EXE"), -1) << "a finished check's line is wiped\n" << last.Dump();
    EXPECT_EQ(last.Find(loading), -1) << last.Dump();
    EXPECT_EQ(Replay(stream).Dump(), last.Dump()) << "the recording holds the whole output";
    // The cursor, hidden while the signatures loaded, is shown again.
    ASSERT_NE(stream.rfind("\x1b[?25l"), std::string::npos);
    EXPECT_GT(stream.rfind("\x1b[?25h"), stream.rfind("\x1b[?25l"));
  }
}

TEST_F(ConsoleRun, RedirectedOutputIsPlainTextAndTheTerminalGetsOnlyTheNotice) {
  Tmux tmux(Env());
  const std::string out = host_.Root() + "/quarvel.out";
  ASSERT_TRUE(tmux.Start(host_.ProgramFile("quarvel"), {}, host_.Root(), out)) << tmux.Error();
  ASSERT_TRUE(tmux.Record());
  ASSERT_EQ(tmux.Go(), 8);
  const Screen screen = tmux.Capture();
  EXPECT_EQ(screen.Text(0), "quarvel's output redirected as requested") << screen.Dump();
  for (int r = 1; r < screen.Height(); ++r) EXPECT_EQ(screen.Text(r), "") << screen.Dump();

  const std::string text = ReadFileBytes(out);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(text.find('\a'), std::string::npos) << text;
  const Lines lines = Split(text, '\n');
  ASSERT_GE(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "QUARVEL  for GT PN Sysops only");
  EXPECT_TRUE(lines[1].find("DOS/Work memory ") != std::string::npos) << lines[1];
  EXPECT_EQ(lines.back(), "QUARVEL 1.21 finished, errorlevel 8") << text;
  // The loading line and the finding as lines of their own; no progress drawing.
  for (std::string_view line : {"QUARVEL Console test signatures knows 61 nasties", "infected by EICAR-Test-File Virus"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("Checking File No:")) << text;
}

TEST_F(ConsoleRun, GtusernumShowsItsBannerAndTheRecordAndRingsForTheLastRecord) {
  struct Case {
    std::string note;
    std::vector<UserCtlRecord> records;
    int exitCode;
    std::string recordLine;
    std::size_t bells;
  };
  const std::vector<Case> cases = {
      {"the caller in the middle", {{.name = "SYSOP"}, {.name = "JOHN SMITH", .text71 = "SPRINGFIELD, IL", .text102 = "555-0100"},
       {.name = "MARY JONES"}}, 0, "User  1 of 2 JOHN SMITH SPRINGFIELD, IL 555-0100", 0},
      {"the caller last", {{.name = "SYSOP"}, {.name = "JOHN SMITH", .text71 = "SPRINGFIELD, IL", .text102 = "555-0100"}},
       1, "User  1 of 1 JOHN SMITH SPRINGFIELD, IL 555-0100", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    host_.WriteUserCtl(c.records);
    Tmux tmux(Env());
    ASSERT_TRUE(tmux.Start(host_.ProgramFile("gtusernum"), {}, host_.Root())) << tmux.Error();
    ASSERT_TRUE(tmux.Record());
    ASSERT_EQ(tmux.Go(), c.exitCode);
    const Screen screen = tmux.Capture();
    EXPECT_EQ(screen.Text(0), "GT User number to File Ver. 1.01") << screen.Dump();
    EXPECT_EQ(screen.Text(1), "A QUARVEL support program") << screen.Dump();
    EXPECT_EQ(screen.Text(2), "") << screen.Dump();
    EXPECT_EQ(screen.Text(3), c.recordLine) << screen.Dump();
    EXPECT_EQ(screen.TotalReversed(), 0) << screen.Dump();
    EXPECT_EQ(CountOf(tmux.Recorded(), "\a"), c.bells);
  }
}

}  // namespace
}  // namespace e2e
