// The process runner with real processes: the test child program (testdata/process_child.cc)
// copied into a temporary folder as "qchild" and found on PATH.
#include "common/platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ReadFileBytes;
using test_support::ScopedCurrentDirectory;
using test_support::ScopedEnvironment;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;

// Own text is split at blanks and may hold quotes and operators; Out text sticks to its word and
// is taken literally. The choice between the two is what many rows below test.
CommandPiece Own(std::string text) { return {std::move(text), false}; }
CommandPiece Out(std::string text) { return {std::move(text), true}; }

void CopyProgram(const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(QUARVEL_PROCESS_CHILD, to, std::filesystem::copy_options::overwrite_existing);
  // Sets the execute bits explicitly, so that the lookup accepts the copy whatever mode the built
  // program has.
  chmod(to.c_str(), 0755);
}

// The NUL-ended words of a file.
std::vector<std::string> SplitAtNul(const std::string& bytes) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') {
      // Two NULs in a row give an empty word, which keeps an empty argument visible; bytes after
      // the last NUL are left out, so "a\0b" gives only "a".
      words.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

// True once `pid` is no process any more, or only a zombie; waits up to three seconds
// (a killed process takes a moment to go).
bool ProcessGone(const std::string& pidText) {
  // Without a pid the path would be /proc//stat, the system-wide /proc/stat, which tells nothing
  // of a process. False makes the test fail at once.
  if (pidText.empty()) return false;
  const std::string stat = "/proc/" + pidText + "/stat";
  for (int i = 0; i < 300; ++i) {
    std::string bytes = ReadFileBytes(stat);
    // The program name stands in parentheses and may hold blanks or parentheses itself, so the
    // last ')' is taken. The state letter is two bytes further: in "42 (qchild) Z 1" the ')' is at
    // 10 and the Z at 12.
    std::size_t close = bytes.rfind(')');
    if (bytes.empty() || (close != std::string::npos && bytes.size() > close + 2 && bytes[close + 2] == 'Z')) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The count includes ".", ".." and the descriptor opendir itself uses. That surplus is the same in
// each count, so only the comparison of two counts has a meaning.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Each test starts with qchild in bin, the one folder on PATH, and an empty work folder for the
// child. Log lines gather in log_, so a test can compare the whole list and notice a line too
// many.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    CopyProgram(tmp_ / "bin/qchild");
    std::filesystem::create_directories(work_);
    options_.workingDirectory = work_;
    // Differs from the working directory on purpose: "bin\\qchild" is found under tmp_, while
    // relative path words and the child's files belong to work_.
    options_.startDirectory = tmp_.path();
    // Shorter than the 30 seconds that several children below are told to last, so a stop that
    // fails shows up as a time-out instead of holding up the tests.
    options_.timeLimitSeconds = 20;
    options_.logLine = [this](const std::string& line) { log_.push_back(line); };
  }

  RunResult Direct(const CommandLine& command) { return RunDirect(command, options_); }
  RunResult Interpreted(const CommandLine& command) { return RunInterpreted(command, options_); }
  // The arguments the child's "args" mode saw after the mode word.
  std::vector<std::string> ChildArguments() {
    std::vector<std::string> argv = SplitAtNul(ReadFileBytes(work_ + "/args.out"));
    // The words are argv[0], the mode word and then the arguments. With fewer than two the range
    // below would be invalid; the marker text makes the comparison fail readably instead.
    if (argv.size() < 2) return {"<no args.out>"};
    return std::vector<std::string>(argv.begin() + 2, argv.end());
  }

  // Declared first because work_ and path_ build their paths from it; members are initialised in
  // the order of declaration, and path_ is destroyed before the folder.
  ScopedTempDir tmp_;
  std::string work_ = tmp_ / "work";
  ScopedEnvironment path_{"PATH", tmp_ / "bin"};
  RunOptions options_;
  std::vector<std::string> log_;
};

