// Whole runs of the installation mode and of "/O" on temporary hosts, with the sysop's
// answers piped into standard input.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/process.h"
#include "common/platform/system_info.h"
#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/bbs_host.h"
#include "tests/e2e/tmux_terminal.h"

namespace e2e {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::ScopedEnvironment;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// Drives the configuration editor and the upload directory question from outside and judges them
// by exit code, screen text and the configuration file left on disk. A test first puts the host's
// configuration or GT.CNF into the state it needs. It then gives its answers either through
// RunWithInput, as lines on standard input, or through TmuxTerminal, as single keys at a terminal.
// Some tests start the program a second time, because what was saved must hold for the next run.
// Tests that need outside tools skip themselves where those are not installed.
bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT returns before Make, and gtest then leaves out the test's body, so no test
    // works on a host that was not made.
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    host_.Make();
  }

  // Runs the linked program with one argument (none when empty) and `input` as its
  // standard input, through the system's own interpreter: "<" and ">" redirect, and the
  // argument is passed literally.
  ProgramRun RunWithInput(const std::string& argument, const std::string& input) {
    // Lives only as long as this call, so the output has to be read into the result before the
    // return.
    ScopedTempDir io;
    WriteFileBytes(io / "in", input);
    // Both variables must stay set until the program has ended, so these objects share the scope
    // of the run. LC_ALL overrides the other locale settings of the machine.
    ScopedEnvironment gtpath("GTPATH", host_.HostDir());
    ScopedEnvironment locale("LC_ALL", "C");
    // The flag of each piece says whether it is passed literally. For /INSTALL the pieces make:
    // quarvel /INSTALL <in >out, where the interpreter acts on the two redirections but not on the
    // argument. With an empty argument the piece is left out, so the program gets no argument at
    // all.
    common::CommandLine command = {{host_.ProgramFile("quarvel") + " ", false}};
    if (!argument.empty()) command.push_back({argument, true});
    command.push_back({" <" + io / "in" + " >" + io / "out", false});
    common::RunOptions options;
    options.workingDirectory = host_.Root();
    // Bounds a run that would otherwise keep waiting, so that it cannot hang the whole test
    // program.
    options.timeLimitSeconds = 60;
    common::RunResult result = common::RunInterpreted(command, options);
    ProgramRun run;
    // -1 stands for a program that could not be started; it equals none of the exit codes the
    // tests expect.
    run.exitCode = result.startError != 0 ? -1 : result.exitStatus;
    run.timedOut = result.timedOut;
    run.out = ReadFileBytes(io / "out");
    return run;
  }

  // Reads the file anew at each call, so a test that compares before and after has to keep its own
  // copy of the earlier text.
  std::string Config() const { return host_.Read(host_.ProgramFile("quarvel.CFG")); }

  BbsHost host_;
};

TEST_F(Installation, AFreshInstallationEntersTheEditorAndOnceSavedRunsNormally) {
  std::filesystem::remove(host_.ProgramFile("quarvel.CFG"));
  // The first run offers the archivers found (declined here), then the sysop's name, save.
  ProgramRun first = RunWithInput("", "N\n1\nA\nJane Sysop\nX\nS\n");
  EXPECT_EQ(first.exitCode, 0) << first.Both();
  EXPECT_TRUE(Has(first.out, "Searching for defaults")) << first.out;
  EXPECT_TRUE(Has(first.out, "installation: first run")) << first.out;
  EXPECT_TRUE(Has(first.out, "Saved the configuration to " + host_.ProgramFile("quarvel.CFG"))) << first.out;
  EXPECT_TRUE(Has(Config(), "SysopName = \"Jane Sysop\"")) << Config();
  EXPECT_TRUE(Has(Config(), "FirstRun = false")) << Config();
  EXPECT_FALSE(host_.Exists(host_.WorkRoot()));

  // The same command without an argument, but now the saved file is there, so the run must get to
  // its normal end without showing the editor.
  ProgramRun second = host_.Run();
  EXPECT_EQ(second.exitCode, 0) << second.Both();
  EXPECT_TRUE(Has(second.out, "last user was JOHN SMITH")) << second.out;
  EXPECT_TRUE(Has(second.out, "finished, errorlevel 0")) << second.out;
  EXPECT_FALSE(Has(second.out, "installation")) << second.out;
}

