// Whole runs of quarvel on temporary hosts: exit codes, console lines, the activity log,
// the work root, the command line and the configuration file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

// Compares bytes, so case and line ends count, and an empty `part` is found in every text.
bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The last non-empty line of the console output.
std::string LastLine(const std::string& out) {
  // Trailing line ends and blanks go first; otherwise the search below would stop at the final
  // newline and return an empty string. "a\nb \r\n" is trimmed to "a\nb" and gives "b"; a text of
  // nothing but blanks and line ends gives "".
  std::string text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  auto nl = text.rfind('\n');
  // Without a newline the trimmed text is itself a single line and is returned whole.
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

class QuarvelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case tries to start
    // programs from an empty directory name.
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    host_.Make();
  }
  // GoogleTest builds a new fixture for each test, so tests share no host. Several runs within one
  // test do share it, and loops over cases must reset what the case before left behind.
  BbsHost host_;
};

TEST_F(QuarvelRun, NoUploadsEndsWithZeroAndWritesANewActivityLog) {
  ProgramRun run = host_.Run();
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "QUARVEL  for GT PN Sysops only")) << run.out;
  EXPECT_TRUE(Has(run.out, "DOS/Work memory ")) << run.out;
  EXPECT_TRUE(Has(run.out, " Version 1.21")) << run.out;
  // The newlines on both sides pin the whole line: nothing may stand before the text or after the
  // name, and an empty line must follow.
  EXPECT_TRUE(Has(run.out, "\nlast user was JOHN SMITH\n\n")) << run.out;
  EXPECT_EQ(LastLine(run.out), "QUARVEL 1.21 finished, errorlevel 0");
  EXPECT_FALSE(host_.Exists(host_.WorkRoot())) << "the work root is removed at the end";

  std::vector<std::string> log = DosLines(host_.Read(host_.ActivityLog()));
  // Fatal, because the indexes 0 to 8 below would read past the end of a shorter log.
  ASSERT_EQ(log.size(), 9u) << host_.Read(host_.ActivityLog());
  EXPECT_EQ(log[0], "");
  // Byte D5 is the upper left corner of a box in the DOS code page 437, and D4 below is its lower
  // left corner. The two lines between them are the box's text.
  EXPECT_EQ(log[1].substr(0, 1), "\xD5");
  EXPECT_TRUE(Has(log[2], "QUARVEL 1.21 ")) << log[2];
  EXPECT_TRUE(Has(log[3], "File activity log started on ")) << log[3];
  EXPECT_EQ(log[4].substr(0, 1), "\xD4");
  EXPECT_EQ(log[5], "");
  EXPECT_EQ(log[6], "");
  // The run header: the date in the C locale's month-day-year order, then the caller.
  EXPECT_EQ(log[7].size(), 8u + 1 + 21) << log[7];
  // A date such as 12/01/26 takes positions 0 to 7 with its slashes at 2 and 5, so the two
  // characters joined must read "//". The caller's part then starts at position 8 with a blank.
  EXPECT_EQ(log[7].substr(2, 1) + log[7].substr(5, 1), "//") << log[7];
  EXPECT_EQ(log[7].substr(8), " LOG of     JOHN SMITH");
  EXPECT_EQ(log[8].substr(0, 2), "  ");
  // Positions 2 to 6 are not compared; the fixed text starts at position 7, with the blank after
  // them.
  EXPECT_EQ(log[8].substr(7), " end of run Ver. 1.21  e/level 0") << log[8];
}

TEST_F(QuarvelRun, ASecondRunAppendsItsOwnRunHeaderAndNoSecondBox) {
  ASSERT_EQ(host_.Run().exitCode, 0);
  ASSERT_EQ(host_.Run().exitCode, 0);
  std::vector<std::string> log = DosLines(host_.Read(host_.ActivityLog()));
  // Nine lines from the first run, as in the test above, and three from the second: an empty line,
  // the run header and the end of the run.
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[9], "");
  EXPECT_EQ(log[10].substr(8), " LOG of     JOHN SMITH");
  int boxes = 0;
  // substr(0, 1) of an empty line is an empty string and does not throw, so empty lines add 0 to
  // the count.
  for (const auto& line : log) boxes += line.substr(0, 1) == "\xD5";
  EXPECT_EQ(boxes, 1);
}

TEST_F(QuarvelRun, WithoutVerboseLogANormalRunWithoutUploadsLogsNothing) {
  // The same run without this setting writes nine lines; here the log file must not even be
  // created.
  host_.WriteConfig("VerboseLog = false\n");
  ProgramRun run = host_.Run();
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_EQ(LastLine(run.out), "QUARVEL 1.21 finished, errorlevel 0");
  EXPECT_FALSE(host_.Exists(host_.ActivityLog()));
}

TEST_F(QuarvelRun, AStaleCallerLogOfAnEarlierRunIsRemoved) {
  host_.WriteFile(host_.CallerLog(), "12/01/26 LOG of     SOMEONE ELSE\r\n");
  ASSERT_EQ(host_.Run().exitCode, 0);
  EXPECT_FALSE(host_.Exists(host_.CallerLog()));
}

