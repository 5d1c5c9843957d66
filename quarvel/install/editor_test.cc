/*
 * Drives the configuration editor from end to end with scripted keys and values, then checks how
 * the session ended, what was printed, what the caller's record holds and what is on disk. The
 * fixture gives a test its own temporary directory, which holds the configuration file, the fake
 * archivers and any directories or header files the editor makes. A test prepares a record, passes
 * it with a script to Run, and reads the file back through Saved, which needs a session that ended
 * in Saved. Tests that look for archivers point PATH at the fake ones, and the clamd tests start a
 * daemon on a socket. Rounds of a loop share the directory, so they remove or rewrite the files
 * that an earlier round could have left.
 */
#include "quarvel/install/editor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"

namespace quarvel::install {
namespace {

using common::test_support::FakeConsole;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedEnvironment;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// An editor session on a configuration file in a temporary directory, driven by a script
// as a pipe would give it.
class EditorSession : public ::testing::Test {
 protected:
  // Only the places are prepared, and no configuration file is written: a test that expects no
  // file can simply check that none exists.
  void SetUp() override {
    where_.configPath = temp_ / "quarvel.CFG";
    where_.places.startDirectory = temp_.path();
    where_.places.programDirectory = temp_.path() + "/";
    // Program() writes into this directory and does not create it.
    std::filesystem::create_directory(temp_ / "bin");
  }

  // A configuration of an installed system (not a first run).
  static Configuration Installed() {
    // With FirstRun set the editor would offer detection before the main menu, and the first key
    // of a script would be taken as the answer. The other fields keep their defaults, which some
    // tests rely on, such as a time limit of 600.
    Configuration c;
    c.FirstRun = false;
    // A first and a last name, so that S saves at once: an empty or one-word name brings a
    // question that the scripts would have to answer.
    c.SysopName = "Jane Sysop";
    return c;
  }

  // Runs one session to its end. `config` is changed only when the result is Saved, so after any
  // other end a test can run again from the same record.
  EditorEnd Run(const std::string& script, Configuration& config) {
    // A new console for each session, so Output() holds the text of the last one only. Checks that
    // a text is absent depend on this.
    console_ = std::make_unique<FakeConsole>(false, 80);
    auto in = common::MakeScriptedInput(script);
    return RunEditor(config, where_, *in, *console_);
  }

  // Reads the file back with the program's own loader, so a test sees what was really written and
  // not the record in memory. A failed load is reported with EXPECT because ASSERT cannot be used
  // in a function that returns a value; the test then goes on with whatever `c` holds.
  Configuration Saved() {
    Configuration c;
    ConfigurationLoad load = LoadConfiguration(where_.configPath, c);
    EXPECT_EQ(load.status, ConfigurationLoad::Status::Loaded) << load.message;
    return c;
  }

