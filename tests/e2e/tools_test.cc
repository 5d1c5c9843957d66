// The sysop's tools as a sysop new to the system meets them: --help and --version on every
// program, a check of the installation, a check of files by hand, and the texts a run
// shows and stores, each case first seen going wrong on a real installation.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/platform/process.h"
#include "common/platform/system_info.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/bbs_host.h"
#include "tests/e2e/checked_host.h"
#include "tests/e2e/tmux_terminal.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Names what differs between two snapshots of one tree.
::testing::AssertionResult SameTree(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& after) {
  std::string differences;
  for (const auto& [path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end()) differences += "  gone: " + path + "\n";
    else if (it->second != entry) differences += "  changed: " + path + "\n";
  }
  for (const auto& [path, entry] : after)
    if (!before.contains(path)) differences += "  new: " + path + "\n";
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tree changed:\n" << differences;
}

// The lines of a screen's text.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The columns a line of UTF-8 takes (one a character).
std::size_t Columns(std::string_view line) {
  std::size_t columns = 0;
  for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
  return columns;
}

// The keys of a menu's entries as the screen lists them ("> K  label" or "  K  label").
std::string MenuKeys(const std::string& screen) {
  std::string keys;
  for (const std::string& line : LinesOf(screen)) {
    if (line.size() > 5 && (line.starts_with("> ") || line.starts_with("  ")) && line[2] != ' ' &&
        line.substr(3, 2) == "  ")
      keys += line[2];
  }
  return keys;
}

class SysopTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    checked_.Configure();
    checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
    // The figures a real run would cut, and a record number from gtusernum's last run.
    checked_.host.WriteUserCtl({{.name = "SYSOP"}, {.name = "JOHN SMITH", .uploadKb = 70, .uploadCount = 3}});
    checked_.host.WriteGtUserRec(1);
  }
  BbsHost& Host() { return checked_.host; }

  CheckedHost checked_;
};

// Case 1: --help, -h and --version did a whole run (quarvel moved the uploads, wrote the
// letters and cut the caller's figures; gtusernum wrote GT_USER.REC), and two programs
// had no --version.
TEST_F(SysopTools, HelpAndVersionPrintAndTouchNothing) {
  Host().LinkProgram("gtusernum", "gtusernum");
  Host().LinkProgram("quarvelsig", "quarvelsig");
  const std::string newFolder = Host().Root() + "/NEW";
  struct Row {
    std::string program;  // a link in the program directory, or a built program
    std::vector<std::string> args;
    std::string shows;
  };
  const Row rows[] = {
      {"quarvel", {"--help"}, "usage: quarvel"},
      {"quarvel", {"-h"}, "usage: quarvel"},
      {"quarvel", {"--version"}, "quarvel 1.21\n"},
      {"quarvel", {"--version", "/INSTALL"}, "quarvel 1.21\n"},
      {"gtusernum", {"--help"}, "usage: gtusernum"},
      {"gtusernum", {"-h"}, "usage: gtusernum"},
      {"gtusernum", {"--version"}, "gtusernum 1.01\n"},
      {"quarvelsig", {"--help"}, "usage: quarvelsig"},
      {"quarvelsig", {"--version"}, "quarvelsig 1.21\n"},
      {"quarvel-setup", {"--help"}, "usage: quarvel-setup"},
      {"quarvel-setup", {"--version", newFolder}, "quarvel-setup 1.21\n"},
      {"quarvel-setup", {newFolder, "-h"}, "usage: quarvel-setup"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " " + row.args[0]);
    const auto before = TreeSnapshot(Host().Root());
    ProgramRun run;
    if (row.program == "quarvel-setup") {
      LaunchOptions launch;
      launch.workingDirectory = Host().Root();
      std::vector<std::string> argv = {BinDir() + "/quarvel-setup"};
      argv.insert(argv.end(), row.args.begin(), row.args.end());
      run = RunProgram(argv, launch);
    } else {
      run = Host().Run(row.args, {}, row.program);
    }
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(run.out.starts_with(row.shows)) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root())));
  }
  // Every other first parameter that looks like no option is a run's, as the batch file has
  // always given them.
  ProgramRun run = Host().Run({"HELP"});
  EXPECT_TRUE(Has(run.out, "finished, errorlevel 32")) << run.Both();
}

// gtusernum's, quarvelsig's and quarvel-setup's --help ran 81 to 90 columns wide: every
// line of every program's help (quarvelsig's commands' too) fits a terminal of 80.
TEST_F(SysopTools, EveryProgramsHelpFitsEightyColumns) {
  const std::vector<std::vector<std::string>> helps = {
      {"quarvel", "--help"},          {"gtusernum", "--help"},           {"quarvel-setup", "--help"},
      {"quarvelsig", "--help"},       {"quarvelsig", "build", "--help"}, {"quarvelsig", "list", "--help"},
      {"quarvelsig", "verify", "--help"}, {"quarvelsig", "scan", "--help"}, {"quarvelsig", "export-ndb", "--help"},
      {"quarvelsig", "import-ndb", "--help"},
  };
  for (std::vector<std::string> argv : helps) {
    SCOPED_TRACE(argv[0] + " " + argv[1]);
    argv[0] = BinDir() + "/" + argv[0];
    const ProgramRun run = RunProgram(argv);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(Has(run.out, "usage: ")) << run.out;
    for (const std::string& line : LinesOf(run.out)) EXPECT_LE(Columns(line), 79u) << line;
  }
}

// A typo ran a real call: "quarvel --chek", "/?", "-v" and "--versoin" each moved the
// uploads, billed the last caller and wrote the letters. A parameter that only looks like
// an option gets the usage on standard error and 255, and the host is as it was: no
// console set-up, lock, log or file.
TEST_F(SysopTools, AMistypedOptionPrintsTheUsageAndTouchesNothing) {
  struct Row {
    std::vector<std::string> args;
    std::string says;  // the first line on standard error
  };
  const std::string usage = "usage: quarvel [/INSTALL | /O | /U FILE]";
  const auto noOption = [](const std::string& parameter) {
    return "quarvel: \"" + parameter + "\" is not an option of quarvel; nothing was done";
  };
  const Row rows[] = {
      {{"--chek"}, noOption("--chek")},
      {{"/?"}, usage},
      {{"/HELP"}, usage},
      {{"/help"}, usage},
      {{"-v"}, noOption("-v")},
      {{"--versoin"}, noOption("--versoin")},
      {{"--Version"}, noOption("--Version")},
      {{"-"}, noOption("-")},
      {{"/U", "--help"}, noOption("--help")},
      {{"/O", "-x"}, noOption("-x")},
      {{"/INSTALL", "/?"}, usage},
      {{"--check", "--verbose"}, "quarvel: --check takes no parameters (\"--verbose\"); nothing was done"},
      {{"--test", "-GAME.ZIP"}, noOption("-GAME.ZIP")},
      {{"--test", Host().UploadFile("GAME.ZIP"), "--chek"}, noOption("--chek")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.size() == 1 ? row.args[0] : row.args[0] + " " + row.args[1]);
    const auto before = TreeSnapshot(Host().Root());
    const ProgramRun run = Host().Run(row.args);
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing on standard output: no banner, no console set-up";
    EXPECT_TRUE(run.err.starts_with(row.says + "\n")) << run.err;
    EXPECT_TRUE(Has(run.err, usage + "\n")) << run.err;
    EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root())));
  }
  // The upload is still there for the call that follows.
  EXPECT_TRUE(Host().Exists(Host().UploadFile("GAME.ZIP")));
}