// Only blanks of the command's own text separate words. An outside piece that would begin a word
// with "-" gets "./" in front, so "-rf" arrives as "./-rf", still the same file but no option,
// while the command's own "-v" stays as it is.
TEST_F(ProcessTest, DirectRunHandsAwkwardArgumentsOverExactly) {
  struct Row {
    const char* note;
    CommandLine command;
    std::vector<std::string> arguments;
  } rows[] = {
      {"blanks separate, several count as one", {Own("qchild args a   b")}, {"a", "b"}},
      {"quotes group", {Own("qchild args \"a  b\" \"\" c")}, {"a  b", "", "c"}},
      {"outside names with blanks, quotes, stars, operators, backslashes",
       {Own("qchild args "), Out("my game.zip"), Own(" "), Out("say \"hi\""), Own(" "), Out("*.*"), Own(" "),
        Out(">out"), Own(" "), Out("a\\b"), Own(" "), Out("<in")},
       {"my game.zip", "say \"hi\"", "*.*", ">out", "a\\b", "<in"}},
      {"an outside name beginning with - is no option", {Own("qchild args -v "), Out("-rf")}, {"-v", "./-rf"}},
      {"operators and stars of own text are plain in a direct run", {Own("qchild args <x >y *")},
       {"<x", ">y", "*"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // Without this, a child that wrote nothing would be judged by the arguments of the row before.
    std::filesystem::remove(work_ + "/args.out");
    RunResult result = Direct(row.command);
    EXPECT_EQ(result.startError, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(ChildArguments(), row.arguments);
  }
  // Two rows hold ">out" and ">y"; a file of either name would show that a direct run had taken
  // the operator for a redirection.
  EXPECT_FALSE(std::filesystem::exists(work_ + "/out"));
  EXPECT_FALSE(std::filesystem::exists(work_ + "/y"));
}

TEST_F(ProcessTest, InterpretedRunTakesOutsideTextLiterally) {
  // Gives "*.txt" something to match: if the outside star were expanded, the child would see a.txt
  // instead of the pattern.
  WriteFileBytes(work_ + "/a.txt", "x");
  RunResult result = Interpreted({Own("qchild args "), Out(">out"), Own(" "), Out("*.txt"), Own(" "), Out("-n"),
                                  Own(" "), Out("NUL")});
  EXPECT_EQ(result.startError, 0);
  // The outside "NUL" stays a plain word as well; only the command's own text can name the null
  // device.
  EXPECT_EQ(ChildArguments(), (std::vector<std::string>{">out", "*.txt", "./-n", "NUL"}));
  EXPECT_FALSE(std::filesystem::exists(work_ + "/out"));
}

TEST_F(ProcessTest, ArgumentZeroIsTheProgramFound) {
  // Without a directory part Prepare passes just the file name of the path found, so argv[0] has
  // the case of the file on disk and not that of the command.
  ASSERT_EQ(Direct({Own("QCHILD args")}).startError, 0);
  std::vector<std::string> argv = SplitAtNul(ReadFileBytes(work_ + "/args.out"));
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv[0], "qchild");
  // With a directory part the whole host path is passed, after the backslash and the case of "BIN"
  // have been matched to the real folder.
  ASSERT_EQ(Direct({Own("BIN\\qchild args")}).startError, 0);
  argv = SplitAtNul(ReadFileBytes(work_ + "/args.out"));
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv[0], tmp_ / "bin/qchild");
}

TEST_F(ProcessTest, StartErrorsAreDosNumbers) {
  const std::string t = tmp_.path();
  WriteFileBytes(t + "/other/plain", "not a program");
  chmod((t + "/other/plain").c_str(), 0644);
  // Runnable by its mode, but neither a binary nor a script with "#!". The lookup therefore
  // succeeds and the start itself fails, so the error has to come back from the child's side to
  // become 11.
  WriteFileBytes(t + "/other/garbage", "garbage, no program\n");
  chmod((t + "/other/garbage").c_str(), 0755);
  std::filesystem::create_directories(t + "/other/qdir");
  // Runnable copies in the current directory and in its folder sub. A lookup that followed an
  // empty, "." or relative PATH entry would find one of them and give 0 instead of 2.
  CopyProgram(work_ + "/qlocal");
  CopyProgram(work_ + "/sub/qlocal");
  struct Row {
    const char* note;
    CommandLine command;
    std::string path;
    int startError;
  } rows[] = {
      {"not on PATH", {Own("nosuchprog a")}, t + "/bin", 2},
      {"not there with a directory part", {Own("bin\\nothere a")}, t + "/bin", 2},
      {"a directory named as the program", {Own("other\\qdir")}, t + "/bin", 5},
      {"a directory on PATH named as the program", {Own("qdir")}, t + "/other", 2},
      {"a file that may not be run, on PATH", {Own("plain")}, t + "/other", 5},
      {"a file that may not be run, named", {Own("other/plain")}, t + "/bin", 5},
      {"a file that is no program", {Own("other/garbage")}, t + "/bin", 11},
      {"never from the current directory, nor from empty, . or relative PATH entries", {Own("qlocal args")},
       ":.:sub::" + t + "/bin", 2},
      {"outside text never names the program", {Out("qchild"), Own(" args")}, t + "/bin", 2},
      {"an empty command", {Own("  ")}, t + "/bin", 2},
  };
  ScopedCurrentDirectory inWork(work_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // Replaces the fixture's PATH for one row only; the object ends with the loop's body.
    ScopedEnvironment path("PATH", row.path);
    RunResult result = Direct(row.command);
    EXPECT_EQ(result.startError, row.startError);
    // A failed start leaves the exit status at 0, so a caller has to look at startError first: 0
    // here does not mean that a program succeeded.
    EXPECT_EQ(result.exitStatus, 0);
  }
  // A trace of any child that ran in args mode after all, such as one of the qlocal copies.
  EXPECT_FALSE(std::filesystem::exists(work_ + "/args.out"));
}

// Started with its standard input and output closed, the caller's own descriptors take the
// lowest numbers; none of them may be the one the child's output is put on.
TEST_F(ProcessTest, StartErrorIsSeenWhenTheCallersStandardStreamsAreClosed) {
  WriteFileBytes(tmp_ / "other/garbage", "garbage\n");
  chmod((tmp_ / "other/garbage").c_str(), 0755);
  // Flushed while descriptor 1 is still the real output; text left in the buffer could otherwise
  // go to whatever takes that number next.
  fflush(stdout);
  // The copies are made before the originals are closed, since they are the only way back to the
  // streams.
  int savedIn = dup(0), savedOut = dup(1);
  close(0);
  close(1);
  RunResult result = Interpreted({Own("other/garbage >out.txt")});
  // The streams come back before the checks, so that a failure can be printed.
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  // The start's error must arrive although 0 and 1 were free for the run's own descriptors. The
  // redirection is opened before the start, and nothing of the error report may land in out.txt.
  EXPECT_EQ(result.startError, 11);
  EXPECT_EQ(ReadFileBytes(work_ + "/out.txt"), "");
}

TEST_F(ProcessTest, LookupSkipsWhatCannotRunAndTakesDirectoriesFromTheStart) {
  const std::string t = tmp_.path();
  std::filesystem::create_directories(t + "/first/qchild");  // a directory on PATH
  WriteFileBytes(t + "/second/qchild", "not runnable");       // a file without x bit
  // The folders are tried in this order. The directory and the file without an x bit are passed
  // over, not reported, because the last folder has a program that can run.
  ScopedEnvironment path("PATH", t + "/first:" + t + "/second:" + t + "/bin");
  EXPECT_EQ(FindProgram("qchild", ""), t + "/bin/qchild");
  EXPECT_EQ(FindProgram("QChild", ""), t + "/bin/qchild");
  CopyProgram(work_ + "/bin/qchild");  // an upload's look-alike in the current directory
  ScopedCurrentDirectory inWork(work_);
  // Both t and the current directory hold bin/qchild; the start directory given decides. In the
  // next line that directory does not exist, and the copy in the current directory must not step
  // in.
  EXPECT_EQ(FindProgram("BIN\\QCHILD", t), t + "/bin/qchild");
  EXPECT_EQ(FindProgram("bin/qchild", t + "/nowhere"), "");
}

// A kept program is taken again only while it can still run and PATH is the same; else
// PATH is searched anew.
TEST_F(ProcessTest, KeptProgramsGoWithPathAndWithTheProgram) {
  const std::string t = tmp_.path();
  CopyProgram(t + "/second/qchild");
  ProgramsFound found;
  options_.programsFound = &found;
  // Kept programs are told apart by the PATH text they were found under, so this shows what is
  // remembered for one PATH, or a marker when nothing is.
  auto KeptFor = [&found](const std::string& path) {
    std::string kept = "<none kept>";
    for (const ProgramsFound::Entry& entry : found.entries) {
      if (entry.path == path) kept = entry.found;
    }
    return kept;
  };
  auto runFrom = [&](const std::string& path) {
    ScopedEnvironment pathVariable("PATH", path);
    std::filesystem::remove(work_ + "/args.out");
    EXPECT_EQ(Direct({Own("QCHILD args")}).exitStatus, 0);
    return KeptFor(path);
  };
  // The same name under two orders of the same folders: each PATH has its own answer, and the one
  // kept for the first must not serve the second.
  EXPECT_EQ(runFrom(t + "/bin:" + t + "/second"), t + "/bin/qchild");
  EXPECT_EQ(runFrom(t + "/second:" + t + "/bin"), t + "/second/qchild");
  // The file is still there but can no longer run, so the kept answer must be given up and the
  // search must go on to bin.
  chmod((t + "/second/qchild").c_str(), 0644);
  EXPECT_EQ(runFrom(t + "/second:" + t + "/bin"), t + "/bin/qchild");
  std::filesystem::remove(t + "/bin/qchild");
  ScopedEnvironment pathVariable("PATH", t + "/second:" + t + "/bin");
  // Now second holds a file that cannot be run and bin holds none: that gives 5, not 2, because
  // something of that name was found. The kept answer has to go as well, as the next line checks.
  EXPECT_EQ(Direct({Own("QCHILD args")}).startError, 5);
  EXPECT_EQ(KeptFor(t + "/second:" + t + "/bin"), "<none kept>");

  // A look-up alone keeps what it finds, and finds no kept program that went.
  CopyProgram(t + "/bin/qchild");
  EXPECT_EQ(FindProgram("QCHILD", "", &found), t + "/bin/qchild");
  EXPECT_EQ(KeptFor(t + "/second:" + t + "/bin"), t + "/bin/qchild");
  std::filesystem::remove(t + "/bin/qchild");
  // FindProgram gives only an empty path here, where the run above told the failure as number 5.
  EXPECT_EQ(FindProgram("QCHILD", "", &found), "");
  EXPECT_EQ(KeptFor(t + "/second:" + t + "/bin"), "<none kept>");
}

// Only the low 8 bits of an exit code count: 263 - 256 = 7. A signal is added to 128, so 15 gives
// 143 and 9 gives 137.
TEST_F(ProcessTest, ExitStatusIsTheLowByteOr128PlusSignal) {
  struct Row {
    const char* command;
    int exitStatus;
  } rows[] = {
      {"qchild exit 0", 0}, {"qchild exit 3", 3}, {"qchild exit 255", 255}, {"qchild exit 263", 7},
      {"qchild signal 15", 128 + SIGTERM}, {"qchild signal 9", 128 + SIGKILL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    RunResult result = Direct({Own(row.command)});
    EXPECT_EQ(result.startError, 0);
    EXPECT_EQ(result.exitStatus, row.exitStatus);
    // A child may exit with 255 by itself, the same status that a stopped run gets, so only the
    // flags tell the two apart.
    EXPECT_FALSE(result.timedOut);
  }
}

// How long a program ran is what a caller charges a time budget with: a run that sleeps a
// second ran about that long, directly and in the background; one never started ran not at all.
TEST_F(ProcessTest, RunTellsHowLongTheProgramRan) {
  using std::chrono::milliseconds;
  const RunResult direct = Direct({Own("qchild sleep 1")});
  EXPECT_GE(direct.ran, milliseconds(1000));
  // The upper bound is loose so that a busy machine does not fail the test; it only catches a
  // wrong unit or a wait that goes on to the time limit.
  EXPECT_LT(direct.ran, milliseconds(10000));
  BackgroundRun background;
  ASSERT_TRUE(background.Start({Own("qchild sleep 1")}, options_));
  const RunResult waited = background.Wait();
  EXPECT_GE(waited.ran, milliseconds(1000));
  EXPECT_LT(waited.ran, milliseconds(10000));
  // Prepare fails before Execute takes its first time, so the field keeps its initial 0.
  EXPECT_EQ(Direct({Own("qchild-missing")}).ran, milliseconds(0));
}

TEST_F(ProcessTest, ChildHasItsOwnSessionNoTerminalAndNullInput) {
  ASSERT_EQ(Direct({Own("qchild report")}).exitStatus, 0);
  // The whole report is compared at once. Zero bytes of standard input show the null device, and
  // the working directory must be the one of the options, not the one of this test.
  EXPECT_EQ(ReadFileBytes(work_ + "/report.out"),
            "session-leader=yes\ngroup-leader=yes\nterminal=no\nstdin-bytes=0\ncwd=" + work_ + "\n");
}

TEST_F(ProcessTest, MissingWorkingDirectoryIsAStartError) {
  options_.workingDirectory = tmp_ / "missing";
  // The program itself is found on PATH; it is the missing folder that gives ENOENT, so number 2
  // alone does not tell a caller which of the two was missing.
  EXPECT_EQ(Direct({Own("qchild report")}).startError, 2);
}

TEST_F(ProcessTest, InterpreterRedirectsToFilesAndTheNullDevice) {
  WriteFileBytes(work_ + "/in.txt", "line one\r\nline two\r\n");
  ASSERT_EQ(Interpreted({Own("qchild cat <in.txt >OUT.TXT")}).exitStatus, 0);
  // The line ends arrive as they were, CR and LF: the redirection hands over descriptors and
  // converts nothing.
  EXPECT_EQ(ReadFileBytes(work_ + "/OUT.TXT"), "line one\r\nline two\r\n");
  ASSERT_EQ(Interpreted({Own("qchild print more >> out.txt")}).exitStatus, 0);  // case as on DOS
  // The name out.txt leads to the existing OUT.TXT, and ">>" keeps the two lines already in it.
  EXPECT_EQ(ReadFileBytes(work_ + "/OUT.TXT"), "line one\r\nline two\r\nmore\n");
  ASSERT_EQ(Interpreted({Own("qchild cat <in.txt >NUL")}).exitStatus, 0);
  ASSERT_EQ(Interpreted({Own("qchild print x > nul")}).exitStatus, 0);
  // A file of either name would mean that the null device had been taken for an ordinary file in
  // the working directory.
  EXPECT_FALSE(std::filesystem::exists(work_ + "/NUL"));
  EXPECT_FALSE(std::filesystem::exists(work_ + "/nul"));
}

TEST_F(ProcessTest, InterpreterDoesNotStartWhatItCannotRedirect) {
  RunResult missing = Interpreted({Own("qchild args <missing.txt")});
  // Two kinds of failure: a file that cannot be opened is a start error with its errno mapped,
  // while a command that cannot be made at all has startError 0, exit status 255 and a log line.
  EXPECT_EQ(missing.startError, 2);
  RunResult noFile = Interpreted({Own("qchild args >")});
  EXPECT_EQ(noFile.startError, 0);
  EXPECT_EQ(noFile.exitStatus, 255);
  EXPECT_EQ(log_, (std::vector<std::string>{"not run    qchild: no file name after >"}));
  EXPECT_FALSE(std::filesystem::exists(work_ + "/args.out"));
}

TEST_F(ProcessTest, InterpreterExpandsWildcardsIntoSortedFiles) {
  for (const char* name : {"b.txt", "a.TXT", "C.txt"}) WriteFileBytes(work_ + "/" + name, "x");
  std::filesystem::create_directories(work_ + "/d.txt");
  ASSERT_EQ(Interpreted({Own("qchild args *.txt none*.zip \"*.txt\"")}).exitStatus, 0);
  // The match ignores case but the order is by byte, so "C" (67) comes before "a" (97). The folder
  // d.txt is left out, a pattern without a match stays as written, and quotes keep the star from
  // being expanded.
  EXPECT_EQ(ChildArguments(), (std::vector<std::string>{"C.txt", "a.TXT", "b.txt", "none*.zip", "*.txt"}));
}

TEST_F(ProcessTest, RepackCommandReachesThePackerAsMeant) {
  const std::string t = tmp_.path();
  // Makes this folder drive C, so "C:\\FILES\\" leads to its folder files.
  ScopedEnvironment drive("DOSDRIVE_C", t);
  for (const char* name : {"S.ZUP/-GAME.ARJ/readme.txt", "S.ZUP/-GAME.ARJ/GAME.EXE", "AD"}) {
    WriteFileBytes(t + "/" + name, "comment");
  }
  std::filesystem::create_directories(t + "/files");
  // The pieces join where no blank parts them: "C:\\FILES\\" and "-GAME" make one word, which
  // needs no "./" because its dash is not in front. The "*.*" belongs to the command's own text
  // and is expanded, although the folder name before it is outside text.
  RunResult result = Interpreted({Own("qchild args -ex C:\\FILES\\"), Out("-GAME"), Own("  C:\\S.zup\\"),
                                  Out("-GAME.ARJ"), Own("\\*.*  -z <C:\\Ad")});
  EXPECT_EQ(result.startError, 0);
  EXPECT_EQ(result.exitStatus, 0);
  // files/-GAME does not exist yet, so its last part is kept as given while the folder before it
  // takes its real case. GAME.EXE sorts before readme.txt because capitals come first.
  EXPECT_EQ(ChildArguments(), (std::vector<std::string>{"-ex", t + "/files/-GAME", t + "/S.ZUP/-GAME.ARJ/GAME.EXE",
                                                        t + "/S.ZUP/-GAME.ARJ/readme.txt", "-z"}));
  EXPECT_EQ(ReadFileBytes(work_ + "/stdin.out"), "comment");
}

TEST_F(ProcessTest, TimeOutKillsTheWholeProcessGroup) {
  options_.timeLimitSeconds = 1;
  RunResult result = Direct({Own("qchild family 30 "), Out(tmp_ / "grandchild.pid")});
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.startError, 0);
  // Execute sets 255 for a run it stopped, whatever status the killed child left, so no 128 +
  // signal appears here.
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(log_, (std::vector<std::string>{"timed out  qchild after 1 s"}));
  // The grandchild is a process of its own; it goes only if the whole group is killed and not just
  // the child.
  EXPECT_TRUE(ProcessGone(ReadFileBytes(tmp_ / "grandchild.pid")));
}

// While the guard watches, the waits end at its looks: the time limit must still end a child
// that writes nothing and never ends.
TEST_F(ProcessTest, TimeOutHoldsWhileTheGuardWatches) {
  options_.timeLimitSeconds = 1;
  options_.writeLimitBytes = 1024 * 1024;
  // Neither limit is meant to be reached: one byte of free space and 1 MiB of growth. They only
  // make the guard active, so that each wait ends at the nearer of the deadline and the next look.
  options_.freeSpaceMargin = 1;
  RunResult result = Direct({Own("qchild family 30 "), Out(tmp_ / "grandchild.pid")});
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.limitExceeded);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(log_, (std::vector<std::string>{"timed out  qchild after 1 s"}));
  EXPECT_TRUE(ProcessGone(ReadFileBytes(tmp_ / "grandchild.pid")));
}