TEST_F(Installation, ChangesATextAndArchiverSlotsThenTheNextSessionShowsThem) {
  host_.WriteConfig("SysopName = \"Jane Sysop\"\n");
  // X goes up one level each time: from a slot to the table, from the table to the main menu. That
  // is why 5 can follow the first slot directly, and why one more X is needed before S.
  const std::string script =
      "1\nA\nJohn Q. Sysop\nX\n"      // a text
      "2\n6\nE\narj\nC\narj e\nX\n"  // slot 6: ARJ, with its extension upper-cased
      "5\nO\nX\n"                    // slot 5 off
      "X\nS\n";
  ProgramRun run = RunWithInput("/INSTALL", script);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(Config(), "SysopName = \"John Q. Sysop\"")) << Config();
  // Slots are numbered from 0, so slot 6 is the seventh entry, the second ARJ. Slot 5 keeps its
  // extension ZOO although it was switched off.
  EXPECT_TRUE(Has(Config(), "\"ZIP\", \"ARJ\", \"ARC\", \"LZH\", \"PAK\", \"ZOO\", \"ARJ\", \"   \"")) << Config();

  // A second session sees the slots as saved, and leaves without saving.
  const std::string saved = Config();
  // Q needs no confirmation here because nothing was changed; the small letters show that the
  // option's case does not matter.
  ProgramRun look = RunWithInput("/install", "2\nX\nQ\n");
  EXPECT_EQ(look.exitCode, 0) << look.Both();
  EXPECT_TRUE(Has(look.out, "Slot 5  ZOO")) << look.out;
  EXPECT_TRUE(Has(look.out, "(switched off)")) << look.out;
  EXPECT_TRUE(Has(look.out, "[arj e]")) << look.out;
  EXPECT_TRUE(Has(look.out, "is unchanged")) << look.out;
  EXPECT_EQ(Config(), saved);
}

// NestedArchiveDepth is on the screen of the checks, as a number the sysop changes there.
TEST_F(Installation, TheChecksScreenShowsAndChangesHowDeepArchivesInsideUploadsAreChecked) {
  host_.WriteConfig("SysopName = \"Jane Sysop\"\nNestedArchiveDepth = 3\n");
  ProgramRun look = RunWithInput("/INSTALL", "4\nQ\n");
  EXPECT_TRUE(Has(look.out, "D  Archives in uploads (levels)    3\n")) << look.out;
  ProgramRun change = RunWithInput("/INSTALL", "4\nD\n1\nX\nS\n");
  EXPECT_EQ(change.exitCode, 0) << change.Both();
  EXPECT_TRUE(Has(Config(), "NestedArchiveDepth = 1\n")) << Config();
}

TEST_F(Installation, QuittingOrRunningOutOfInputLeavesTheFileByteForByte) {
  host_.WriteConfig("SysopName = \"Jane Sysop\"\n");
  const std::string before = Config();
  // Left with Q: the sysop's choice, exit code 0; the input ending before S or Q leaves the
  // session unended, like an abandoned set-up: 255.
  const std::pair<const char*, int> scripts[] = {
      {"1\nA\nSomeone Else\nX\nQ\nY\n", 0}, {"1\nA\nSomeone Else\nX\n", 255}, {"", 255}};
  for (const auto& [script, exitCode] : scripts) {
    // Adds the script to a failure message, which otherwise would not tell which of the three
    // rounds failed.
    SCOPED_TRACE(script);
    ProgramRun run = RunWithInput("/INSTALL", script);
    EXPECT_EQ(run.exitCode, exitCode) << run.Both();
    EXPECT_TRUE(Has(run.out, "is unchanged")) << run.out;
    EXPECT_EQ(Config(), before);
  }
}

TEST_F(Installation, DetectionGivesAWorkingArchiverTableOnThisMachine) {
  // The paths found here are also the expected values below, so the test holds wherever the two
  // tools are installed.
  const std::string unzip = common::FindProgram("unzip", "");
  const std::string zip = common::FindProgram("zip", "");
  if (unzip.empty() || zip.empty()) GTEST_SKIP() << "unzip and zip are not installed";
  host_.WriteConfig("SysopName = \"Jane Sysop\"\n");
  // D starts the detection, Y accepts what it found and S saves.
  ProgramRun run = RunWithInput("/INSTALL", "D\nY\nS\n");
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "Archivers found on this machine:")) << run.out;
  const std::string header = host_.ProgramFile("ZIPHEAD.TXT");
  EXPECT_TRUE(Has(Config(), "\"" + unzip + " -j -B -qq\"")) << Config();
  // With -z, zip reads the archive comment from standard input, which the redirection takes from
  // the header file. The next check shows that this file was written with the sysop's name in it.
  EXPECT_TRUE(Has(Config(), "RepackCommand = \"" + zip + " -j -q -X -nw -z %n %f <" + header + "\"")) << Config();
  EXPECT_EQ(host_.Read(header), "Uploaded to the BBS of Jane Sysop.\r\n");
}