// A terminal of 80 x 25 that the installation mode runs in, each screen read back as the
// terminal shows it.
class InstallationScreens {
 public:
  InstallationScreens(BbsHost& host, const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : term_(host, Command(host, args), "C.UTF-8", 80, 25, env) {}

  TmuxTerminal& Term() { return term_; }

  // Sends `keys` and waits until the screen has changed and come to rest; the screen.
  std::string Press(const std::vector<std::string>& keys) {
    const std::string before = term_.Screen();
    term_.Keys(keys);
    std::string now = before;
    for (int i = 0; i < 200 && now == before; ++i) {
      common::Delay(10);
      now = term_.Screen();
    }
    for (std::string last; last != now; common::Delay(15)) {
      last = now;
      now = term_.Screen();
    }
    return now;
  }

  // Fails for every text that ran past the last column of the screen now.
  void ExpectFits(const std::string& where) {
    for (const std::string& line : LinesOf(term_.JoinedScreen()))
      EXPECT_LE(Columns(line), 80u) << where << ": the terminal wrapped\n" << line;
  }

  // Every entry of the menu on the screen marked in turn, and, for each of `openKeys`, the
  // screen its key opens, left again with `backKeys`.
  void Walk(const std::string& where, const std::string& openKeys, const std::vector<std::string>& backKeys) {
    const std::string keys = MenuKeys(term_.Screen());
    ASSERT_FALSE(keys.empty()) << where << ":\n" << term_.Screen();
    for (char key : keys) {
      SCOPED_TRACE(where + ", entry " + std::string(1, key));
      ExpectFits(where);
      if (openKeys.find(key) != std::string::npos) {
        Press({std::string(1, static_cast<char>(key | 0x20))});
        ExpectFits(where);
        Press(backKeys);
      }
      Press({"Down"});
    }
  }

 private:
  static std::vector<std::string> Command(BbsHost& host, const std::vector<std::string>& args) {
    std::vector<std::string> command = {host.ProgramFile("quarvel")};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  TmuxTerminal term_;
};

// Case 7: in a terminal of 80 x 25 the help and key lines of the installation mode ran past
// the last column and wrapped in the middle of words ("(de|fault", "Q: q|uit",
// "subdirec|tories"), and the EraseRejected text said that rejected uploads are erased.
TEST_F(SysopTools, EveryScreenOfTheInstallationModeFitsEightyColumns) {
  if (common::FindProgram("tmux", "").empty()) GTEST_SKIP() << "tmux is not installed";
  // Long values, as a real installation has them.
  checked_.Configure("SysopName = \"Jonathan Q. Sysop of the Long Name BBS\"\n");
  InstallationScreens screens(Host(), {"/INSTALL"});
  ASSERT_TRUE(screens.Term().Started());
  ASSERT_TRUE(screens.Term().WaitFor("installation: main menu"));
  screens.Walk("main menu", "", {});
  // The setting screens: every entry marked, and the screen that changes it (Enter keeps the
  // value).
  for (const char* screen : {"1", "3", "4", "5", "6", "7"}) {
    SCOPED_TRACE(std::string("screen ") + screen);
    screens.Press({screen});
    screens.Walk(std::string("screen ") + screen, "ABCDEFGHIJKLM", {"Enter"});
    screens.Press({"x"});
  }
  ASSERT_TRUE(screens.Term().WaitFor("installation: main menu"));
  // The archiver table, each slot's screen and its entries, and the detection.
  screens.Press({"2"});
  for (char slot = '0'; slot <= '7'; ++slot) {
    screens.Press({std::string(1, slot)});
    screens.Walk(std::string("archiver slot ") + slot, "EC", {"Enter"});
    screens.Press({"x"});
  }
  screens.Walk("archiver table", "", {});
  screens.Press({"d"});
  ASSERT_TRUE(screens.Term().WaitFor("Take this archiver table"));
  screens.ExpectFits("detection");
  screens.Press({"n"});
  screens.Press({"x"});
  // The text for EraseRejected as it is.
  screens.Press({"6"});
  screens.Press({"Down"});
  EXPECT_TRUE(screens.Term().WaitFor("infected uploads, and those with a file that could not"));
  EXPECT_FALSE(Has(screens.Term().JoinedScreen(), "rejected and infected uploads are erased"));
  screens.Press({"q"});
  EXPECT_EQ(screens.Term().ExitCode(), 0) << screens.Term().Screen();
}

// Case 7, the end: Ctrl-C in the installation mode ended the run with 0, as if it had been
// set up.
TEST_F(SysopTools, CtrlCInTheInstallationModeEndsWith255) {
  if (common::FindProgram("tmux", "").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string before = Host().Read(Host().ProgramFile("quarvel.CFG"));
  for (bool typing : {false, true}) {
    SCOPED_TRACE(typing ? "while a value is typed" : "at the main menu");
    InstallationScreens screens(Host(), {"/INSTALL"});
    ASSERT_TRUE(screens.Term().WaitFor("installation: main menu"));
    if (typing) {
      screens.Press({"1"});
      screens.Press({"a"});
      screens.Term().Text("Someone Else");
    }
    screens.Term().Keys({"C-c"});
    EXPECT_EQ(screens.Term().ExitCode(), 255) << screens.Term().Screen();
    EXPECT_TRUE(Has(screens.Term().Screen(), "Interrupted: left without saving")) << screens.Term().Screen();
    EXPECT_EQ(Host().Read(Host().ProgramFile("quarvel.CFG")), before);
  }
}

// Case 6: without quarvel.CFG the batch run after a call went into the installation mode
// and waited for keys for ever, so the BBS never came back. Entered by the run itself, the
// installation mode gives up after InstallWaitLimit seconds without a key; with nothing to
// read it gives up at once. Both end with 255 and say how to set the installation up.
TEST_F(SysopTools, TheInstallationModeARunEntersByItselfGivesUpWhenNobodyAnswers) {
  Host().WriteConfigBytes("FirstRun = true\nInstallWaitLimit = 2\n");
  const std::string before = Host().Read(Host().ProgramFile("quarvel.CFG"));
  if (!common::FindProgram("tmux", "").empty()) {
    // At a terminal nobody sits at.
    InstallationScreens screens(Host(), {});
    ASSERT_TRUE(screens.Term().Started());
    EXPECT_EQ(screens.Term().ExitCode(30), 255) << screens.Term().Screen();
    const std::string screen = screens.Term().JoinedScreen();
    EXPECT_TRUE(Has(screen, "gave up waiting: no key for 2 seconds")) << screen;
    EXPECT_TRUE(Has(screen, "quarvel-setup")) << screen;
    for (const std::string& line : LinesOf(screen)) EXPECT_LE(Columns(line), 80u) << line;
  }
  // From a batch file: standard input the null device.
  ProgramRun run = Host().Run();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "Nothing was checked")) << run.out;
  EXPECT_EQ(Host().Read(Host().ProgramFile("quarvel.CFG")), before);
  EXPECT_TRUE(Host().Exists(Host().UploadFile("GAME.ZIP"))) << "no upload is touched";
  EXPECT_FALSE(Host().Exists(Host().WorkRoot()));
}

// Case 6, the litter: the installed program started from its folder of programs (no
// quarvel.CFG there) went into the installation mode and left quarvel.LCK in that folder.
// It stops at once, pointing to quarvel-setup, and leaves the folder as it was.
TEST_F(SysopTools, TheProgramInAFolderOfProgramsStopsAtOnceAndLeavesNothingThere) {
  const std::string bin = Host().Root() + "/usr/local/bin";
  const std::string tools = Host().Root() + "/tools";
  for (const std::string& folder : {bin, tools}) {
    fs::create_directories(folder);
    fs::create_symlink(BinDir() + "/quarvel", folder + "/quarvel");
  }
  struct Row {
    std::vector<std::string> argv;
    std::string folder;
    const char* note;
  };
  const Row rows[] = {
      {{bin + "/quarvel"}, bin, "a folder named bin"},
      {{"/usr/bin/env", "PATH=" + tools + ":/usr/bin:/bin", "quarvel"}, tools, "found on PATH"},
      {{bin + "/quarvel", "/INSTALL"}, bin, "even for /INSTALL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const auto before = TreeSnapshot(Host().Root());
    LaunchOptions launch;
    launch.workingDirectory = Host().Root();
    launch.env["GTPATH"] = Host().HostDir();
    launch.timeLimitSeconds = 20;
    ProgramRun run = RunProgram(row.argv, launch);
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(Has(run.err, row.folder + "/ is a folder of programs")) << run.Both();
    EXPECT_TRUE(Has(run.err, "quarvel-setup FOLDER")) << run.Both();
    EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root())));
  }
}