TEST_F(QuarvelRun, AnUnusableHostConfigurationStopsWith255AndLeavesNoWorkRoot) {
  struct Case {
    const char* note;
    // An empty vector is a different case from nullopt: the file then exists but has no lines.
    std::optional<std::vector<std::string>> gtcnf;  // nullopt: no GT.CNF at all
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"missing GT.CNF", std::nullopt, {}},
      {"GT.CNF without a TP= line", std::vector<std::string>{"SN=BBS", "DL=/srv/files"}, {}},
      {"empty GT.CNF", std::vector<std::string>{}, {}},
      {"/INSTALL without GT.CNF", std::nullopt, {"/INSTALL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case starts without the file, so the GT.CNF of the case before cannot leak into one
    // that needs it missing. Removing a file that is not there is no error.
    std::filesystem::remove(host_.HostFile("GT.CNF"));
    if (c.gtcnf) host_.WriteGtCnf(*c.gtcnf);
    ProgramRun run = host_.Run(c.args);
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, host_.HostFile("GT.CNF"))) << "the message names the file\n" << run.out;
    EXPECT_FALSE(host_.Exists(host_.WorkRoot()));
    EXPECT_FALSE(host_.Exists(host_.ActivityLog())) << "nothing is logged";
    // The closing line belongs to a run that got to its end, so its absence shows that 255 came
    // from an early stop.
    EXPECT_FALSE(Has(run.out, "finished, errorlevel"));
  }
}

TEST_F(QuarvelRun, GtpathWithoutItsSeparatorAndAFileWithGarbageAndLongLinesStillWork) {
  // The length 15 is given because the garbage holds a NUL: built without it, the string would end
  // after six bytes and lose the newline that puts tp= on a line of its own.
  host_.WriteFile(host_.HostFile("GT.CNF"),
                  std::string(10000, 'x') + std::string("\r\n\x01\x02\xFF\xFE\x00garbage\n", 15) + "tp=" + host_.UploadDir() + "\r\n");
  LaunchOptions launch;
  std::string hostDir = host_.HostDir();
  // Drops the last character of the host directory, its separator.
  hostDir.pop_back();
  launch.env["GTPATH"] = hostDir;
  ProgramRun run = host_.Run({}, launch);
  EXPECT_EQ(run.exitCode, 0) << "a lower-case tp= line is found\n" << run.Both();
  EXPECT_TRUE(Has(run.out, "last user was JOHN SMITH")) << run.out;
}

TEST_F(QuarvelRun, UnsetOrEmptyGtpathStopsBeforeAnythingIsTouched) {
  // Without GTPATH the host directory would be the system root (folders_test.cc runs that
  // in a root of its own); here only the stop is looked at, so nothing at "/" may be made.
  if (std::filesystem::exists("/S.zup")) GTEST_SKIP() << "this machine has /S.zup";
  for (std::optional<std::string> gtpath : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Tests whether the optional holds a value, not whether the text is empty, so "" is labelled
    // "empty" and nullopt "unset".
    SCOPED_TRACE(gtpath ? "empty" : "unset");
    LaunchOptions launch;
    launch.env["GTPATH"] = gtpath;
    ProgramRun run = host_.Run({}, launch);
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, "\nGTPATH is not set\n")) << run.out;
    // Tells something only because the skip above made sure that the file was not there before the
    // run.
    EXPECT_FALSE(std::filesystem::exists("/S.zup"));
    EXPECT_FALSE(host_.Exists(host_.ActivityLog()));
  }
}

TEST_F(QuarvelRun, OptionOSkipsGtCnfAndTheNormalRunGoesOn) {
  // With the file gone, a run that still read it would stop with 255, so exit code 0 proves that
  // it was skipped.
  std::filesystem::remove(host_.HostFile("GT.CNF"));
  // Without a terminal the "/O" routine takes the upload directory it kept from an earlier run.
  host_.WriteConfig("LastUploadDirectory = \"" + host_.UploadDir() + "\"\n");
  ProgramRun run = host_.Run({"/o"});
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "last user was JOHN SMITH")) << run.out;
  EXPECT_EQ(LastLine(run.out), "QUARVEL 1.21 finished, errorlevel 0");
}

TEST_F(QuarvelRun, FirstRunGoesIntoTheInstallationModeWhateverTheCommandLineSays) {
  struct Case {
    const char* note;
    bool firstRun;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"FirstRun set in the file", true, {}},
      {"FirstRun set, /O given: GT.CNF is still read", true, {"/O"}},
      {"/install in lower case", false, {"/install"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // The third case writes false, so only its /install argument can bring up the installation
    // mode.
    host_.WriteConfigBytes(c.firstRun ? "FirstRun = true\n" : "FirstRun = false\n");
    ProgramRun run = host_.Run(c.args);
    // Nothing is read from the null device: the session ends unsaved, as an abandoned one.
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, "The input ended: left without saving")) << run.out;
    EXPECT_TRUE(Has(run.out, "Searching for defaults Version 1.21")) << run.out;
    EXPECT_FALSE(Has(run.out, "last user was")) << run.out;
    EXPECT_FALSE(Has(run.out, "finished, errorlevel")) << run.out;
    EXPECT_FALSE(host_.Exists(host_.WorkRoot()));
  }
}