TEST_F(ProcessTest, WhatTheChildLeavesRunningIsKilled) {
  // The child ends at once while its own child still runs. Execute kills the group after a normal
  // end too, and the exit status is still the child's own 0.
  RunResult result = Direct({Own("qchild family 0 "), Out(tmp_ / "grandchild.pid")});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(ProcessGone(ReadFileBytes(tmp_ / "grandchild.pid")));
}

TEST_F(ProcessTest, WriteLimitStopsAWriter) {
  options_.writeLimitBytes = 1024 * 1024;
  // Twice the limit lies there before the start. The guard compares with what it counted before
  // the run, so only growth counts.
  WriteFileBytes(work_ + "/already.there", std::string(2 * 1024 * 1024, 'u'));  // not the child's
  RunResult result = Direct({Own("qchild write 268435456")});
  EXPECT_TRUE(result.limitExceeded);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(log_, (std::vector<std::string>{"stopped    qchild: more than 1024 Kb"}));
  // Smaller than the 256 MiB asked for: the writer was stopped on the way and not just judged
  // after it had finished.
  EXPECT_LT(std::filesystem::file_size(work_ + "/written.bin"), 268435456u);
}

// The guard looks every 100 ms; this writer is done in a few: the look after its end
// still finds the limit passed.
TEST_F(ProcessTest, WriteLimitHoldsForAWriterThatEndsBetweenTwoLooks) {
  options_.writeLimitBytes = 1024 * 1024;
  // 2 MiB against a limit of 1 MiB. The child ends by itself, yet its exit status is replaced by
  // 255.
  RunResult result = Direct({Own("qchild write 2097152")});
  EXPECT_TRUE(result.limitExceeded);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(log_, (std::vector<std::string>{"stopped    qchild: more than 1024 Kb"}));
}