// The archive comment of a ZIP file, read from its bytes: the end-of-central-directory
// record (signature 50 4B 05 06) holds its length at offset 20 and the comment after it.
std::optional<std::string> ZipComment(const std::string& bytes) {
  const std::size_t at = bytes.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > bytes.size()) return std::nullopt;
  const std::size_t length = static_cast<unsigned char>(bytes[at + 20]) | static_cast<unsigned char>(bytes[at + 21]) << 8;
  if (at + 22 + length != bytes.size()) return std::nullopt;
  return bytes.substr(at + 22);
}

// The file in `folder` whose name equals `name` ignoring case ("" when none).
std::string FileIgnoringCase(const std::string& folder, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (AsciiUpper(entry.path().filename().string()) == AsciiUpper(name)) return entry.path().string();
  return "";
}

// Case 4: every repacked archive's comment box was broken: the identification line was 81
// characters in a frame of 77, and the stored comment's lines ended in CR CR LF (zip adds
// its own CR LF to every line it reads) with a bare CR at its end.
TEST_F(SysopTools, TheRepackedArchivesCommentIsTheHeaderAndAWholeBoxInCrLfLines) {
  const std::string header = DosText({"Checked by QUARVEL on the test BBS", "", "  Call again!"});
  Host().WriteFile(Host().ProgramFile("ZIPHEAD.TXT"), header);
  checked_.Upload("TOOL.ARJ", ArjOf(GoodFiles()));
  ProgramRun run = checked_.Check();
  ASSERT_EQ(run.exitCode, 32) << run.Both();
  for (const char* name : {"GAME.ZIP", "TOOL.ZIP"}) {
    SCOPED_TRACE(name);
    const std::string path = FileIgnoringCase(checked_.FilesDir(), name);
    ASSERT_FALSE(path.empty()) << "no " << name << " in the file area";
    const std::optional<std::string> comment = ZipComment(Host().Read(path));
    ASSERT_TRUE(comment.has_value());
    ASSERT_TRUE(comment->starts_with(header)) << *comment;
    EXPECT_TRUE(comment->ends_with("\r\n\r\n")) << "the box, then an empty line, each ended by CR LF";
    // After the header: an empty line, the box of four lines, an empty line.
    const std::vector<std::string> box = DosLines(comment->substr(header.size()));
    ASSERT_EQ(box.size(), 6u) << *comment;
    EXPECT_EQ(box[0], "");
    EXPECT_EQ(box[1], "\xD5" + std::string(75, '\xCD') + "\xB8");
    for (int i : {2, 3}) {
      EXPECT_EQ(box[i].size(), 77u) << box[i];
      EXPECT_TRUE(box[i].starts_with("\xB3 ") && box[i].ends_with(" \xB3")) << "a blank inside each side: " << box[i];
    }
    EXPECT_TRUE(Has(box[2], "This file checked by QUARVEL 1.21 ")) << box[2];
    EXPECT_TRUE(Has(box[3], "passed scan for ")) << box[3];
    EXPECT_EQ(box[4], "\xD4" + std::string(75, '\xCD') + "\xBE");
    EXPECT_EQ(box[5], "");
    EXPECT_EQ(comment->find("\r\r"), std::string::npos);
    EXPECT_EQ(DosText(DosLines(*comment)), *comment) << "every CR is the start of a CR LF";
  }
}