// What a sysop on a fresh machine does: the first run fills the archiver table from the
// archivers found, the sysop gives a name and the destination (made on the spot), saves,
// and the next run checks and repacks real uploads with that configuration.
TEST_F(Installation, AConfigurationMadeInTheEditorChecksAndRepacksRealUploads) {
  // GTEST_SKIP returns from the function it stands in, so it works from within this loop but would
  // not end the test from a helper.
  for (const char* tool : {"unzip", "zip", "arj"})
    if (common::FindProgram(tool, "").empty()) GTEST_SKIP() << tool << " is not installed";
  std::filesystem::remove(host_.ProgramFile("quarvel.CFG"));
  const std::string files = host_.Root() + "/FILES";
  // Y accepts the archivers, A sets the name and B the destination. That directory does not exist
  // yet, so the second Y agrees to make it before X and S.
  ProgramRun install = RunWithInput("", "Y\n1\nA\nJane Sysop\nB\n" + files + "\nY\nX\nS\n");
  ASSERT_EQ(install.exitCode, 0) << install.Both();
  ASSERT_TRUE(std::filesystem::is_directory(files)) << install.out;

  // The sysop's own files beside the program: the phrase list and the signatures.
  host_.WriteFile(host_.ProgramFile("PD-LIST.zup"), "PUBLIC DOMAIN\r\n");
  const std::string source = host_.Root() + "/signatures.txt";
  host_.WriteFile(source, "title: Test signatures\nTEST VIRUS:V:E8 00 00 5D 81 ED 99 77 66\n");
  ProgramRun sig = RunProgram({BinDir() + "/quarvelsig", "build", source, host_.ProgramFile("quarvel.SIG")});
  ASSERT_EQ(sig.exitCode, 0) << sig.Both();

  // Two good uploads, packed by the real archivers.
  const std::string staging = host_.Root() + "/staging";
  // Contains the phrase from the list written above.
  host_.WriteFile(staging + "/README.TXT", "A small game, released to the PUBLIC DOMAIN.\r\n");
  host_.WriteFile(staging + "/GAME.EXE", "MZ not really a program");
  // Packing from inside the staging directory lets both archivers be given bare file names,
  // without a path.
  LaunchOptions inStaging;
  inStaging.workingDirectory = staging;
  ASSERT_EQ(RunProgram({"zip", "-q", host_.UploadFile("GAME.ZIP"), "README.TXT", "GAME.EXE"}, inStaging).exitCode, 0);
  ASSERT_EQ(RunProgram({"arj", "a", host_.UploadFile("TOOL.ARJ"), "README.TXT", "GAME.EXE"}, inStaging).exitCode, 0);

  ProgramRun run = host_.Run();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << host_.Read(host_.ActivityLog());
  EXPECT_TRUE(host_.Exists(files + "/GAME.ZIP")) << host_.Read(host_.ActivityLog());
  // The ARJ upload must arrive as a ZIP, and its original must be gone from the upload directory.
  EXPECT_TRUE(host_.Exists(files + "/TOOL.ZIP")) << host_.Read(host_.ActivityLog());
  EXPECT_FALSE(host_.Exists(host_.UploadFile("TOOL.ARJ")));
  // unzip -z prints the archive comment, so this shows the header text travelling from the
  // editor's name field into a repacked upload.
  ProgramRun listing = RunProgram({"unzip", "-z", files + "/TOOL.ZIP"});
  EXPECT_TRUE(Has(listing.out, "Uploaded to the BBS of Jane Sysop.")) << listing.Both();
}