TEST_F(ProcessTest, WriteLimitLetsASmallWriterFinish) {
  options_.writeLimitBytes = 1024 * 1024;
  // 128 KiB is an eighth of the limit, so neither the looks during the run nor the one after it
  // may object.
  RunResult result = Direct({Own("qchild write 131072")});
  EXPECT_FALSE(result.limitExceeded);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ProcessTest, FreeSpaceMarginStopsTheChild) {
  // No file system has this much free, so the first look stops the child without any disk being
  // filled.
  options_.freeSpaceMargin = UINT64_MAX;
  RunResult result = Direct({Own("qchild sleep 30")});
  EXPECT_TRUE(result.limitExceeded);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(log_, (std::vector<std::string>{"stopped    qchild: disk space low"}));
}

// ---- runs in the background ----

// What this program wrote to its standard output and error while `body` ran.
struct Streams {
  std::string out, err;
};
// Works on descriptors 1 and 2 themselves, because a child inherits those and not this program's
// stream objects. The change holds for the whole process while body runs, and the files are
// emptied at each call.
Streams CaptureStreams(const std::string& folder, const std::function<void()>& body) {
  const std::string outPath = folder + "/stdout.txt", errPath = folder + "/stderr.txt";
  const int savedOut = dup(1), savedErr = dup(2);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);
  body();
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  for (int fd : {out, err, savedOut, savedErr}) close(fd);
  // Read after the streams are back and the files are closed, so the texts hold what body, and
  // children that ended within it, had written.
  return {ReadFileBytes(outPath), ReadFileBytes(errPath)};
}