// Case 8: a run's redirected output held arj's progress count with its backspaces
// (^H^H^H 100%). An archiver's messages pass through the console's safe form: a log gets
// the rows as a terminal shows them, and no control character of a name reaches either.
TEST_F(SysopTools, AnArchiversMessagesReachARedirectedLogWithoutControlCharacters) {
  FileList files = GoodFiles();
  files.push_back({"BIG.DAT", Incompressible(400000)});  // long enough for a progress count
  files.push_back({"ODD\x1b[2J.TXT", "a name with an escape sequence\r\n"});
  checked_.Upload("TOOL.ARJ", ArjOf(files));
  ProgramRun run = checked_.Check();
  ASSERT_NE(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "Extracting BIG.DAT")) << run.out;
  for (char control : {'\b', '\r', '\x1b', '\a'})
    EXPECT_EQ(run.out.find(control), std::string::npos) << "control character " << int(control) << " in:\n" << run.out;
}

// Case 3: a misspelt unpacker ("arjj e -y") was blamed on the caller: the console said only
// "moving DSKUTIL.ARJ to .../BADFI", the log "Un-packing error (0200)", and the caller lost
// the upload's credit for the sysop's mistake. Now the upload stays with its entry, the
// console and the sysop's letter name the program, the caller is not billed, the ledger
// keeps it, and the call after the mend checks it.
TEST_F(SysopTools, AnUnpackerThatCannotBeStartedHoldsTheUploadAndNamesTheProgram) {
  checked_.ConfigureUnpacker("ARJ", "arjj e -y", "EraseRejected = true\n");
  checked_.Upload("DSKUTIL.ARJ", ArjOf(GoodFiles()));
  Host().WriteFile(Host().UploadFile("Files.bbs"), DosText({"DSKUTIL.ARJ  Disk utilities", "GAME.ZIP     A game"}));
  const std::string userCtl = Host().Read(Host().HostFile("USER.CTL"));
  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 32) << "GAME.ZIP passed; nothing of DSKUTIL.ARJ is the caller's:\n" << run.Both();
  const std::string reason = "the unpacker arjj cannot be started: it is not found on PATH";
  EXPECT_TRUE(Has(run.out, "left       DSKUTIL.ARJ in the upload directory: " + reason)) << run.out;
  EXPECT_FALSE(Has(run.out, "BADFI")) << run.out;
  EXPECT_FALSE(checked_.Logged("Un-packing error")) << checked_.Log();
  EXPECT_TRUE(Host().Exists(Host().UploadFile("DSKUTIL.ARJ")));
  EXPECT_TRUE(Has(Host().Read(Host().UploadFile("Files.bbs")), "DSKUTIL.ARJ  Disk utilities"));
  EXPECT_EQ(Host().Read(Host().HostFile("USER.CTL")), userCtl) << "the caller is not billed";
  const std::string sysopLetter = Host().Read(Host().ProgramFile("LETTER.sys"));
  EXPECT_TRUE(Has(sysopLetter, "DSKUTIL.ARJ: " + reason)) << sysopLetter;
  const std::string callerLetter = Host().Read(Host().ProgramFile("LETTER.zup"));
  EXPECT_FALSE(Has(callerLetter, "DSKUTIL")) << callerLetter;
  EXPECT_TRUE(Has(Host().Read(Host().HostFile("HELD-UL.zup")), "DSKUTIL.ARJ")) << "the ledger keeps it";

  // Mended: the next call checks it, and the ledger lets it go.
  checked_.UsePresetUnpackers("EraseRejected = true\n");
  run = checked_.Check();
  EXPECT_TRUE(Has(checked_.Log(), "DSKUTIL.ARJ")) << checked_.Log();
  EXPECT_FALSE(Host().Exists(Host().UploadFile("DSKUTIL.ARJ"))) << run.Both();
  EXPECT_FALSE(Has(Host().Read(Host().HostFile("HELD-UL.zup")), "DSKUTIL.ARJ"));
}

// --- quarvel --check ---------------------------------------------------------------------

// A whole installation as a sysop's would be, every part of it in order: the host, the
// Linux archivers, the signature file, the comment header, the phrases, the templates and
// a message control file with the host's lines.
class InstallationCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    MakeGood(checked_);
  }
  // `checked` as a sysop's good installation: the templates of the samples and a message
  // control file with the host's lines besides what CheckedHost gives.
  static void MakeGood(CheckedHost& checked) {
    BbsHost& host = checked.host;
    checked.Configure();
    for (const char* name : {"THANKS", "INTRO", "NODOC", "NOTPD", "BADFI", "ALERT", "IDIOT", "ADDON"}) {
      const std::string sample = host.Read(SourceDir() + "/samples/" + name + ".zup");
      ASSERT_FALSE(sample.empty()) << name;
      host.WriteFile(host.ProgramFile(std::string(name) + ".zup"), DosText(DosLinesOfUnix(sample)));
    }
    host.WriteFile(host.ProgramFile("QUARVEL.T2M"), ControlFile(host.ProgramFile("LETTER.zup"), host.ProgramFile("LETTER.sys")));
  }
  // A message control file with the host's lines, its lines 1 and 9 naming these letters.
  static std::string ControlFile(const std::string& callerLetter, const std::string& sysopLetter) {
    return DosText({callerLetter + "|", "1|", "QUARVEL|", "|", "|", "Y|", "|", "|", sysopLetter + "|", "1|", "|", "|",
                    "|", "Y|", "|", "|"});
  }
  BbsHost& Host() { return checked_.host; }
  static std::vector<std::string> DosLinesOfUnix(const std::string& text) {
    std::vector<std::string> lines = LinesOf(text);
    for (std::string& line : lines)
      if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
  }
  // quarvel --check on the host, and that it left every file of the host as it was.
  ProgramRun Check(LaunchOptions launch = {}) {
    const auto before = TreeSnapshot(Host().Root());
    ProgramRun run = Host().Run({"--check"}, launch);
    EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root()))) << run.Both();
    return run;
  }

  CheckedHost checked_;
};