  // An executable in temp/bin, for PATH.
  std::string Program(const std::string& name) {
    // The full path is returned because detection stores full paths in the commands, and tests
    // compare against them.
    std::string path = temp_ / ("bin/" + name);
    WriteFileBytes(path, "#!/bin/false\n");
    // A newly written file normally has no execute permission, which a program looked up in PATH
    // needs.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // Empty until the first Run has made a console.
  std::string Output() const { return console_ ? console_->Output() : ""; }

  ScopedTempDir temp_;
  EditorPlaces where_;
  std::unique_ptr<FakeConsole> console_;
};

TEST_F(EditorSession, ChangesATextAnArchiverSlotAndSwitchesASlotOffThenSaves) {
  const std::string lhasa = Program("lhasa");
  Configuration config = Installed();
  // A slot's digit is the index into the arrays, counted from 0. The X after a slot's settings
  // goes back to the table, so slot 5 can be chosen next; the X before S leaves the table for the
  // main menu.
  const std::string script =
      "1\nA\nJohn Q. Sysop\nX\n"           // screen 1: the sysop's name
      "2\n3\nE\nlzh\nC\n" + lhasa + " ei\nX\n"  // slot 3: extension and command
      "5\nO\nX\n"                          // slot 5 off
      "X\nS\n";
  // ASSERT stops here with the session's output, since Saved() would have no file to read if the
  // editor had not saved.
  ASSERT_EQ(Run(script, config), EditorEnd::Saved) << Output();

  Configuration saved = Saved();
  EXPECT_EQ(saved.SysopName, "John Q. Sysop");
  EXPECT_EQ(saved.ArchiverExtensions[3], "LZH");
  EXPECT_EQ(saved.UnpackCommands[3], lhasa + " ei");
  // Switching a slot off is recorded in its command, which is why the extension can survive for
  // later use.
  EXPECT_EQ(saved.UnpackCommands[5], kSlotNotUsed);
  EXPECT_EQ(saved.ArchiverExtensions[5], "ZOO") << "switching off keeps the extension";
  // Compared with a default record, so an edit that landed in the wrong slot would show.
  EXPECT_EQ(saved.UnpackCommands[0], Configuration().UnpackCommands[0].str()) << "other slots untouched";
  EXPECT_EQ(saved.RepackCommand, Configuration().RepackCommand.str());
  EXPECT_FALSE(saved.FirstRun);
  EXPECT_EQ(config.SysopName, "John Q. Sysop") << "the caller's record is the saved one";
  EXPECT_NE(Output().find("Stored in upper case"), std::string::npos) << "the check speaks at once";
}

TEST_F(EditorSession, TheSameKeysGiveTheSameEditsWithOrWithoutLineEnds) {
  // In order: one key to a line, keys run together, CR LF line ends, and lower-case keys. In the
  // second script only the typed name needs a line end, and the last S is followed by the end of
  // the input.
  const char* scripts[] = {
      "1\nA\nJohn Q. Sysop\nX\nS\n",
      "1AJohn Q. Sysop\nXS",
      "1\r\nA\r\nJohn Q. Sysop\r\nX\r\nS\r\n",
      "1\na\nJohn Q. Sysop\nx\ns\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // Otherwise the name saved in the round before would satisfy the check even if this round
    // wrote nothing.
    std::filesystem::remove(where_.configPath);
    Configuration config = Installed();
    ASSERT_EQ(Run(script, config), EditorEnd::Saved) << Output();
    EXPECT_EQ(Saved().SysopName, "John Q. Sysop");
  }
}

TEST_F(EditorSession, CursorKeysEnterAndEscapeMoveThroughTheScreens) {
  Configuration config = Installed();
  // Down to the archiver table, Enter; slot 4 off; Escape twice back to the main menu.
  const std::string script = "\x1b[B\n\n4\nO\n\x1b\n\x1b\n?\nS\n";
  ASSERT_EQ(Run(script, config), EditorEnd::Saved) << Output();
  EXPECT_EQ(Saved().UnpackCommands[4], kSlotNotUsed);
  EXPECT_NE(Output().find("No such choice: ?"), std::string::npos);
}

TEST_F(EditorSession, EnterKeepsAValueAndADashEmptiesIt) {
  Configuration config = Installed();
  // Starts with a value, so that the empty result can only come from the dash.
  config.VirusDirectory = temp_ / "virus/";
  std::filesystem::create_directory(temp_ / "virus");
  ASSERT_EQ(Run("1\nA\n\nC\n-\nX\nS\n", config), EditorEnd::Saved) << Output();
  Configuration saved = Saved();
  EXPECT_EQ(saved.SysopName, "Jane Sysop");
  EXPECT_EQ(saved.VirusDirectory, "");
}

TEST_F(EditorSession, SwitchesTakeYOrNAndNumbersThatCannotBeReadChangeNothing) {
  struct Case {
    const char* note;
    std::string script;
    bool verbose;
    uint32_t timeLimit;
  };
  // The expected values lean on the defaults, a verbose log and a limit of 600: each row changes
  // at most one of them. In the third row Z is refused and the N after it answers the same
  // question.
  const Case cases[] = {
      {"switch off", "6\nA\nN\nX\nS\n", false, 600},
      {"Enter keeps a switch", "6\nA\n\nX\nS\n", true, 600},
      {"an unknown key is asked again", "6\nA\nZ\nN\nX\nS\n", false, 600},
      {"a number", "6\nD\n1200\nX\nS\n", true, 1200},
      {"not a number", "6\nD\nten\nX\nS\n", true, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Configuration config = Installed();
    ASSERT_EQ(Run(c.script, config), EditorEnd::Saved) << Output();
    Configuration saved = Saved();
    EXPECT_EQ(saved.VerboseLog, c.verbose);
    EXPECT_EQ(saved.ProgramTimeLimit, c.timeLimit);
  }
}

TEST_F(EditorSession, LeavingWithoutSavingNeverTouchesTheFile) {
  // Only two fields are written here, so a save of the whole record would change the bytes even if
  // the name stayed the same.
  const std::string original = "FirstRun = false\nSysopName = \"Jane Sysop\"\n";
  struct Case {
    const char* note;
    std::string script;
    EditorEnd end;
  };
  // Q leaves at once when nothing was changed, and asks for a Y after a change. The rows also end
  // the input, or send Ctrl-C (\x03), at a menu, at the question and in the middle of a typed
  // value.
  const Case cases[] = {
      {"quit, no changes", "Q\n", EditorEnd::Quit},
      {"quit after a change, confirmed", "1\nA\nSomeone Else\nX\nQ\nY\n", EditorEnd::Quit},
      {"Q from a screen", "1\nA\nSomeone Else\nQ\nY\n", EditorEnd::Quit},
      {"input ends on a menu", "1\nA\nSomeone Else\nX\n", EditorEnd::InputEnded},
      {"input ends in a prompt", "1\nA\n", EditorEnd::InputEnded},
      {"input ends at the question", "1\nA\nSomeone Else\nX\nQ\n", EditorEnd::InputEnded},
      {"Ctrl-C", "1\nA\nSomeone Else\nX\n\x03", EditorEnd::Interrupted},
      {"Ctrl-C at the question", "1\nA\nSomeone Else\nX\nQ\n\x03", EditorEnd::Interrupted},
      {"Ctrl-C while a value is typed", "1\nA\nSomeone Else\nB\n/tmp/x\x03\n", EditorEnd::Interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    WriteFileBytes(where_.configPath, original);
    Configuration config = Installed();
    EXPECT_EQ(Run(c.script, config), c.end) << Output();
    EXPECT_EQ(ReadFileBytes(where_.configPath), original);
    // The edit to the name must not reach the caller's record unless it is saved.
    EXPECT_EQ(config.SysopName, "Jane Sysop");
    EXPECT_NE(Output().find("unchanged."), std::string::npos) << Output();
  }
}

TEST_F(EditorSession, DecliningToQuitGoesOnEditing) {
  Configuration config = Installed();
  // N answers the question about leaving and returns to the menu with the edit still held, so the
  // S that follows saves it.
  ASSERT_EQ(Run("1\nA\nSomeone Else\nX\nQ\nN\nS\n", config), EditorEnd::Saved) << Output();
  EXPECT_EQ(Saved().SysopName, "Someone Else");
}

TEST_F(EditorSession, AFirstRunOffersDetectionAndSavingClearsFirstRun) {
  Configuration config;  // the defaults: FirstRun set
  // The first N declines the detection offered on a first run; only then does 1 open a screen.
  ASSERT_EQ(Run("N\n1\nA\nJohn Q. Sysop\nX\nS\n", config), EditorEnd::Saved) << Output();
  EXPECT_FALSE(Saved().FirstRun);
  EXPECT_FALSE(config.FirstRun);
  EXPECT_NE(Output().find("first run"), std::string::npos);
}

TEST_F(EditorSession, FirstRunSetByTheSysopInTheSessionIsKept) {
  Configuration config = Installed();
  // Saving normally clears FirstRun. The record starts with it false, so a true value in the file
  // shows that the sysop's own choice was respected.
  ASSERT_EQ(Run("6\nF\nY\nX\nS\n", config), EditorEnd::Saved) << Output();
  EXPECT_TRUE(Saved().FirstRun);
}

TEST_F(EditorSession, AnEmptySysopNameIsQuestionedBeforeSaving) {
  Configuration config = Installed();
  config.SysopName = "";
  // N returns to the menu, and Q then leaves without a question: the empty name came with the
  // record and is not an edit.
  EXPECT_EQ(Run("S\nN\nQ\n", config), EditorEnd::Quit) << Output();
  EXPECT_FALSE(std::filesystem::exists(where_.configPath));
  EXPECT_NE(Output().find("The sysop's name is empty"), std::string::npos);

  EXPECT_EQ(Run("S\nY\n", config), EditorEnd::Saved) << Output();
  EXPECT_EQ(Saved().SysopName, "");
}

TEST_F(EditorSession, AMissingDirectoryIsOfferedToBeMadeAndStoredEitherWay) {
  struct Case {
    const char* answer;
    bool made;
  };
  for (const Case& c : {Case{"Y", true}, Case{"N", false}}) {
    SCOPED_TRACE(c.answer);
    // The Y round makes the directory. If it were still there in the next round, nothing would be
    // asked and the N would be read as a key.
    std::filesystem::remove_all(temp_ / "files");
    Configuration config = Installed();
    std::string typed = temp_ / "files/accepted";
    ASSERT_EQ(Run("1\nB\n" + typed + "\n" + c.answer + "\nX\nS\n", config), EditorEnd::Saved) << Output();
    // Typed without a separator at the end, stored with one.
    EXPECT_EQ(Saved().DestinationDirectory, typed + "/");
    EXPECT_EQ(std::filesystem::is_directory(typed), c.made);
  }
}

TEST_F(EditorSession, AMissingHeaderFileOfTheRepackCommandIsOfferedToBeMade) {
  Program("zip");
  ScopedEnvironment path("PATH", temp_ / "bin");
  Configuration config = Installed();
  const std::string header = temp_ / "HEAD.TXT";
  ASSERT_EQ(Run("3\nB\nzip -j -q %n %f -z <" + header + "\nY\nX\nS\n", config), EditorEnd::Saved) << Output();
  // A typed command is kept as it was typed, with the bare name zip, while detection writes full
  // paths.
  EXPECT_EQ(Saved().RepackCommand, "zip -j -q %n %f -z <" + header);
  EXPECT_EQ(ReadFileBytes(header), "Uploaded to the BBS of Jane Sysop.\r\n");
}

TEST_F(EditorSession, DetectionFillsTheTableTheRepackCommandAndItsHeaderFile) {
  const std::string unzip = Program("unzip");
  const std::string zip = Program("zip");
  const std::string arj = Program("arj");
  // PATH holds nothing but the three fake programs, so the result does not depend on the machine:
  // slots 0 and 1 are filled, and slot 2 must come out unused.
  ScopedEnvironment path("PATH", temp_ / "bin");
  struct Case {
    const char* note;
    Configuration config;
    std::string script;
  };
  // In the last row the name is typed after detection was accepted, yet the header file must carry
  // it.
  const Case cases[] = {
      {"from the main menu", Installed(), "D\nY\nS\n"},
      {"from the archiver screen", Installed(), "2\nD\nY\nX\nS\n"},
      {"offered on a first run", Configuration(), "Y\n1\nA\nJane Sysop\nX\nS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // A header file left by an earlier round would otherwise pass the check below.
    std::filesystem::remove(temp_ / "ZIPHEAD.TXT");
    Configuration config = c.config;
    ASSERT_EQ(Run(c.script, config), EditorEnd::Saved) << Output();
    Configuration saved = Saved();
    EXPECT_EQ(saved.ArchiverExtensions[0], "ZIP");
    EXPECT_EQ(saved.UnpackCommands[0], unzip + " -j -B -qq");
    EXPECT_EQ(saved.UnpackCommands[1], arj + " e -y -jo1");
    EXPECT_EQ(saved.UnpackCommands[2], kSlotNotUsed);
    EXPECT_EQ(saved.RepackType, "ZIP");
    EXPECT_EQ(saved.RepackCommand, zip + " -j -q -X -nw -z %n %f <" + temp_.path() + "/ZIPHEAD.TXT");
    EXPECT_EQ(ReadFileBytes(temp_ / "ZIPHEAD.TXT"), "Uploaded to the BBS of Jane Sysop.\r\n");
  }
}

TEST_F(EditorSession, DeclinedDetectionChangesNothing) {
  Program("unzip");
  ScopedEnvironment path("PATH", temp_ / "bin");
  Configuration config = Installed();
  // Q ends the session without a question, which also shows that nothing was edited: after a
  // change the script would run out at the question and give InputEnded.
  ASSERT_EQ(Run("D\nN\nQ\n", config), EditorEnd::Quit) << Output();
  EXPECT_FALSE(std::filesystem::exists(where_.configPath));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "ZIPHEAD.TXT"));
}

// The detection offers the socket of a clamd that answers, with the table; one that does
// not answer now leaves the sysop's setting alone (it may only be down for the moment).
TEST_F(EditorSession, DetectionOffersTheSocketOfAClamdThatAnswers) {
  common::test_support::TestClamd clamd;
  // clamd does not start without a signature database, so it gets one with a single test
  // signature.
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", common::test_support::EicarTestFile()));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  // Nothing listens on the first socket, so the detection has to go on to the second.
  where_.clamdSockets = {temp_ / "none.sock", clamd.Socket()};
  struct Case {
    const char* note;
    std::string before;
    std::string answer;
    bool clamdUp;
    std::string after;
    std::string told;
  };
  // The rows with clamd down must stay last, because it is stopped for them and not started again.
  const Case cases[] = {
      {"taken", "", "Y", true, clamd.Socket(), "clamd answers at " + clamd.Socket() + " (ClamAV "},
      {"declined", "", "N", true, "", "and clamd's socket?"},
      {"already set", clamd.Socket(), "Y", true, clamd.Socket(), ", as set."},
      {"down for the moment", "/run/clamav/clamd.ctl", "Y", false, "/run/clamav/clamd.ctl",
       "the setting stays /run/clamav/clamd.ctl."},
      {"none anywhere", "", "Y", false, "", "none.sock: connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    if (!c.clamdUp) clamd.Stop();
    Configuration config = Installed();
    config.ClamdSocket = c.before;
    std::filesystem::remove(where_.configPath);
    // The record takes the new socket only when the session saves, so the check on `config` covers
    // the saving too.
    Run("D\n" + c.answer + "\nS\n", config);
    EXPECT_EQ(config.ClamdSocket, c.after) << Output();
    EXPECT_NE(Output().find(c.told), std::string::npos) << Output();
  }
}

// The D key said "No clamd answers on this machine" while the socket already set answered:
// only the machine's usual places were asked. The socket set is asked first.
TEST_F(EditorSession, DetectionAsksTheSocketSetFirst) {
  common::test_support::TestClamd clamd;
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", common::test_support::EicarTestFile()));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  // The list holds only a dead socket, so an answer can come only from the one set in the record.
  where_.clamdSockets = {temp_ / "none.sock"};
  Configuration config = Installed();
  config.ClamdSocket = clamd.Socket();
  Run("D\nY\nS\n", config);
  EXPECT_EQ(config.ClamdSocket, clamd.Socket()) << Output();
  EXPECT_NE(Output().find("clamd answers at " + clamd.Socket() + " (ClamAV "), std::string::npos) << Output();
  EXPECT_NE(Output().find(", as set."), std::string::npos) << Output();
  EXPECT_EQ(Output().find("No clamd answers"), std::string::npos) << Output();
}

// A directory made at once was told as missing beside the line that made it
// ("The directory does not exist yet." and "Made C:\VIRUS\").
TEST_F(EditorSession, ADirectoryMadeAtOnceIsNotToldAsMissing) {
  Configuration config = Installed();
  const std::string virus = temp_ / "NEWVIRUS/";
  ASSERT_EQ(Run("1\nC\n" + virus + "\nY\nX\nS\n", config), EditorEnd::Saved) << Output();
  EXPECT_TRUE(std::filesystem::is_directory(virus));
  EXPECT_NE(Output().find("Made " + virus), std::string::npos) << Output();
  EXPECT_EQ(Output().find("does not exist yet"), std::string::npos) << Output();

  // Declined, it is told as missing.
  const std::string other = temp_ / "OTHER/";
  // Starts from the record saved above, and on a new console, so the message found below belongs
  // to this session.
  ASSERT_EQ(Run("1\nC\n" + other + "\nN\nX\nS\n", config), EditorEnd::Saved) << Output();
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_NE(Output().find("does not exist yet"), std::string::npos) << Output();
}

// A one-word SysopName was taken without a word, and the sysop's letter then opened with
// "Hi ,". The letter's rule stays; the name is told when it is typed and when it is saved.
TEST_F(EditorSession, ASysopNameWithoutAFirstNameIsToldAndSavedOnlyWhenConfirmed) {
  Configuration config = Installed();
  // N declines to save under the one-word name. The name typed is an unsaved change, so Q needs
  // its Y here.
  EXPECT_EQ(Run("1\nA\nSYSOP\nX\nS\nN\nQ\nY\n", config), EditorEnd::Quit) << Output();
  EXPECT_NE(Output().find("Note: no first name (the part before the first blank): the sysop's letter"), std::string::npos)
      << Output();
  EXPECT_NE(Output().find("letter would open \"Hi ,\". Give your full name"), std::string::npos) << Output();
  EXPECT_EQ(config.SysopName, "Jane Sysop");
  EXPECT_FALSE(std::filesystem::exists(where_.configPath));

  EXPECT_EQ(Run("1\nA\nSYSOP\nX\nS\nY\n", config), EditorEnd::Saved) << Output();
  EXPECT_EQ(config.SysopName, "SYSOP");
  Configuration full = Installed();
  // No answer follows S: if the full name were questioned, the input would end there and the
  // result would not be Saved.
  EXPECT_EQ(Run("1\nA\nJane Q Sysop\nX\nS\n", full), EditorEnd::Saved) << Output();
  EXPECT_EQ(full.SysopName, "Jane Q Sysop");
}

TEST_F(EditorSession, AFailedSaveSaysWhyAndKeepsTheEditsForAnotherTry) {
  // The parent directory does not exist, so the file cannot be written.
  where_.configPath = temp_ / "missing/quarvel.CFG";
  Configuration config = Installed();
  // After the failed S the editor is still running, and Q and Y are read as usual.
  EXPECT_EQ(Run("1\nA\nSomeone Else\nX\nS\nQ\nY\n", config), EditorEnd::Quit) << Output();
  EXPECT_NE(Output().find("Could not save"), std::string::npos) << Output();
  EXPECT_EQ(config.SysopName, "Jane Sysop");

  // With the directory in place the same keys save, starting again from the record the first
  // session left alone.
  std::filesystem::create_directory(temp_ / "missing");
  EXPECT_EQ(Run("1\nA\nSomeone Else\nX\nS\n", config), EditorEnd::Saved) << Output();
}

}  // namespace
}  // namespace quarvel::install