// Waits up to three seconds for a file that a child writes.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFileBytes(path);
}

TEST_F(ProcessTest, CapturedRunKeepsStandardOutputUpToItsLimit) {
  // Passed as a single argument, so it must also stay under the 131072 bytes Linux allows for one:
  // 100 * 1024 = 102400.
  const std::string big(100 * 1024, 'x');  // more than a pipe holds: the child must not block
  struct Row {
    const char* note;
    CommandLine command;
    std::size_t limit;
    std::string output;
    bool cut;
    int exitStatus;
  } rows[] = {
      {"all of it", {Own("qchild print a b")}, 100, "a\nb\n", false, 0},
      {"exactly the limit", {Own("qchild print a b")}, 4, "a\nb\n", false, 0},
      {"cut at the limit", {Own("qchild print a b")}, 3, "a\nb", true, 0},
      {"a writer of more than a pipe holds", {Own("qchild print "), Out(big)}, 1000, big.substr(0, 1000), true, 0},
      {"standard error is not kept; the exit status is", {Own("qchild both out err 3")}, 100, "out\n", false, 3},
  };
  // Gathered over all rows, since only the last one writes an error. Without an output function
  // the child has this program's own standard error, which is where the line must appear.
  std::string errors;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    CapturedRun run;
    const Streams shown = CaptureStreams(tmp_.path(), [&] { run = RunDirectCaptured(row.command, options_, row.limit); });
    EXPECT_EQ(run.result.startError, 0);
    EXPECT_EQ(run.result.exitStatus, row.exitStatus);
    EXPECT_EQ(run.output, row.output);
    // "a\nb\n" is 4 bytes: a limit of 4 drops nothing and is no cut, while a limit of 3 keeps
    // "a\nb" and drops one byte.
    EXPECT_EQ(run.outputCut, row.cut);
    EXPECT_TRUE(shown.out.empty()) << shown.out;
    errors += shown.err;
  }
  EXPECT_EQ(errors, "err\n");
  const int before = OpenDescriptorCount();
  CapturedRun missing = RunDirectCaptured({Own("nosuchprog")}, options_, 100);
  EXPECT_EQ(missing.result.startError, 2);
  EXPECT_TRUE(missing.output.empty());
  options_.timeLimitSeconds = 1;
  CapturedRun slow = RunDirectCaptured({Own("qchild sleep 30")}, options_, 100);
  EXPECT_TRUE(slow.result.timedOut);
  // Covers both a run that never started and one that was killed at its time limit; each must have
  // closed its pipe.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// A captured run's standard error, like every child's output, goes to the output function