TEST_F(InstallationCheck, AGoodInstallationIsInOrderLineByLine) {
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "Everything checked is in order.")) << run.out;
  EXPECT_FALSE(Has(run.out, "PROBLEM")) << run.out;
  for (const char* line : {"ok       configuration file: ", "ok       host directory (GTPATH): ",
                           "ok       GT.CNF: the TP= line names ", "ok       upload directory: ",
                           "ok       file area (DestinationDirectory): ", "ok       virus directory (VirusDirectory): ",
                           "ok       program directory: ", "ok       unpacker ZIP (slot 0): ",
                           "ok       unpacker ARJ (slot 1): ", "ok       unpacker 7Z (slot 6): ",
                           "ok       packer (RepackCommand): ", "ok       comment header file: ",
                           "ok       signature file: ", "ok       public-domain phrases: ",
                           "ok       letter templates: ", "ok       message control file: ",
                           "ok       clamd: not used", "ok       caller file: ", "ok       user file (USER.CTL): "})
    EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
  EXPECT_TRUE(Has(run.out, "\"sample signatures\", 4 signatures")) << run.out;
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("quarvel.LCK")));
  EXPECT_FALSE(Host().Exists(Host().ActivityLog()));
}

// One break of a good installation, for every check: the line that must say PROBLEM.
TEST_F(InstallationCheck, EveryWayAnInstallationCanBeBrokenIsNamedWithItsFix) {
  struct Row {
    const char* note;
    std::function<void(CheckedHost&, LaunchOptions&)> breakIt;
    std::string what, says;
  };
  const std::string notExecutable = checked_.host.Root() + "/tools/arj";
  const Row rows[] = {
      {"the configuration file is not TOML", [](CheckedHost& c, LaunchOptions&) { c.host.WriteConfigBytes("FirstRun: no\n"); },
       "configuration file", "not a valid TOML file"},
      {"no configuration file", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.ProgramFile("quarvel.CFG")); },
       "configuration file", "does not exist; make an installation folder with \"quarvel-setup FOLDER\""},
      {"FirstRun still set", [](CheckedHost& c, LaunchOptions&) { c.Configure("FirstRun = true\n"); }, "FirstRun",
       "every run enters the installation mode"},
      {"GTPATH unset", [](CheckedHost&, LaunchOptions& l) { l.env["GTPATH"] = std::nullopt; }, "GTPATH",
       "GTPATH is not set"},
      {"GTPATH names no folder", [](CheckedHost& c, LaunchOptions& l) { l.env["GTPATH"] = c.host.Root() + "/NOHOST/"; },
       "host directory (GTPATH)", "does not exist"},
      {"no GT.CNF", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.HostFile("GT.CNF")); }, "GT.CNF", "GT.CNF"},
      {"GT.CNF without a TP= line", [](CheckedHost& c, LaunchOptions&) { c.host.WriteGtCnf({"SN=TEST BBS"}); }, "GT.CNF",
       "TP="},
      {"TP= names the host directory", [](CheckedHost& c, LaunchOptions&) { c.host.WriteGtCnfFor(c.host.HostDir()); },
       "upload directory", "host directory"},
      {"the upload directory is missing", [](CheckedHost& c, LaunchOptions&) { fs::remove_all(c.host.UploadDir()); },
       "upload directory", "does not exist"},
      {"the upload directory is not writable",
       [](CheckedHost& c, LaunchOptions& l) {
         fs::permissions(c.host.UploadDir(), fs::perms::owner_read | fs::perms::owner_exec);
         l.withoutOverride = true;  // root writes into any folder
       },
       "upload directory", "is not writable by this user"},
      {"no file area", [](CheckedHost& c, LaunchOptions&) { c.Configure("", ""); }, "file area (DestinationDirectory)",
       "not set"},
      {"the file area is missing", [](CheckedHost& c, LaunchOptions&) { fs::remove_all(c.FilesDir()); },
       "file area (DestinationDirectory)", "does not exist"},
      {"the file area is the program directory",
       [](CheckedHost& c, LaunchOptions&) { c.Configure("", c.host.ProgramDir()); }, "file area and virus directory",
       "program directory"},
      {"a problem folder is a file", [](CheckedHost& c, LaunchOptions&) { c.host.WriteFile(c.FilesDir() + "NODOC", "x"); },
       "problem folder NODOC", "is not a folder"},
      {"the virus directory is missing", [](CheckedHost& c, LaunchOptions&) { fs::remove_all(c.VirusDir()); },
       "virus directory (VirusDirectory)", "does not exist"},
      {"a misspelt unpacker", [](CheckedHost& c, LaunchOptions&) { c.ConfigureUnpacker("ARJ", "arjj e -y"); },
       "unpacker ARJ (slot 1)", "arjj is not found on PATH"},
      {"an unpacker that is no program",
       [&](CheckedHost& c, LaunchOptions&) {
         c.host.WriteFile(notExecutable, "not a program");
         c.ConfigureUnpacker("ARJ", notExecutable + " e -y");
       },
       "unpacker ARJ (slot 1)", "cannot be run (not an executable file)"},
      {"a missing packer", [](CheckedHost& c, LaunchOptions&) { c.Configure("RepackCommand = \"zipp -q %n %f\"\n"); },
       "packer (RepackCommand)", "zipp is not found on PATH"},
      {"no comment header file", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.ProgramFile("ZIPHEAD.TXT")); },
       "comment header file", "cannot be read"},
      {"no signature file", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.ProgramFile("quarvel.SIG")); },
       "signature file", "every call with a file to scan stops with 255"},
      {"a damaged signature file",
       [](CheckedHost& c, LaunchOptions&) {
         std::string bytes = c.host.Read(c.host.ProgramFile("quarvel.SIG"));
         bytes[bytes.size() - 5] ^= 1;
         c.host.WriteFile(c.host.ProgramFile("quarvel.SIG"), bytes);
       },
       "signature file", "damaged"},
      {"a damaged update waiting",
       [](CheckedHost& c, LaunchOptions&) { c.host.WriteFile(c.host.ProgramFile("ZUP.UPD"), "not a signature file\r\n"); },
       "signature update (ZUP.UPD)", "no header"},
      {"no phrases", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.ProgramFile("PD-LIST.zup")); },
       "public-domain phrases", "cannot be read"},
      {"an empty phrase", [](CheckedHost& c, LaunchOptions&) { c.host.WritePdList({"PUBLIC DOMAIN", "", "FREEWARE"}); },
       "public-domain phrases", "line 2 is empty"},
      {"a template missing", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.ProgramFile("NODOC.zup")); },
       "letter templates", "NODOC.zup"},
      {"no message control file", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.ProgramFile("QUARVEL.T2M")); },
       "message control file", "does not exist"},
      {"a control file of the run's fields only",
       [](CheckedHost& c, LaunchOptions&) {
         c.host.WriteFile(c.host.ProgramFile("QUARVEL.T2M"),
                          DosText({"", "", "", "JOHN SMITH|", "Thanks|", "", "", "", "", "", "JOHN SMITH|", "SYSOP|",
                                   "QUARVEL 1.21 report|", ""}));
       },
       "message control file", "none of the host's own"},
      {"clamd not there",
       [](CheckedHost& c, LaunchOptions&) { c.Configure("ClamdSocket = \"" + c.host.Root() + "/no-clamd.sock\"\n"); },
       "clamd", "every upload would be held unchecked"},
      {"no caller file", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.HostFile("GTUSER.BBS")); },
       "caller file", "GTUSER.BBS cannot be read: every call ends at once with 0 and checks nothing"},
      {"a caller file that is a folder", [](CheckedHost& c, LaunchOptions&) {
         fs::remove(c.host.HostFile("GTUSER.BBS"));
         fs::create_directories(c.host.HostFile("GTUSER.BBS"));
       },
       "caller file", "cannot be read"},
      {"no user file", [](CheckedHost& c, LaunchOptions&) { fs::remove(c.host.HostFile("USER.CTL")); },
       "user file (USER.CTL)", "USER.CTL cannot be read: gtusernum finds no caller"},
      {"a user file cut off", [](CheckedHost& c, LaunchOptions&) {
         c.host.WriteFile(c.host.HostFile("USER.CTL"), c.host.Read(c.host.HostFile("USER.CTL")).substr(0, 300));
       },
       "user file (USER.CTL)", "is 300 bytes, not a whole number of 176-byte records"},
      {"an empty user file", [](CheckedHost& c, LaunchOptions&) { c.host.WriteFile(c.host.HostFile("USER.CTL"), ""); },
       "user file (USER.CTL)", "is 0 bytes"},
      {"line 1 of the control file names another letter",
       [](CheckedHost& c, LaunchOptions&) {
         c.host.WriteFile(c.host.ProgramFile("QUARVEL.T2M"),
                          ControlFile(c.host.ProgramFile("OLDLETTR.zup"), c.host.ProgramFile("LETTER.sys")));
       },
       "message control file", "/QUARVEL/OLDLETTR.zup, not the caller's letter, which the run writes as "},
      {"line 9 of the control file names a letter of another folder",
       [](CheckedHost& c, LaunchOptions&) {
         c.host.WriteFile(c.host.ProgramFile("QUARVEL.T2M"),
                          ControlFile(c.host.ProgramFile("LETTER.zup"), c.host.HostFile("LETTER.sys")));
       },
       "message control file", "/GT/LETTER.sys, not the sysop's letter, which the run writes as "},
      {"a DOS GTPATH on a drive without its DOSDRIVE_",
       [](CheckedHost&, LaunchOptions& l) {
         l.env["GTPATH"] = "Q:\\GT";
         l.env["DOSDRIVE_Q"] = std::nullopt;
       },
       "host directory (GTPATH)", "Q:\\GT\\ does not exist: drive Q: has no DOSDRIVE_Q; set DOSDRIVE_Q to "},
      {"a virus folder on a drive without its DOSDRIVE_",
       [](CheckedHost& c, LaunchOptions& l) {
         c.Configure("VirusDirectory = \"Q:\\\\VIRUS\\\\\"\n");
         l.env["DOSDRIVE_Q"] = std::nullopt;
       },
       "virus directory (VirusDirectory)", "Q:\\VIRUS\\ does not exist: drive Q: has no DOSDRIVE_Q; set DOSDRIVE_Q to "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // A good installation of its own for each row.
    CheckedHost host;
    MakeGood(host);
    LaunchOptions launch;
    row.breakIt(host, launch);
    const auto before = TreeSnapshot(host.host.Root());
    ProgramRun run = host.host.Run({"--check"}, launch);
    EXPECT_TRUE(SameTree(before, TreeSnapshot(host.host.Root())));
    if (std::filesystem::exists(host.host.UploadDir())) fs::permissions(host.host.UploadDir(), fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 1) << run.Both();
    bool named = false;
    for (const std::string& line : LinesOf(run.out))
      named = named || (line.starts_with("PROBLEM  " + row.what + ": ") && Has(line, row.says) && Has(line, "; "));
    EXPECT_TRUE(named) << "no PROBLEM line for " << row.what << " saying \"" << row.says << "\":\n" << run.out;
    EXPECT_TRUE(Has(run.out, "see the lines marked PROBLEM.")) << run.out;
  }
}

