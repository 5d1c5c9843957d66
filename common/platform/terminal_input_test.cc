/*
 * Checks key and line decoding with scripted bytes, and the terminal mode and the idle limit with
 * real descriptors. The scripted tests stay in one process: bytes go into MakeScriptedInput and
 * the keys come back as text, so that a whole sequence compares as one string. The descriptor
 * tests fork, because the input reads descriptor 0 and a signal has to end the process that waits.
 * The child puts a pseudo-terminal or a pipe there and answers through its exit code or the signal
 * that ended it, while the parent watches the terminal's mode or the clock.
 */
#include "common/platform/terminal_input.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

// A key as a short text: the character itself, or the name of the key in angle brackets.
std::string Name(const Key& key) {
  switch (key.kind) {
    case KeyKind::Character: return std::string(1, key.ch);
    case KeyKind::Enter: return "<enter>";
    case KeyKind::Escape: return "<esc>";
    case KeyKind::Backspace: return "<bs>";
    case KeyKind::Tab: return "<tab>";
    case KeyKind::Up: return "<up>";
    case KeyKind::Down: return "<down>";
    case KeyKind::Left: return "<left>";
    case KeyKind::Right: return "<right>";
    case KeyKind::Home: return "<home>";
    case KeyKind::End: return "<end>";
    case KeyKind::PageUp: return "<pgup>";
    case KeyKind::PageDown: return "<pgdn>";
    case KeyKind::Interrupt: return "<ctrl-c>";
    case KeyKind::EndOfInput: return "<eof>";
  }
  // Reached only by a value that is no enumerator; with no default case above, compilers can warn
  // about a KeyKind without a name.
  return "?";
}

// Every key of the bytes up to and including the end of input.
std::string Keys(const std::string& bytes) {
  auto in = MakeScriptedInput(bytes);
  std::string out;
  // The cap turns a decoder that never reports the end into a failed comparison instead of a hang;
  // a case may give at most 49 keys before the end.
  for (int i = 0; i < 50; ++i) {
    Key key = in->ReadKey();
    out += Name(key);
    if (key.kind == KeyKind::EndOfInput) break;
  }
  return out;
}