// when there is one: the caller shows it in its own safe form, never raw on the terminal.
TEST_F(ProcessTest, CapturedRunHandsItsStandardErrorToTheOutputFunction) {
  std::vector<std::string> handed;
  options_.output = [&](std::string_view text) { handed.emplace_back(text); };
  const std::string big(100 * 1024, 'e');  // more than a pipe holds: the child must not block
  CapturedRun run;
  const Streams shown =
      CaptureStreams(tmp_.path(), [&] { run = RunDirectCaptured({Own("qchild both out err 3")}, options_, 100); });
  EXPECT_EQ(run.result.exitStatus, 3);
  EXPECT_EQ(run.output, "out\n");
  // One call with the whole text, made after the child's end; the standard output is kept apart in
  // run.output.
  EXPECT_EQ(handed, std::vector<std::string>{"err\n"});
  EXPECT_TRUE(shown.out.empty()) << shown.out;
  EXPECT_TRUE(shown.err.empty()) << shown.err;

  handed.clear();
  const int before = OpenDescriptorCount();
  // Two pipes are read during one run. If only the standard output were read, the child would
  // block on its long error text.
  run = RunDirectCaptured({Own("qchild both out "), Out(big), Own(" 0")}, options_, 100);
  EXPECT_EQ(run.output, "out\n");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], big + "\n");
  run = RunDirectCaptured({Own("qchild print only-out")}, options_, 100);
  EXPECT_EQ(run.output, "only-out\n");
  EXPECT_EQ(handed.size(), 1u) << "a child that writes no error hands on nothing";
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(ProcessTest, BackgroundRunShowsAndLogsOnlyWhenPutOut) {
  BackgroundRun run;
  Streams before, after;
  RunResult result;
  before = CaptureStreams(tmp_.path(), [&] {
    // A failed ASSERT leaves only this lambda, so the streams are restored in either case.
    ASSERT_TRUE(run.Start({Own("qchild both shown-out shown-err 3")}, options_));
    result = run.Wait();
  });
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.startError, 0);
  // The child has already ended here, so its output exists but is still kept aside.
  EXPECT_EQ(before.out + before.err, "");
  after = CaptureStreams(tmp_.path(), [&] { run.PutOut(); });
  EXPECT_EQ(after.out, "shown-out\n");
  EXPECT_EQ(after.err, "shown-err\n");
  // PutOut also gives up the run, so its output cannot be shown twice.
  EXPECT_FALSE(run.Started());
}