// A check that cannot be made for an earlier problem said nothing: with the host directory
// unusable the GT.CNF, upload directory and user file lines were missing, and a host
// directory the run may not write in hid GT.CNF and the upload directory as well. Every
// line that is left out now says why, and what can still be read is checked.
TEST_F(InstallationCheck, EveryCheckLeftOutSaysWhyAndAHostDirectoryWithoutWriteRightsHidesNothing) {
  struct Row {
    const char* note;
    std::function<void(LaunchOptions&)> breakIt;
    std::vector<std::string> lines;  // each must be a line of the output
  };
  const Row rows[] = {
      {"GTPATH unset", [](LaunchOptions& l) { l.env["GTPATH"] = std::nullopt; },
       {"skipped  GT.CNF: not checked: GTPATH names no host directory",
        "skipped  upload directory: not checked: GTPATH names no host directory",
        "skipped  caller file: not checked: GTPATH names no host directory",
        "skipped  user file (USER.CTL): not checked: GTPATH names no host directory"}},
      {"GTPATH names no folder", [&](LaunchOptions& l) { l.env["GTPATH"] = Host().Root() + "/NOHOST/"; },
       {"skipped  GT.CNF: not checked: the host directory " + Host().Root() + "/NOHOST/ cannot be used",
        "skipped  user file (USER.CTL): not checked: the host directory " + Host().Root() + "/NOHOST/ cannot be used"}},
      {"GT.CNF missing", [&](LaunchOptions&) { fs::rename(Host().HostFile("GT.CNF"), Host().HostFile("GT.OLD")); },
       {"skipped  upload directory: not checked: GT.CNF names none"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    LaunchOptions launch;
    row.breakIt(launch);
    const ProgramRun run = Check(launch);
    EXPECT_EQ(run.exitCode, 1) << run.Both();
    for (const std::string& line : row.lines) EXPECT_TRUE(Has(run.out, "\n" + line + "\n")) << line << "\n" << run.out;
    if (Host().Exists(Host().HostFile("GT.OLD"))) fs::rename(Host().HostFile("GT.OLD"), Host().HostFile("GT.CNF"));
  }

  // The host directory read-only (for root too: a read-only bind mount of it).
  const std::string hostDir = Host().HostDir().substr(0, Host().HostDir().size() - 1);
  bool mounted = false;
  if (geteuid() == 0) {
    mounted = mount(hostDir.c_str(), hostDir.c_str(), nullptr, MS_BIND, nullptr) == 0;
    ASSERT_TRUE(mounted) << "bind mount: " << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, hostDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  } else {
    fs::permissions(hostDir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const ProgramRun run = Check();
  if (mounted) umount2(hostDir.c_str(), MNT_DETACH);
  else fs::permissions(hostDir, fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 1) << run.Both();
  EXPECT_TRUE(Has(run.out, "PROBLEM  host directory (GTPATH): " + Host().HostDir() + " is not writable by this user"))
      << run.out;
  for (const std::string line : {"ok       GT.CNF: the TP= line names ", "PROBLEM  upload directory: ",
                                 "ok       caller file: ", "PROBLEM  user file (USER.CTL): "})
    EXPECT_TRUE(Has(run.out, "\n" + line)) << line << "\n" << run.out;
  EXPECT_TRUE(Has(run.out, "USER.CTL is not writable by this user: rejected uploads are never deducted")) << run.out;
  EXPECT_FALSE(Has(run.out, "skipped")) << run.out;
}

// The letters that lines 1 and 9 of QUARVEL.T2M name, as the host sees them: in DOS form on
// an emulated drive. A drive without its DOSDRIVE_ variable is named with the variable to set.
TEST_F(InstallationCheck, TheControlFilesLetterLinesNameTheLettersTheRunWrites) {
  const std::string root = Host().Root();
  Host().WriteFile(Host().ProgramFile("QUARVEL.T2M"),
                   ControlFile("C:\\QUARVEL\\LETTER.zup", "c:\\quarvel\\letter.SYS"));
  LaunchOptions launch;
  launch.env["DOSDRIVE_C"] = root;
  ProgramRun run = Check(launch);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "ok       message control file: ")) << run.out;

  launch.env["DOSDRIVE_C"] = std::nullopt;
  run = Check(launch);
  EXPECT_EQ(run.exitCode, 1) << run.Both();
  EXPECT_TRUE(Has(run.out, "PROBLEM  message control file: " + Host().ProgramFile("QUARVEL.T2M") +
                               " line 1 names C:\\QUARVEL\\LETTER.zup, on drive C: that no DOSDRIVE_C maps; set "
                               "DOSDRIVE_C to the Linux folder that the emulator shows as drive C:"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "or make it read " + Host().ProgramFile("LETTER.zup") + "|")) << run.out;

  // After a call that sent the sysop's letter alone, the kept two-letter form is checked.
  Host().WriteFile(Host().ProgramFile("QUARVEL.T2K"), Host().Read(Host().ProgramFile("QUARVEL.T2M")));
  Host().WriteFile(Host().ProgramFile("QUARVEL.T2M"),
                   DosText({"c:\\quarvel\\letter.SYS|", "1|", "JOHN SMITH|", "SYSOP|", "QUARVEL 1.21 report|",
                            "Y|", "|", "|"}));
  launch.env["DOSDRIVE_C"] = root;
  run = Check(launch);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "ok       message control file: " + Host().ProgramFile("QUARVEL.T2K") +
                               ", 16 lines (the two-letter form, kept while QUARVEL.T2M sends the sysop's letter alone)"))
      << run.out;
}