TEST(ScriptedInput, GivesTheKeysATerminalWouldWithOneKeyPerLineAllowed) {
  struct Case {
    const char* note;
    std::string bytes;
    std::string keys;
  };
  // In "\x1b[15~X" the number 15 matches no known key, so ReadEscape gives a Character with byte
  // 0, which DecodeKey skips before it reads X. The literal "A\x04" "B" is split because \x04B
  // would be read as one hex escape.
  const Case cases[] = {
      {"nothing", "", "<eof>"},
      {"keys in a row", "AB", "AB<eof>"},
      {"a key on its own line", "A\nB\n", "AB<eof>"},
      {"CR LF after a key", "A\r\nB\r\n", "AB<eof>"},
      {"a lone CR after a key", "A\rB", "AB<eof>"},
      {"an empty line is Enter", "\n", "<enter><eof>"},
      {"CR LF is one Enter", "\r\n", "<enter><eof>"},
      {"a key, then an empty line", "A\n\n", "A<enter><eof>"},
      {"two empty lines", "\n\n", "<enter><enter><eof>"},
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", "<up><down><right><left><eof>"},
      {"cursor keys of the application mode", "\x1bOA\x1bOH\x1bOF", "<up><home><end><eof>"},
      {"a cursor key on its own line", "\x1b[B\n\n", "<down><enter><eof>"},
      {"page and home keys with numbers", "\x1b[5~\x1b[6~\x1b[1~\x1b[4~", "<pgup><pgdn><home><end><eof>"},
      {"an unknown function key is passed over", "\x1b[15~X", "X<eof>"},
      {"a lone Escape at the end", "\x1b", "<esc><eof>"},
      {"Escape before a plain key", "\x1bx", "<esc>x<eof>"},
      {"Ctrl-C, Backspace, Tab", "\x03\x7f\x08\t", "<ctrl-c><bs><bs><tab><eof>"},
      {"Ctrl-D ends the input", "A\x04" "B", "A<eof>"},
      {"a code page 437 byte", "\xFF", "\xFF<eof>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(Keys(c.bytes), c.keys);
  }
}

TEST(ScriptedInput, ReadsLinesEndedByLfCrLfOrCrAndALastLineWithoutEnd) {
  auto in = MakeScriptedInput("one\ntwo\r\nthree\rfour\n\nlast");
  std::vector<std::string> lines;
  std::string line;
  while (in->ReadLine(line) == LineRead::Line) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
  // The loop has already met the end once; asking again must give Ended again, not an empty line.
  EXPECT_EQ(in->ReadLine(line), LineRead::Ended);
  EXPECT_FALSE(in->IsTerminal());
}

TEST(ScriptedInput, AKeyAndTheLineAfterItReadTheSameWithOrWithoutALineEndBetween) {
  // Each variant must leave the reader at the h: in the first, the byte looked at after the key is
  // put back; in the others the line end is consumed with the key.
  for (const std::string bytes : {"Ahello world\n", "A\nhello world\n", "A\r\nhello world\r\n"}) {
    SCOPED_TRACE(bytes);
    auto in = MakeScriptedInput(bytes);
    Key key = in->ReadKey();
    EXPECT_EQ(Name(key), "A");
    std::string line;
    ASSERT_EQ(in->ReadLine(line), LineRead::Line);
    EXPECT_EQ(line, "hello world");
    // A line end taken only in part, such as the CR of CR LF alone, would show up here as Enter.
    EXPECT_EQ(in->ReadKey().kind, KeyKind::EndOfInput);
  }
}

TEST(ScriptedInput, AnEmptyLineAfterAKeyIsStillAnEmptyLine) {
  auto in = MakeScriptedInput("A\n\nB");
  EXPECT_EQ(Name(in->ReadKey()), "A");
  // Starts non-empty to show that ReadLine clears what the caller passes in.
  std::string line = "x";
  ASSERT_EQ(in->ReadLine(line), LineRead::Line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(Name(in->ReadKey()), "B");
}

TEST(ScriptedInput, CtrlCEndsALineAsInterruptedWithWhatCameBefore) {
  auto in = MakeScriptedInput("abc\x03rest\n");
  std::string line;
  EXPECT_EQ(in->ReadLine(line), LineRead::Interrupted);
  EXPECT_EQ(line, "abc");
}

// True when the terminal of `fd` reads key by key (its line editing off), within a second.
bool TurnsRaw(int fd, bool raw) {
  // Polls up to 100 times, 10 ms apart, because another process changes the mode in its own time.
  // With `raw` false it waits for line editing to be on.
  for (int i = 0; i < 100; ++i) {
    struct termios mode {};
    if (tcgetattr(fd, &mode) == 0 && ((mode.c_lflag & ICANON) == 0) == raw) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A program that waits for a key at the terminal in raw mode is ended by a signal: the
// terminal gets its line editing back, whichever signal it was.
TEST(TerminalKeyboard, ASignalWhileAKeyIsAwaitedGivesTheTerminalItsLineEditingBack) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal end can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(TurnsRaw(terminal, false));
    const pid_t child = fork();
    if (child == 0) {
      dup2(terminal, 0);
      // The default action of SIGQUIT writes a core file; a limit of 0 prevents that.
      struct rlimit noCore {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::unique_ptr<TerminalInput> input = MakeStandardInput();
      // Leaving by _exit keeps the child from running the exit handlers and flushing the buffers
      // it copied from the test process. Either code here fails the WIFSIGNALED check below.
      if (!input->IsTerminal()) _exit(10);
      input->ReadKey();  // no key comes
      _exit(11);
    }
    // TerminalMode registers its clean-up before it changes the mode, so once raw mode is seen the
    // clean-up is in place for the signal.
    EXPECT_TRUE(TurnsRaw(terminal, true));
    kill(child, signalNumber);
    int status = 0;
    waitpid(child, &status, 0);
    // The clean-up must not swallow the signal: the child has to die by that same signal, not by
    // an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_TRUE(TurnsRaw(terminal, false));
    close(terminal);
    close(master);
  }
}

// An input that stays open but gives nothing (a terminal nobody sits at, a pipe a batch
// file holds open) ends after the idle limit, and every read after it ends at once; a key
// that comes in time is read as always.
TEST(StandardInput, NothingWithinTheIdleLimitEndsTheInput) {
  for (bool terminalInput : {true, false}) {
    for (bool keyComes : {false, true}) {
      SCOPED_TRACE(std::string(terminalInput ? "terminal" : "pipe") + (keyComes ? ", a key comes" : ", nothing comes"));
      int input = -1, feed = -1, master = -1;
      if (terminalInput) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        input = open(ptsname(master), O_RDWR | O_NOCTTY);
        feed = master;
      } else {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        input = ends[0];
        feed = ends[1];
      }
      ASSERT_GE(input, 0);
      if (keyComes) {
        // The key waits without a line feed before the child starts. At a terminal it survives the
        // change to raw mode because TCSANOW does not discard pending input.
        ASSERT_EQ(write(feed, "k", 1), 1);
      }
      const auto start = std::chrono::steady_clock::now();
      // Both processes keep the feeding end open, so the input never reports its end by itself and
      // only the idle limit can end it.
      const pid_t child = fork();
      if (child == 0) {
        dup2(input, 0);
        std::unique_ptr<TerminalInput> in = MakeStandardInput(1);
        if (in->IsTerminal() != terminalInput) _exit(10);
        const Key key = in->ReadKey();
        // On a pipe, ReadKey also looks for a line end after the k, and that wait runs out after a
        // second. It gives kTimeout rather than the end, so the idle limit must not count as
        // reached.
        if (keyComes) _exit(key.kind == KeyKind::Character && key.ch == 'k' && !in->IdleLimitReached() ? 0 : 11);
        if (key.kind != KeyKind::EndOfInput || !in->IdleLimitReached()) _exit(12);
        std::string line;
        if (in->ReadLine(line) != LineRead::Ended || in->ReadKey().kind != KeyKind::EndOfInput) _exit(13);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      const auto waited = std::chrono::steady_clock::now() - start;
      // Each failed check has its own exit code; the printed value is the raw wait status, where
      // code 12 appears as 3072 on Linux.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      if (!keyComes) {
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        EXPECT_LT(waited, std::chrono::seconds(10)) << "the later reads did not wait again";
      }
      close(input);
      close(feed);
    }
  }
}

}  // namespace
}  // namespace common