// A caller that shows a child's messages itself gets them, standard output and error as
// one stream, once the child has ended, and nothing reaches this program's own streams: in
// a direct run, an interpreted one (whose own redirection keeps the standard output), and a
// background one at PutOut.
TEST_F(ProcessTest, AnOutputFunctionGetsWhatTheChildWroteInsteadOfTheStreams) {
  std::vector<std::string> handed;
  options_.output = [&](std::string_view text) { handed.emplace_back(text); };
  Streams streams = CaptureStreams(tmp_.path(), [&] {
    EXPECT_EQ(Direct({Own("qchild both to-out to-err 4")}).exitStatus, 4);
    EXPECT_EQ(Interpreted({Own("qchild both kept-out to-err 0 >OUT.TXT")}).exitStatus, 0);
    EXPECT_EQ(Direct({Own("qchild exit 0")}).exitStatus, 0);  // nothing written: nothing handed on
    BackgroundRun run;
    ASSERT_TRUE(run.Start({Own("qchild both later-out later-err 0")}, options_));
    run.Wait();
    // Two texts so far: one from the direct run and one from the interpreted run. The child that
    // wrote nothing caused no call.
    EXPECT_EQ(handed.size(), 2u) << "a background run's output waits for PutOut";
    run.PutOut();
  });
  EXPECT_EQ(streams.out + streams.err, "");
  // In the second text only the error appears, because the command's own ">OUT.TXT" took the
  // standard output away from the shared pipe.
  const std::vector<std::string> expected = {"to-out\nto-err\n", "to-err\n", "later-out\nlater-err\n"};
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(ReadFileBytes(work_ + "/OUT.TXT"), "kept-out\n");
}

