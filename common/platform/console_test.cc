/*
 * Runs the process console against a file and a pseudo terminal and compares the exact bytes that
 * come out. MakeProcessConsole examines descriptor 1 when it is called, so a test first puts its
 * target there, through StdoutRedirect or a dup2 in a forked child, and only then creates the
 * console. Pty supplies a terminal of a chosen width, and its output is collected after the
 * writers have closed it. Cases that end the process or need a controlling terminal run in a
 * child, whose exit status and output the parent checks.
 */
#include "common/platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ReadFileBytes;
using test_support::ScopedEnvironment;
using test_support::ScopedTempDir;

// Standard output put on another descriptor for one scope.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int fd) {
    // Text that stdio still buffers belongs to the old output; without the flush it would appear
    // on the new descriptor.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~StdoutRedirect() {
    // What was printed inside the scope has to reach the redirected target before descriptor 1 is
    // put back.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  int saved_;
};

// A pseudo terminal in raw mode (no line-end translation) of `columns` columns.
class Pty {
 public:
  // A failed step returns early and leaves slave_ at -1, so callers must check ok() before use.
  // O_NOCTTY keeps the test process from taking the new terminal as its controlling one.
  explicit Pty(int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    struct termios mode;
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 25;
    ioctl(slave_, TIOCSWINSZ, &size);
  }
  ~Pty() {
    CloseSlave();
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  const char* slaveName() const { return ptsname(master_); }
  // Setting slave_ to -1 makes a second call harmless: the destructor calls this again after
  // ReadToEnd, when the old number may already belong to another file. From here on ok() is false.
  void CloseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }
  // Everything written to the terminal once every writer has closed it.
  std::string ReadToEnd() {
    // This process's own slave descriptor counts as a writer too; while it is open the master
    // would not report the end.
    CloseSlave();
    std::string out;
    char buf[4096];
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;  // a guard against a hang, not a timing
      ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) break;  // EIO once the terminal is drained and closed
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool HasEscape(const std::string& s) { return s.find('\x1b') != std::string::npos; }

class ConsoleTest : public ::testing::Test {
 protected:
  // The expected texts are UTF-8, so the character set is fixed before a test body creates its
  // console.
  ScopedEnvironment locale_{"LC_ALL", "C.UTF-8"};
  ScopedTempDir temp_;
};

// Exercises every call the way a run does, with texts that carry code page 437 and
// control characters.
void DrawEverything(Console& console) {
  console.ClearScreen();
  console.HideCursor();
  console.WriteLine("\xc9\xcd\xbb QUARVEL");
  console.Write("QUARVEL knows 12 nasties");
  console.WriteInRow(1, "Checking File No:     1 GAME.EXE", ConsoleColour::Normal);
  console.HighlightCells(1, 10, ConsoleColour::Highlight);
  // When redirected, the Write above has left the cursor at column 24 and the two row drawings did
  // nothing, so ClearRow finds an open line and ends it with a line feed. On a terminal it wipes
  // the row instead.
  console.ClearRow();
  console.Write("\r");
  console.Bell();
  // ESC is drawn as the left arrow of code page 437, so the "[2J" after it is plain text and
  // clears nothing.
  console.WriteLine("skipped     BAD\x1b[2JNAME");
  console.ShowCursor();
}

// Another program's messages, as an archiver writes them: a progress count drawn with
// backspaces, a name holding escape sequences, UTF-8 text.
TEST(ProgramTextAsShown, NothingCanDriveTheScreenAndALogGetsTheRowsAsShown) {
  struct Row {
    std::string_view text, terminal, redirected;
    const char* note;
  };
  // In the first row the text up to the count fills columns 0 to 23. Four backspaces lead back to
  // column 20, where "  0%", "100%" and "OK  " overwrite one another in turn; trimming the
  // trailing blanks leaves "Extracting GAME.EXE OK". In the tab row, "a" is in column 0 and the
  // tab fills columns 1 to 7, which gives seven blanks.
  const Row rows[] = {
      {"Extracting GAME.EXE     \b\b\b\b  0%\b\b\b\b100%\b\b\b\bOK  \n",
       "Extracting GAME.EXE     \b\b\b\b  0%\b\b\b\b100%\b\b\b\bOK  \n", "Extracting GAME.EXE OK\n",
       "a progress count drawn with backspaces"},
      {"  9%\r 50%\r100%\n", "  9%\r 50%\r100%\n", "100%\n", "a count drawn over with carriage returns"},
      {"name \x1b]0;owned\a\x1b[2Jend\n", "name ]0;owned[2Jend\n", "name ]0;owned[2Jend\n", "escape sequences"},
      {"a\tb\x7f\x01" "c\n", "a\tbc\n", "a       bc\n", "a tab, DEL and other control characters"},
      {"Gr\xc3\xbc\xc3\x9f" "e\bX\n", "Gr\xc3\xbc\xc3\x9f" "e\bX\n", "Gr\xc3\xbc\xc3\x9fX\n",
       "a backspace over a character of two bytes"},
      {"no line end", "no line end", "no line end", "a last row without a line end"},
      {"\b\bx\n\n", "\b\bx\n\n", "x\n\n", "a backspace at the start of a row, an empty row"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(ProgramTextAsShown(row.text, true), row.terminal);
    EXPECT_EQ(ProgramTextAsShown(row.text, false), row.redirected);
  }
}

TEST_F(ConsoleTest, RedirectedOutputIsPlainLines) {
  std::string path = temp_ / "OUT";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    StdoutRedirect redirect(fd);
    std::unique_ptr<Console> console = MakeProcessConsole();
    EXPECT_FALSE(console->IsTerminal());
    EXPECT_EQ(console->Width(), 80);
    EXPECT_FALSE(StandardOutputIsNull());
    DrawEverything(*console);
  }
  close(fd);
  std::string out = ReadFileBytes(path);
  EXPECT_FALSE(HasEscape(out)) << out;
  EXPECT_EQ(out.find('\a'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // The second line has its end from ClearRow, not from a WriteLine. The carriage return and the
  // bell leave no byte behind.
  EXPECT_EQ(out,
            "\u2554\u2550\u2557 QUARVEL\n"
            "QUARVEL knows 12 nasties\n"
            "skipped     BAD\u2190[2JNAME\n");
}

TEST_F(ConsoleTest, NullDeviceIsRecognised) {
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    StdoutRedirect redirect(fd);
    EXPECT_TRUE(StandardOutputIsNull());
  }
  close(fd);
}

TEST_F(ConsoleTest, TerminalGetsAnsiSequencesAndConvertedText) {
  // A width other than the default of 80 proves that Width() asks the terminal.
  Pty pty(100);
  ASSERT_TRUE(pty.ok());
  {
    // Declared before the console, so destroyed after it: the console's last sequence still goes
    // to the terminal.
    StdoutRedirect redirect(pty.slave());
    std::unique_ptr<Console> console = MakeProcessConsole();
    EXPECT_TRUE(console->IsTerminal());
    EXPECT_EQ(console->Width(), 100);
    console->Write("ab\xb0");
    console->WriteInRow(5, "XY", ConsoleColour::Highlight);
    // Cells 1 to 6 are "ab" and the shade character from Write, a blank in column 4 that nothing
    // wrote, and "XY" from WriteInRow. Getting all six back shows that both calls keep the row's
    // copy up to date.
    console->HighlightCells(1, 6, ConsoleColour::Highlight);
    // The room is 100 - 99 + 1 = 2 cells, so "LO" remains of "LONG".
    console->WriteInRow(99, "LONG", ConsoleColour::Normal);  // cut at the right edge
    console->HideCursor();
  }  // the console shows the cursor again when it goes
  std::string out = pty.ReadToEnd();
  const std::string expected =
      "ab\u2591"
      "\x1b" "7\x1b[5G\x1b[7;25mXY\x1b[0m\x1b" "8"
      "\x1b" "7\x1b[1G\x1b[7;25mab\u2591 XY\x1b[0m\x1b" "8"
      "\x1b" "7\x1b[99G\x1b[0mLO\x1b[0m\x1b" "8"
      "\x1b[?25l\x1b[?25h";
  EXPECT_EQ(out, expected);
}

TEST_F(ConsoleTest, TextCannotCarryTerminalCodes) {
  Pty pty(0);  // a terminal that does not know its width
  ASSERT_TRUE(pty.ok());
  {
    StdoutRedirect redirect(pty.slave());
    std::unique_ptr<Console> console = MakeProcessConsole();
    EXPECT_EQ(console->Width(), 80);
    console->WriteLine("A\x1b]0;title\x07" "B");
    // WriteInRow converts each byte through the character table, even carriage return and line
    // feed, so they appear as glyphs and cannot move the cursor out of the row. WriteLine, by
    // contrast, passes the bell through.
    console->WriteInRow(1, "\r\n\x1b", ConsoleColour::Normal);
  }
  std::string out = pty.ReadToEnd();
  // Only the console's own sequences start with ESC: "\x1b" "7" "\x1b[1G" "\x1b[0m" twice "\x1b" "8".
  EXPECT_EQ(out, "A\u2190]0;title\aB\n\x1b" "7\x1b[1G\x1b[0m\u266a\u25d9\u2190\x1b[0m\x1b" "8");
}

// Runs `body` in a child whose standard output is the terminal; its status and the output.
std::pair<int, std::string> RunChildOnTerminal(const std::function<void()>& body) {
  Pty pty(80);
  if (!pty.ok()) return {-1, ""};
  // The child inherits a copy of the stdio buffer, and a body that calls exit() would flush it
  // onto the terminal among the expected bytes.
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(pty.slave(), STDOUT_FILENO);
    body();
    // Ends the child without the exit handlers and stdio buffers inherited from the test program.
    _exit(0);
  }
  // Read before waiting: a child whose output filled the terminal's buffer would block, and
  // waitpid would then never return.
  std::string out = pty.ReadToEnd();
  int status = 0;
  waitpid(child, &status, 0);
  return {status, out};
}

TEST_F(ConsoleTest, CursorIsShownAgainAfterASignalOrAnExit) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    auto [status, out] = RunChildOnTerminal([signalNumber] {
      std::unique_ptr<Console> console = MakeProcessConsole();
      console->HideCursor();
      raise(signalNumber);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    // The colour reset between hiding and showing marks the registered clean-up; ShowCursor, which
    // the destructor uses, writes no such reset.
    EXPECT_NE(out.find("\x1b[?25l\x1b[0m\x1b[?25h"), std::string::npos) << out;
  }
  auto [status, out] = RunChildOnTerminal([] {
    static Console* console = MakeProcessConsole().release();  // never destroyed
    console->HideCursor();
    std::exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(out.find("\x1b[?25l\x1b[0m\x1b[?25h"), std::string::npos) << out;
}

TEST_F(ConsoleTest, NoticeGoesToTheControllingTerminalNotTheRedirectedOutput) {
  std::string path = temp_ / "OUT";
  Pty pty(80);
  ASSERT_TRUE(pty.ok());
  std::string slaveName = pty.slaveName();
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal, so the open below can make the pseudo terminal
    // the one that /dev/tty names for this child.
    setsid();
    int tty = open(slaveName.c_str(), O_RDWR);  // the first terminal a session leader opens is its own
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (tty < 0 || file < 0) _exit(2);
    dup2(file, STDOUT_FILENO);
    std::unique_ptr<Console> console = MakeProcessConsole();
    console->WriteLine("banner");
    console->NoticeOnTerminal("QUARVEL's output redirected as requested");
    // The status tells the parent what happened: 2 for a failed set-up, 3 for a console that took
    // the file for a terminal, 0 for success.
    _exit(console->IsTerminal() ? 3 : 0);
  }
  std::string onTerminal = pty.ReadToEnd();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(onTerminal, "QUARVEL's output redirected as requested\n");
  EXPECT_EQ(ReadFileBytes(path), "banner\n");
}

}  // namespace
}  // namespace common