TEST_F(QuarvelRun, AMissingConfigurationFileMeansTheDefaultsAndSoTheInstallationMode) {
  std::filesystem::remove(host_.ProgramFile("quarvel.CFG"));
  ProgramRun run = host_.Run();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "Searching for defaults")) << run.out;
  EXPECT_TRUE(Has(run.out, "Nothing was checked: every run enters the installation mode")) << run.out;
}

TEST_F(QuarvelRun, AFirstParameterThatOnlyBeginsWithInstallGivesANormalRun) {
  // The installation mode would end with 255 here for want of input, so 0 and the caller's line
  // prove a normal run.
  ProgramRun run = host_.Run({"/INSTALLX"});
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "last user was JOHN SMITH")) << run.out;
}

TEST_F(QuarvelRun, ABadConfigurationFileStopsBeforeAnythingElseNamingFileAndLine) {
  struct Case {
    const char* note;
    const char* toml;
    const char* where;
  };
  const Case cases[] = {
      {"not TOML", "FirstRun = false\n\nFirstRun: no\n", ":3:"},
      {"wrong type", "FirstRun = \"false\"\n", ":1: field FirstRun"},
      {"unknown field", "FirstRun = false\nEraseRejectd = false\n", ":2: unknown field EraseRejectd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    host_.WriteConfigBytes(c.toml);
    std::filesystem::remove(host_.HostFile("GT.CNF"));  // would stop the run later, with the same code
    ProgramRun run = host_.Run();
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    // This stop is reported on standard error, unlike the one for GT.CNF, which goes to standard
    // output.
    EXPECT_TRUE(Has(run.err, host_.ProgramFile("quarvel.CFG") + c.where)) << run.err;
    EXPECT_FALSE(Has(run.out, "for GT PN Sysops only")) << "no banner before the check\n" << run.out;
    EXPECT_FALSE(host_.Exists(host_.WorkRoot()));
  }
}

TEST_F(QuarvelRun, AMissingUserFileEndsAtOnceWithZero) {
  std::filesystem::remove(host_.HostFile("GTUSER.BBS"));
  ProgramRun run = host_.Run();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "ERROR: User File " + host_.HostFile("GTUSER.BBS") + " not found\n")) << run.out;
  // The exit code equals that of a complete run; only the missing closing line tells the two
  // apart.
  EXPECT_FALSE(Has(run.out, "finished, errorlevel")) << run.out;
}

TEST_F(QuarvelRun, TheUserFileCanBeNamedWithSlashU) {
  // The name is the two words after the number. TOWN must not be shown, which the newline after
  // JONES in the check below proves.
  host_.WriteFile(host_.Root() + "/ELSEWHERE/CALLER.BBS", "1 MARY JONES TOWN\r\n");
  // The first form joins the path to the option and spells it in lower case although the file's
  // name is in upper case; the second passes the path as an argument of its own.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/U" + host_.Root() + "/elsewhere/caller.bbs"},
        std::vector<std::string>{"/u", host_.Root() + "/ELSEWHERE/CALLER.BBS"}}) {
    SCOPED_TRACE(args.back());
    ProgramRun run = host_.Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(Has(run.out, "last user was MARY JONES\n")) << run.out;
  }
}

TEST_F(QuarvelRun, AwkwardUserFilesGiveSomeNameAndTheRunGoesOn) {
  struct Case {
    const char* note;
    // A std::string, since one case holds a NUL byte that would end a plain C string.
    std::string bytes;
    std::optional<std::string> shown;  // the name after "last user was "; nullopt: not shown as stored
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"fewer than two blanks: the name runs to the end of the line", "1 JOHN\r\n", "JOHN"},
      {"a line far longer than 255 characters: cut to 255, the name to 35",
       "1 " + std::string(10000, 'A') + " SMITH\r\n", std::string(35, 'A')},
      {"binary garbage with an escape sequence", std::string("\x01\x02\xFF\xFE\x00 \x1B[2J x\r\n", 14), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    host_.WriteFile(host_.HostFile("GTUSER.BBS"), c.bytes);
    ProgramRun run = host_.Run();
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    if (c.shown) {
      EXPECT_TRUE(Has(run.out, "\nlast user was " + *c.shown + "\n")) << run.out;
    } else {
      // How the garbage is shown is left open: the line must appear, and no escape byte may be
      // anywhere in the output.
      EXPECT_TRUE(Has(run.out, "\nlast user was ")) << run.out;
      EXPECT_FALSE(Has(run.out, "\x1B")) << "a caller's name never reaches the console as an escape sequence";
    }
    EXPECT_EQ(LastLine(run.out), "QUARVEL 1.21 finished, errorlevel 0");
  }
}

}  // namespace
}  // namespace e2e
