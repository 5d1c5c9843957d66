/*
 * Checks the steps a run takes before it looks at uploads: the status line, the banner, the choice
 * of the user file and the reading of the last caller from it. The table tests build a fresh
 * RunState for each row, so no setting carries over from one row to the next. The LastCaller tests
 * share a fixture that points the state at a temporary host directory and a fake console. Each of
 * them writes its files first, calls ReadLastCaller, and then looks at the returned Stop, the
 * caller fields and the console text.
 */
#include "quarvel/flow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {
namespace {

using common::test_support::FakeConsole;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// Memory and heap are given in bytes and shown in millions: 1234499999 gives 1,234 and 999500000
// rounds up to 1,000. FirstRun, or a parameter equal to /INSTALL in either case, replaces the
// figures with the search text.
TEST(StatusLine, InstallationModeOrMemoryFiguresInMegabytes) {
  struct Case {
    const char* note;
    bool firstRun;
    std::vector<std::string> args;
    uint64_t memory, heap;
    const char* status;
  };
  const Case cases[] = {
      {"FirstRun", true, {}, 0, 0, "Searching for defaults"},
      {"/install in lower case", false, {"/install"}, 0, 0, "Searching for defaults"},
      {"a parameter that only begins with /INSTALL", false, {"/INSTALLX"}, 582000000, 45000000,
       "DOS/Work memory     582/     45 MB"},
      {"thousands get a comma, halves round", false, {}, 1234499999, 999500000, "DOS/Work memory   1,234/  1,000 MB"},
      // The machines of today: 24 GB of memory and a heap of 1 GB, which in thousands of
      // bytes overflowed the pictures.
      {"a machine of today", false, {}, 24000000000ull, 1000000000ull, "DOS/Work memory  24,000/  1,000 MB"},
      {"less than half a megabyte", false, {}, 400000, 0, "DOS/Work memory       0/      0 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    state.config.FirstRun = c.firstRun;
    state.Arguments = c.args;
    EXPECT_EQ(MakeStatusLine(state, c.memory, c.heap), c.status);
  }
}

// A console 40 wide leaves 38 columns. "status 12" takes 9 of them, and of the 29 blanks left 14
// go before it and 15 after, so the odd blank falls on the right.
TEST(ShowBanner, ReturnsTheStatusCentredInTheWidthLessTwo) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    FakeConsole console(terminal, 40);
    RunState state;
    state.console = &console;
    const std::string shown = ShowBanner(state, "QUARVEL  for GT PN Sysops only", "status 12");
    EXPECT_EQ(shown, std::string(14, ' ') + "status 12" + std::string(15, ' '));
    EXPECT_TRUE(console.OutputContains("QUARVEL  for GT PN Sysops only"));
    if (!terminal) {
      EXPECT_TRUE(console.HasLine("QUARVEL  for GT PN Sysops only")) << "a plain line when redirected";
    }
  }
}

// The parameters are joined and the result is cut after two characters and upper-cased: "X/U" and
// "Y" make "X/UY", which gives "UY". Without "/U" the default name follows HostDirectory, whose
// case is kept. A bare "/U" gives an empty path, not the default.
TEST(ChooseUserFile, SlashUNamesTheFileInOneOrTwoParameters) {
  struct Case {
    std::vector<std::string> args;
    const char* path;
  };
  const Case cases[] = {
      {{}, "/srv/gt/GTUSER.BBS"},
      {{"/O"}, "/srv/gt/GTUSER.BBS"},
      {{"/UC:\\GT\\GTUSER.BBS"}, "C:\\GT\\GTUSER.BBS"},
      {{"/U", "C:\\GT\\GTUSER.BBS"}, "C:\\GT\\GTUSER.BBS"},
      {{"/u", " /srv/bbs/gtuser.bbs "}, "/SRV/BBS/GTUSER.BBS"},
      {{"/U/srv/a", "b"}, "/SRV/AB"},  // a further parameter is joined to the path
      {{"/U"}, ""},
      {{"X/U", "Y"}, "UY"},  // "/U" anywhere; the first two characters go whatever they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    RunState state;
    state.HostDirectory = "/srv/gt/";
    state.Arguments = c.args;
    EXPECT_EQ(ChooseUserFile(state), c.path);
  }
}

class LastCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    // A failed ASSERT here keeps the test body from running on a state that is only half set up.
    ASSERT_TRUE(SetHostDirectory(state_, dir_.path(), message));
    ASSERT_TRUE(SetProgramLocation(state_, dir_ / "quarvel", message));
    state_.console = &console_;
  }
  ScopedTempDir dir_;
  FakeConsole console_{false};
  // Declared after the console it points to, so it is destroyed first.
  RunState state_;
};

// The two leading characters of the line are not part of the name, and the first name ends at the
// first blank. A false Stop means that the run goes on.
TEST_F(LastCaller, FillsTheCallerIdentityAndShowsTheName) {
  WriteFileBytes(state_.CallerLogFile, "old caller log\r\n");
  WriteFileBytes(dir_ / "GTUSER.BBS", "1 JOHN SMITH and more text\r\nsecond line\r\n");
  EXPECT_FALSE(ReadLastCaller(state_));
  EXPECT_EQ(state_.CallerFullName, "JOHN SMITH");
  EXPECT_EQ(state_.CallerFirstName, "JOHN");
  EXPECT_EQ(state_.LogTitle, "LOG of     JOHN SMITH");
  EXPECT_EQ(state_.config.UserFileName, dir_ / "GTUSER.BBS");
  EXPECT_EQ(console_.Output(), "\nlast user was JOHN SMITH\n\n");
  EXPECT_FALSE(std::filesystem::exists(state_.CallerLogFile)) << "the previous caller log is removed";
}

TEST_F(LastCaller, LongNamesAreCutTo35ButTheLogTitleKeepsThemWhole) {
  // The whole name is 20 + 1 + 20 = 41 characters; the cut at 35 leaves the first name, the blank
  // and 14 letters of the last name.
  const std::string first(20, 'A'), last(20, 'B');
  WriteFileBytes(dir_ / "GTUSER.BBS", "1 " + first + " " + last + " X\r\n");
  EXPECT_FALSE(ReadLastCaller(state_));
  EXPECT_EQ(state_.CallerFullName, (first + " " + last).substr(0, 35));
  EXPECT_EQ(state_.CallerFirstName, first);
  EXPECT_EQ(state_.LogTitle, "LOG of     " + first + " " + last);
}

TEST_F(LastCaller, TheUserFileCanBeNamedOnTheCommandLine) {
  WriteFileBytes(dir_ / "OTHER.BBS", "xxAL SMITH JONES 123\r\n");
  // ChooseUserFile upper-cases the whole path, folder included, so the file must be found without
  // regard to case.
  state_.Arguments = {"/u", dir_ / "other.bbs"};
  EXPECT_FALSE(ReadLastCaller(state_));
  EXPECT_EQ(state_.CallerFullName, "AL SMITH JONES");
  EXPECT_EQ(state_.CallerFirstName, "AL");
}

TEST_F(LastCaller, AMissingUserFileStopsTheRunWithExitCodeZero) {
  // Whether the run stops and its exit code are separate things: the Stop is true although the
  // code is 0.
  const Stop stop = ReadLastCaller(state_);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop.ExitCode(), 0);
  EXPECT_EQ(console_.Output(), "ERROR: User File " + (dir_ / "GTUSER.BBS") + " not found\n");
}

}  // namespace
}  // namespace quarvel