// A child that writes more than the output function is given: the first
// kProgramOutputLimit bytes, then a line telling how much was left out; the child is never
// held up by a full pipe, and no descriptor stays open after.
TEST_F(ProcessTest, AnOutputFunctionGetsTheLimitAndHowMuchWasLeftOut) {
  std::vector<std::string> handed;
  options_.output = [&](std::string_view text) { handed.emplace_back(text); };
  const std::size_t over = 70000;  // more than a pipe holds
  const std::string spill = "qchild spill " + std::to_string(kProgramOutputLimit + over);
  // The line must name 70005 bytes: the child's 1118581 less the 1048576 that are kept.
  const std::string expected = std::string(kProgramOutputLimit, 'y') + "\n(" + std::to_string(over + 5) +
                               " more bytes of output left out)\n";
  const int before = OpenDescriptorCount();
  struct Row {
    const char* note;
    std::function<RunResult()> run;
  } rows[] = {
      {"direct", [&] { return Direct({Own(spill)}); }},
      {"interpreted", [&] { return Interpreted({Own(spill)}); }},
      {"under a time limit and a write guard",
       [&] {
         // A copy, so that the limits of this row do not reach the background row after it.
         RunOptions guarded = options_;
         guarded.timeLimitSeconds = 60;
         // 1 GiB is never reached; it makes the guard active, so the output has to be read while
         // the waits also end at the guard's looks.
         guarded.writeLimitBytes = 1 << 30;
         return RunDirect({Own(spill)}, guarded);
       }},
      {"in the background",
       [&] {
         BackgroundRun run;
         EXPECT_TRUE(run.Start({Own(spill)}, options_));
         // Taken before PutOut, which frees the run together with its result.
         RunResult result = run.Wait();
         run.PutOut();
         return result;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    handed.clear();
    const RunResult result = row.run();
    EXPECT_EQ(result.startError, 0);
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure prints only the part after the limit and not a
    // megabyte of text.
    EXPECT_TRUE(handed[0] == expected) << handed[0].substr(kProgramOutputLimit);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// A process that left the child's group and still holds its standard streams open does
// not hold up the run: what the child wrote is handed on once the child has ended.
TEST_F(ProcessTest, AGrandchildHoldingTheStreamsDoesNotHoldUpTheRun) {
  std::vector<std::string> handed;
  options_.output = [&](std::string_view text) { handed.emplace_back(text); };
  const std::string pidFile = tmp_.path() + "/escaped.pid";
  struct Row {
    const char* note;
    bool background;
  } rows[] = {{"direct", false}, {"in the background", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    handed.clear();
    std::filesystem::remove(pidFile);
    // The file's path is part of the command's own text here, so the temporary folder's path must
    // hold no blank.
    const CommandLine command = {Own("qchild escape 30 " + pidFile)};
    const auto start = std::chrono::steady_clock::now();
    RunResult result;
    if (row.background) {
      BackgroundRun run;
      ASSERT_TRUE(run.Start(command, options_));
      result = run.Wait();
      run.PutOut();
    } else {
      result = Direct(command);
    }
    // Measured before the escaped process is killed, since its end would close the pipe and hide a
    // run that waited for that.
    const auto took = std::chrono::steady_clock::now() - start;
    const pid_t escaped = static_cast<pid_t>(std::stol(ReadFileBytes(pidFile)));
    // It has left the child's group, so the run's own kill does not reach it and the test has to
    // end it.
    kill(escaped, SIGKILL);
    EXPECT_EQ(result.exitStatus, 0);
    // Far below the 30 seconds that the escaped process lasts: the end of the run hangs on the
    // child's end, not on the pipe being closed.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(handed, std::vector<std::string>{"left\n"});
  }
  // What a captured run keeps, too.
  std::filesystem::remove(pidFile);
  const auto start = std::chrono::steady_clock::now();
  CapturedRun captured = RunDirectCaptured({Own("qchild escape 30 " + pidFile)}, options_, 100);
  kill(static_cast<pid_t>(std::stol(ReadFileBytes(pidFile))), SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(captured.output, "left\n");
}

// The guard watches on the run's own thread: the writer is stopped while the caller does
// something else, and the stop's line waits for PutOut.
TEST_F(ProcessTest, BackgroundRunIsGuardedWhileTheCallerIsBusy) {
  struct Case {
    uint64_t writeLimit, margin;
    std::string command, line;
    bool spaceLow;
  };
  const std::vector<Case> cases = {
      {1024 * 1024, 0, "qchild write 268435456", "stopped    qchild: more than 1024 Kb", false},
      {0, UINT64_MAX, "qchild sleep 30", "stopped    qchild: disk space low", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The two cases share the log, so the line of the first must not count for the second.
    log_.clear();
    options_.writeLimitBytes = c.writeLimit;
    options_.freeSpaceMargin = c.margin;
    BackgroundRun run;
    ASSERT_TRUE(run.Start({Own(c.command)}, options_));
    // Long enough for many looks of the guard, 100 ms apart, without a single call on the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (c.writeLimit > 0) {
      // Stopped long before: the whole file would take about ten seconds.
      const auto size = std::filesystem::file_size(work_ + "/written.bin");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // A size that stands still shows the writer stopped before Wait was called, so the stop did
      // not depend on the caller.
      EXPECT_EQ(std::filesystem::file_size(work_ + "/written.bin"), size);
    }
    RunResult result = run.Wait();
    EXPECT_TRUE(result.limitExceeded);
    EXPECT_EQ(result.spaceLow, c.spaceLow);
    EXPECT_EQ(result.exitStatus, 255);
    // The line is held in the run even after Wait; only PutOut hands it to logLine.
    EXPECT_TRUE(log_.empty());
    run.PutOut();
    EXPECT_EQ(log_, (std::vector<std::string>{c.line}));
  }
}

TEST_F(ProcessTest, BackgroundRunThatCannotStartLeavesTheFailureToRunDirect) {
  BackgroundRun run;
  EXPECT_FALSE(run.Start({Own("nosuchprog")}, options_));
  EXPECT_FALSE(run.Started());
  // Without a run Wait gives an empty result, whose 0 looks like success. Only the value of Start
  // tells that nothing was started.
  EXPECT_EQ(run.Wait().startError, 0);
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(run.Start({Out("qchild")}, options_));  // an outside program word
  EXPECT_TRUE(log_.empty());
}

TEST_F(ProcessTest, DroppedBackgroundRunTakesItsGroupWithIt) {
  const auto started = std::chrono::steady_clock::now();
  {
    BackgroundRun run;
    ASSERT_TRUE(run.Start({Own("qchild family 30 "), Out(tmp_ / "grandchild.pid")}, options_));
    // Drop must come while the whole family runs; dropped earlier, the run might not have started
    // its child yet and the test would show nothing.
    ASSERT_FALSE(AwaitFile(tmp_ / "grandchild.pid").empty());
    Streams shown = CaptureStreams(tmp_.path(), [&] { run.Drop(); });
    EXPECT_EQ(shown.out + shown.err, "");
    EXPECT_FALSE(run.Started());
  }
  // Drop joins the run's thread, so without the kill it would last until the child's end or its
  // time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(ProcessGone(ReadFileBytes(tmp_ / "grandchild.pid")));
  EXPECT_TRUE(log_.empty());
}

// A SIGTERM while a background run and a direct run both go ends the program and both
// children's groups. The program is a copy of this test made by fork.
TEST_F(ProcessTest, SignalEndsTheGroupsOfEveryRunningChild) {
  const std::string first = tmp_ / "first.pid", second = tmp_ / "second.pid";
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    BackgroundRun run;
    // _exit runs no destructors and flushes nothing, so the copy neither removes the folder both
    // share nor prints test output twice. The codes 3 and 4 tell which step went wrong if the copy
    // ends by itself.
    if (!run.Start({Own("qchild family 30 "), Out(first)}, options_)) _exit(3);
    RunDirect({Own("qchild family 30 "), Out(second)}, options_);
    _exit(4);
  }
  // Both files must be there before the signal is sent, so that it meets the background run and
  // the direct run while both children go.
  const std::string firstPid = AwaitFile(first), secondPid = AwaitFile(second);
  kill(program, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  // The program must end by the signal itself: killing the groups may not swallow the SIGTERM or
  // turn it into an exit code.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(ProcessGone(firstPid));
  EXPECT_TRUE(ProcessGone(secondPid));
}

TEST_F(ProcessTest, NoDescriptorOutlivesARun) {
  WriteFileBytes(tmp_ / "other/garbage", "garbage\n");
  chmod((tmp_ / "other/garbage").c_str(), 0755);
  WriteFileBytes(work_ + "/in.txt", "x");
  // Counted after the files are set up, so that only the runs can change the number.
  const int before = OpenDescriptorCount();
  Direct({Own("qchild exit 0")});
  Direct({Own("nosuchprog")});
  Direct({Own("other/garbage")});
  Interpreted({Own("qchild cat <in.txt >out.txt")});
  // The input is opened before the output fails, so this run ends with a descriptor already in
  // hand.
  Interpreted({Own("qchild cat <in.txt >no/such/dir/out.txt")});
  {
    BackgroundRun run;
    run.Start({Own("nosuchprog")}, options_);
    // The same object is used again after a failed Start, which must have left nothing behind.
    run.Start({Own("qchild print x")}, options_);
    CaptureStreams(tmp_.path(), [&] { run.PutOut(); });
    // Still running when the block ends: the destructor drops it, and its kept-aside output files
    // must be closed too.
    run.Start({Own("qchild sleep 30")}, options_);
  }
  options_.freeSpaceMargin = UINT64_MAX;
  Direct({Own("qchild sleep 30")});
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace common