// The demo's list held entries of one line each, so the line after an entry (which a call
// carries with it, since the host writes every entry with one) was a neighbour's entry.
TEST_F(InstallationCheck, AListOfOneLineEntriesIsWarnedOf) {
  Host().WriteFile(Host().UploadFile("Files.bbs"),
                   DosText({"GAME.ZIP     A game", "NODOCS.ZIP   No documentation", "TOOL.EXE     A tool",
                            "  by a caller"}));
  Host().WriteFile(Host().UploadFile("Files.cbs"), DosText({"GAME.ZIP     A game", " by John", "", "TOOL.EXE  x"}));
  const ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "\nWARNING  description list Files.bbs: " + Host().UploadFile("Files.bbs") +
                               " holds 2 entries of one line (first line 1): a call carries the line after an entry "
                               "with it, so line 2 would travel with the upload line 1 names; give every entry the "
                               "line after it that the host writes (a line beginning with a blank)\n"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "\nok       description list Files.cbs: " + Host().UploadFile("Files.cbs") + ", 4 lines\n"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "Everything checked is in order, but see the line marked WARNING.")) << run.out;
}

// clamd: one that answers is named; one that takes the connection and never answers is a
// problem once the check's wait is over.
TEST_F(InstallationCheck, ClamdIsAskedWhenClamdSocketNamesOne) {
  if (common::test_support::TestClamd::Program().empty()) GTEST_SKIP() << "clamav-daemon is not installed";
  common::test_support::TestClamd clamd;
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Check", "quarvel check test"));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  checked_.Configure("ClamdSocket = \"" + clamd.Socket() + "\"\n");
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "ok       clamd: " + clamd.Socket() + " answers: ClamAV ")) << run.out;

  common::test_support::SocketPeer silent(common::test_support::SocketPeer::Mode::Silent);
  checked_.Configure("ClamdSocket = \"" + silent.Socket() + "\"\nProgramTimeLimit = 2\n");
  run = Check();
  EXPECT_EQ(run.exitCode, 1) << run.Both();
  EXPECT_TRUE(Has(run.out, "PROBLEM  clamd: ")) << run.out;
}

// --- quarvel --test ----------------------------------------------------------------------