TEST_F(Installation, AtARealTerminalCursorKeysLettersAndTypedTextEditAndSave) {
  if (common::FindProgram("tmux", "").empty()) GTEST_SKIP() << "tmux is not installed";
  host_.WriteConfig("SysopName = \"Jane Sysop\"\n");
  // From here on, each step waits for the screen it expects before the next keys are sent; keys
  // sent too early could reach the previous screen.
  TmuxTerminal term(host_, {host_.ProgramFile("quarvel"), "/INSTALL"});
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.WaitFor("installation: main menu"));
  // The marker moves with the cursor keys; Enter opens the archiver table.
  term.Keys({"Down"});
  ASSERT_TRUE(term.WaitFor("> 2  Archiver table"));
  term.Keys({"Enter"});
  ASSERT_TRUE(term.WaitFor("installation: archiver table"));
  // The marker starts at slot 0, so three steps down reach slot 3.
  term.Keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(term.WaitFor("installation: archiver slot 3"));
  // At a terminal a letter acts at once, without Enter; only the typed value below is finished
  // with Enter.
  term.Keys({"c"});
  ASSERT_TRUE(term.WaitFor("New value"));
  term.Text("arj e");
  term.Keys({"Enter"});
  ASSERT_TRUE(term.WaitFor("[arj e]"));
  // Escape goes back one level, as Left does further down.
  term.Keys({"Escape"});
  ASSERT_TRUE(term.WaitFor("installation: archiver table"));
  term.Keys({"5"});
  ASSERT_TRUE(term.WaitFor("installation: archiver slot 5"));
  term.Keys({"o"});
  ASSERT_TRUE(term.WaitFor("Slot 5 is switched off."));
  term.Keys({"Left"});
  ASSERT_TRUE(term.WaitFor("Slot 5  ZOO"));
  ASSERT_TRUE(term.WaitFor("(switched off)"));
  // Three keys in a row: Left to the main menu, 1 for the texts, a for the name.
  term.Keys({"Left", "1", "a"});
  ASSERT_TRUE(term.WaitFor("Sysop's name: your full name"));
  term.Text("John Q. Sysop");
  term.Keys({"Enter"});
  ASSERT_TRUE(term.WaitFor("[John Q. Sysop]"));
  // Saves straight from the text menu, without going back to the main menu first.
  term.Keys({"s"});
  ASSERT_TRUE(term.WaitFor("Saved the configuration"));
  EXPECT_TRUE(Has(Config(), "SysopName = \"John Q. Sysop\"")) << Config();
  // The neighbours of slots 2 and 4 are part of the text searched for, which proves that the new
  // command landed in slot 3 and left them alone.
  EXPECT_TRUE(Has(Config(), "\"PkxArc.exe \", \"arj e\", \"Pak.exe e\"")) << "slot 3's command:\n" << Config();
  EXPECT_FALSE(Has(Config(), "ZOO.exe")) << "slot 5 is off:\n" << Config();
}

TEST_F(Installation, AtAUtf8TerminalTypedLettersAreStoredAsTheSameLetters) {
  if (common::FindProgram("tmux", "").empty()) GTEST_SKIP() << "tmux is not installed";
  host_.WriteConfig("SysopName = \"Jane Sysop\"\n");
  // The last argument gives this terminal a UTF-8 locale, where the letters outside ASCII are sent
  // as more than one byte each.
  TmuxTerminal term(host_, {host_.ProgramFile("quarvel"), "/INSTALL"}, "C.UTF-8");
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.WaitFor("installation: main menu"));
  term.Keys({"1", "a"});
  ASSERT_TRUE(term.WaitFor("New value"));
  term.Text("J\u00f6rg M\u00fcller");
  term.Keys({"Enter"});
  ASSERT_TRUE(term.WaitFor("[J\u00f6rg M\u00fcller]"));
  term.Keys({"s"});
  ASSERT_TRUE(term.WaitFor("Saved the configuration"));
  // The stored name must hold the same bytes as the typed one, not just look right on the screen
  // as checked above.
  EXPECT_TRUE(Has(Config(), "SysopName = \"J\u00f6rg M\u00fcller\"")) << Config();
}