// Case 2: there was no way to check an archive by hand: "/O" on another folder wrote a
// letter to the last caller and deducted from her figures for files she never uploaded.
// --test checks the demo's uploads as a call would and touches nothing; the call that
// follows does what --test said it would.
TEST_F(InstallationCheck, TestChecksTheDemosUploadsAsACallWouldAndTouchesNothing) {
  checked_.Configure("VerboseLog = false\n");
  const std::string readme = "GAME - a small game.\r\nThis program is hereby released to the public domain.\r\n";
  const std::string program = "MZ\x90" + Incompressible(6000, 7);
  checked_.Upload("GAME.ZIP", ZipOf({{"README.TXT", readme}, {"GAME.EXE", program}}));
  checked_.Upload("NODOCS.ZIP", ZipOf({{"GAME.EXE", program}}));
  checked_.Upload("FASTDISK.ZIP", ZipOf({{"FASTDISK.DOC", "Copyright 1991, all rights reserved.\r\n"},
                                        {"FASTDISK.EXE", "MZ\x90" + Incompressible(3000, 8)}}));
  checked_.Upload("EICAR.ZIP", ZipOf({{"README.TXT", readme}, {"EICAR.COM", EicarBytes()}}));
  checked_.Upload("BROKEN.ZIP", ZipOf(GoodFiles()).substr(0, 1500));
  checked_.Upload("SUNSET.GIF", "GIF89a" + Incompressible(2000, 9));
  checked_.Upload("NOTES.TXT", "Notes on the game.\r\n");
  checked_.Upload("TOOL.EXE", "MZ\x90" + Incompressible(2000, 10));
  Host().WriteFile(Host().UploadFile("Files.bbs"), DosText({"GAME.ZIP     A small public-domain game",
                                                           "NODOCS.ZIP   A program without documentation"}));
  Host().WriteUserCtl({{.name = "DEMO SYSOP"}, {.name = "JOHN SMITH", .uploadKb = 100, .uploadCount = 3}});
  Host().WriteGtUserRec(1);
  const std::vector<std::string> uploads = {"GAME.ZIP",   "NODOCS.ZIP", "FASTDISK.ZIP", "EICAR.ZIP",
                                            "BROKEN.ZIP", "SUNSET.GIF", "NOTES.TXT",    "TOOL.EXE"};
  std::vector<std::string> args = {"--test"};
  for (const std::string& name : uploads) args.push_back(Host().UploadFile(name));

  // The private folder of the check among the host's own: it must be gone afterwards.
  fs::create_directories(Host().Root() + "/tmp");
  LaunchOptions launch;
  launch.env["TMPDIR"] = Host().Root() + "/tmp";
  const auto before = TreeSnapshot(Host().Root());
  const ProgramRun test = Host().Run(args, launch);
  EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root())));
  EXPECT_TRUE(Has(test.out, "nothing was moved, erased, billed, lettered or logged")) << test.Both();
  // The findings, as the call logs them, with the installation's folders.
  for (const std::string& finding :
       {std::string("THANKS for GAME.ZIP"), std::string("EICAR.COM has "), std::string("Un-packing error"),
        std::string("NO DOCS    NODOCS.ZIP"), "moved      NODOCS.ZIP to " + checked_.FilesDir() + "NODOC\n",
        "moved      EICAR.ZIP to " + checked_.VirusDir().substr(0, checked_.VirusDir().size() - 1) + "\n",
        std::string("NOT WANTED SUNSET.GIF")})
    EXPECT_TRUE(Has(test.out, finding)) << finding << "\n" << test.out;
  EXPECT_FALSE(Has(test.out, "quarvel-hand-check-")) << "no private folder is named:\n" << test.out;
  struct Fate {
    std::string upload, verdict;
  };
  const Fate fates[] = {
      {"GAME.ZIP", "moves it into the file area " + checked_.FilesDir() + " as GAME.ZIP"},
      {"NODOCS.ZIP", "moves it into " + checked_.FilesDir() + "NODOC/"},
      {"FASTDISK.ZIP", "moves it into " + checked_.FilesDir() + "NOTPD/"},
      {"EICAR.ZIP", "moves it into the virus directory " + checked_.VirusDir()},
      {"BROKEN.ZIP", "moves it into " + checked_.FilesDir() + "BADFI/"},
      {"SUNSET.GIF", "moves it into " + checked_.FilesDir() + "IDIOT/"},
      {"NOTES.TXT", "moves it into the file area " + checked_.FilesDir() + " as NOTES.TXT"},
      {"TOOL.EXE", "moves it into the file area " + checked_.FilesDir() + " as TOOL.EXE"},
  };
  for (const Fate& fate : fates)
    EXPECT_TRUE(Has(test.out, Host().UploadFile(fate.upload) + ": a call " + fate.verdict + "\n"))
        << fate.upload << ": " << fate.verdict << "\n" << test.out;

  // The call itself: the exit code --test gave, and every upload where --test said.
  const ProgramRun call = checked_.Check();
  EXPECT_EQ(call.exitCode, test.exitCode) << call.Both();
  EXPECT_EQ(test.exitCode, 1 | 2 | 4 | 8 | 16) << test.Both();
  const std::vector<std::pair<std::string, std::string>> where = {
      {"GAME.ZIP", checked_.FilesDir()},         {"NODOCS.ZIP", checked_.FilesDir() + "NODOC/"},
      {"FASTDISK.ZIP", checked_.FilesDir() + "NOTPD/"}, {"EICAR.ZIP", checked_.VirusDir()},
      {"BROKEN.ZIP", checked_.FilesDir() + "BADFI/"},   {"SUNSET.GIF", checked_.FilesDir() + "IDIOT/"},
      {"NOTES.TXT", checked_.FilesDir()},        {"TOOL.EXE", checked_.FilesDir()}};
  for (const auto& [upload, folder] : where) EXPECT_FALSE(FileIgnoringCase(folder, upload).empty()) << upload;
}

// What --test refuses before it checks anything, and the stop of a call it shares.
TEST_F(InstallationCheck, TestRefusesWhatItCannotCheckAndStopsWhereACallStops) {
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  const auto before = TreeSnapshot(Host().Root());
  struct Row {
    std::vector<std::string> args;
    std::string says;
  };
  const Row rows[] = {
      {{"--test"}, "name the files to check"},
      {{"--test", Host().Root() + "/NONE.ZIP"}, "NONE.ZIP is not a file"},
      {{"--test", Host().UploadDir()}, "is not a file"},
      {{"--test", Host().UploadFile("GAME.ZIP"), Host().UploadFile("GAME.ZIP")}, "have one name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    ProgramRun run = Host().Run(row.args);
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, row.says)) << run.Both();
  }
  // Without a signature file a call stops at its first scan: so does the check, saying so.
  fs::rename(Host().ProgramFile("quarvel.SIG"), Host().ProgramFile("SIG.AWAY"));
  const auto without = TreeSnapshot(Host().Root());
  ProgramRun run = Host().Run({"--test", Host().UploadFile("GAME.ZIP")});
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, Host().ProgramFile("quarvel.SIG") + " virus signature file missing")) << run.Both();
  EXPECT_TRUE(SameTree(without, TreeSnapshot(Host().Root())));
  fs::rename(Host().ProgramFile("SIG.AWAY"), Host().ProgramFile("quarvel.SIG"));
  EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root())));
}

}  // namespace
}  // namespace e2e