TEST_F(Installation, AtARealTerminalCtrlCWhileTypingLeavesWithoutSaving) {
  if (common::FindProgram("tmux", "").empty()) GTEST_SKIP() << "tmux is not installed";
  host_.WriteConfig("SysopName = \"Jane Sysop\"\n");
  const std::string before = Config();
  TmuxTerminal term(host_, {host_.ProgramFile("quarvel"), "/INSTALL"});
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.WaitFor("installation: main menu"));
  term.Keys({"1", "a"});
  ASSERT_TRUE(term.WaitFor("New value"));
  term.Text("Someone Else");
  // Sent while the new name is typed but not yet entered, so the interruption hits the text prompt
  // and not a menu.
  term.Keys({"C-c"});
  ASSERT_TRUE(term.WaitFor("Interrupted: left without saving"));
  EXPECT_EQ(Config(), before);
  EXPECT_FALSE(host_.Exists(host_.WorkRoot())) << "the run ended its own way, removing the work root";
}

TEST_F(Installation, OptionOAsksForTheUploadDirectoryAndKeepsItForTheNextTime) {
  // With GT.CNF gone, the directory can only come from the answer given to /O.
  std::filesystem::remove(host_.HostFile("GT.CNF"));
  ProgramRun asked = RunWithInput("/O", host_.UploadDir() + "\n");
  EXPECT_EQ(asked.exitCode, 0) << asked.Both();
  EXPECT_TRUE(Has(asked.out, "Upload directory: ")) << asked.out;
  EXPECT_TRUE(Has(asked.out, "last user was JOHN SMITH")) << asked.out;
  EXPECT_TRUE(Has(Config(), "LastUploadDirectory = \"" + host_.UploadDir() + "\"")) << Config();

  // Nothing to read: the kept directory is taken.
  ProgramRun kept = host_.Run({"/O"});
  EXPECT_EQ(kept.exitCode, 0) << kept.Both();
  EXPECT_TRUE(Has(kept.out, "Upload directory [" + host_.UploadDir() + "]: ")) << kept.out;
  EXPECT_TRUE(Has(kept.out, "finished, errorlevel 0")) << kept.out;
}

TEST_F(Installation, OptionOWithNothingToReadAndNothingKeptStopsLikeAMissingGtCnf) {
  std::filesystem::remove(host_.HostFile("GT.CNF"));
  ProgramRun run = host_.Run({"/o"});
  // Neither an answer nor a kept directory: the run stops with 255 before its closing line, yet
  // still leaves no work root behind.
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "No upload directory")) << run.out;
  EXPECT_FALSE(Has(run.out, "finished, errorlevel")) << run.out;
  EXPECT_FALSE(host_.Exists(host_.WorkRoot()));
}

// Three things the installation mode said that were not so, each as a sysop met it: the D
// key said "No clamd answers on this machine" while the socket set answered; a directory
// made at once was also told as "does not exist yet"; and a one-word SysopName was taken
// without a word, so the sysop's letter opened "Hi ,". The letter's rule stays.
TEST_F(Installation, WhatTheInstallationModeSaysIsSo) {
  common::test_support::TestClamd clamd;
  ASSERT_FALSE(common::test_support::TestClamd::Program().empty()) << "clamav-daemon is not installed";
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Install", "quarvel install test"));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  host_.WriteConfig("SysopName = \"Jane Sysop\"\nClamdSocket = \"" + clamd.Socket() + "\"\n");
  ProgramRun run = RunWithInput("/INSTALL", "2\nD\nN\nX\nQ\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(Has(run.out, "clamd answers at " + clamd.Socket() + " (ClamAV ")) << run.out;
  EXPECT_FALSE(Has(run.out, "No clamd answers")) << run.out;

  const std::string virus = host_.Root() + "/NEWVIRUS/";
  run = RunWithInput("/INSTALL", "1\nC\n" + virus + "\nY\nX\nS\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(std::filesystem::is_directory(virus));
  EXPECT_TRUE(Has(run.out, "Made " + virus)) << run.out;
  EXPECT_FALSE(Has(run.out, "does not exist yet")) << run.out;

  // A one-word name: told as typed and at the save, which keeps the file unless confirmed.
  const std::string before = Config();
  run = RunWithInput("/INSTALL", "1\nA\nSYSOP\nX\nS\nN\nQ\nY\n");
  EXPECT_TRUE(Has(run.out, "Note: no first name (the part before the first blank)")) << run.out;
  EXPECT_TRUE(Has(run.out, "letter would open \"Hi ,\". Give your full name")) << run.out;
  EXPECT_EQ(Config(), before);
  run = RunWithInput("/INSTALL", "1\nA\nSYSOP\nX\nS\nY\n");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(Has(Config(), "SysopName = \"SYSOP\"")) << Config();
}

}  // namespace
}  // namespace e2e
