// The system as a sysop installs it: `cmake --install` into a temporary prefix, the manual
// pages read with man, and installation folders made by the installed quarvel-setup, on
// which real calls are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "common/text/text.h"
#include "tests/e2e/bbs_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;
using Lines = std::vector<std::string>;

// Installs the build tree once into a temporary prefix, runs the installed programs as child
// processes, and judges them by exit code, output and the files they leave. SetUpTestSuite stores
// either a reason to skip or the result of the install in static members, and SetUp turns these
// into a skip or a failure before each test body. The tests share that installed tree and make
// folders of their own for what they change, so their order does not matter. The fullest of them
// goes on from a new installation folder to a whole call, and follows three uploads to their
// places, the log and the letters.
bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

const Lines kPrograms = {"quarvel", "gtusernum", "quarvelsig", "quarvel-setup", "quarvel-bridge"};
// The manual test cuts the last two characters to get the name to look up, so each entry must end
// in a one-digit section such as ".1".
const Lines kManPages = {"quarvel.1", "gtusernum.1", "quarvelsig.1", "quarvel-setup.1", "quarvel-bridge.1"};
// Each name must exist in the source's samples folder, in the installed share/quarvel and in a
// folder made by quarvel-setup; the refusal test also copies the whole list to build its faulty
// sources.
const Lines kSamples = {"THANKS.zup", "INTRO.zup",   "NODOC.zup",   "NOTPD.zup",     "BADFI.zup", "ALERT.zup",
                        "IDIOT.zup",  "ADDON.zup",   "PD-LIST.zup", "ZIPHEAD.TXT", "signatures.txt"};


// True when every line of `bytes` ends with CR LF.
bool HasDosLineEnds(const std::string& bytes) {
  // Empty input is false, and it is tested first because back() needs at least one character.
  if (bytes.empty() || bytes.back() != '\n') return false;
  // Only LF is looked for, so a CR on its own passes. In "A\r\nB\n" the LF at index 4 follows 'B',
  // which gives false. The test for i == 0 keeps bytes[i - 1] inside the string.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  return true;
}



// The build tree installed once, with `cmake --install`, into a temporary prefix for all
// tests of this file.
class InstalledSystem : public ::testing::Test {
 protected:
  // An early return leaves installed_ unset. That is harmless only because SetUp looks at BinDir()
  // and skip_ before it looks at installed_.
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<ScopedTempDir>();
    const std::string bin = BinDir();
    if (bin.empty()) return;  // SetUp fails then
    for (const std::string& program : kPrograms) {
      if (access((bin + "/" + program).c_str(), X_OK) != 0) {
        skip_ = program + " is not built in " + bin;
        return;
      }
    }
    const std::string cmake = common::FindProgram("cmake", "/");
    if (cmake.empty()) {
      skip_ = "cmake is not on PATH";
      return;
    }
    // cmake wants the root of the build tree, the parent of the program folder: "/b/bin" gives
    // "/b". A trailing slash would break this, since the parent of "/b/bin/" is "/b/bin". The exit
    // code is kept for SetUp to report.
    installed_ = RunProgram({cmake, "--install", fs::path(bin).parent_path().string(), "--prefix", prefix_->path()});
  }
  // Ends the temporary folder with the suite, not at static destruction after main.
  static void TearDownTestSuite() { prefix_.reset(); }

  // The order matters: a missing QUARVEL_BIN_DIR is a failure and sets no skip_, while an unbuilt
  // program or absent cmake is a skip. After a fatal failure or a skip here, GoogleTest does not
  // run the test body.
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(installed_.exitCode, 0) << installed_.Both();
  }

  static std::string Prefix() { return prefix_->path(); }
  // Takes a path relative to the prefix, without a leading slash. Valid only while prefix_ is set,
  // between SetUpTestSuite and TearDownTestSuite.
  static std::string Installed(std::string_view path) { return Prefix() + "/" + std::string(path); }

  // quarvel-setup as installed, with `args`.
  static ProgramRun Setup(const Lines& args) {
    // The program's path goes first and args follow as separate elements. A test that needs its
    // own environment calls RunProgram itself, since no launch options pass through here.
    Lines argv = {Installed("bin/quarvel-setup")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }

  // GoogleTest makes a new fixture object for each test, so what the single install leaves behind
  // has to be static.
  static inline std::unique_ptr<ScopedTempDir> prefix_;
  static inline ProgramRun installed_;
  static inline std::string skip_;
};

TEST_F(InstalledSystem, ProgramsManualPagesAndSamplesGoToTheUsualPlaces) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    EXPECT_EQ(access(Installed("bin/" + program).c_str(), X_OK), 0);
  }
  for (const std::string& sample : kSamples) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(ReadFileBytes(Installed("share/quarvel/" + sample)), ReadFileBytes(SourceDir() + "/samples/" + sample));
  }
  for (const std::string& page : kManPages) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(fs::is_regular_file(Installed("share/man/man1/" + page)));
  }
  // DOS allows eight characters before the dot, so the nine of "gtusernum" are cut to GTUSERNU.
  for (std::string dos : {"QUARVEL.COM", "GTUSERNU.COM"}) {
    SCOPED_TRACE(dos);
    const std::string bytes = ReadFileBytes(Installed("share/quarvel/dos/" + dos));
    // Equality alone would also hold for two empty files, hence the lower bound on the size.
    EXPECT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes, ReadFileBytes(BinDir() + "/../share/quarvel/dos/" + dos));
  }
}

TEST_F(InstalledSystem, ManShowsEveryPageWithoutWarnings) {
  const std::string man = common::FindProgram("man", "/");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  LaunchOptions launch;
  // A fixed width keeps the layout independent of the terminal, and cat as the pager keeps man
  // from waiting for a key.
  launch.env = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"MANPATH", std::nullopt}};
  for (const std::string& page : kManPages) {
    SCOPED_TRACE(page);
    // Drops ".1": the nine characters of "quarvel.1" become the seven of "quarvel".
    const std::string name = page.substr(0, page.size() - 2);
    // As a sysop looks it up after the install: by name, in the installed manual.
    ProgramRun shown = RunProgram({man, "--warnings", "-M", Installed("share/man"), name}, launch);
    EXPECT_EQ(shown.exitCode, 0) << shown.Both();
    EXPECT_EQ(shown.err, "") << "groff warnings";
    for (std::string_view section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES"})
      EXPECT_TRUE(Has(shown.out, "\n" + std::string(section) + "\n")) << section << "\n" << shown.out;
    // The NAME line: the program, blanks (the line may be justified), a dash.
    const std::size_t named = shown.out.find("NAME\n");
    // Must stop the test here: the arithmetic on the next line would wrap round if it started from
    // npos.
    ASSERT_NE(named, std::string::npos) << shown.out;
    // The 5 is the length of "NAME\n". With NAME at 20 and the next line end at 70, the line
    // starts at 25 and is 45 characters long.
    const std::string line = shown.out.substr(named + 5, shown.out.find('\n', named + 5) - named - 5);
    const std::size_t at = line.find(name);
    ASSERT_NE(at, std::string::npos) << line;
    // With the name at column 7, "quarvel" ends before column 14; the search starts there, skips
    // the blanks and must stop on the dash.
    EXPECT_EQ(line[line.find_first_not_of(' ', at + name.size())], '-') << line;
    // Reading the page by its file path must give the same text, which shows that the lookup by
    // name found the installed page and not another one on the system.
    ProgramRun local = RunProgram({man, "-l", Installed("share/man/man1/" + page)}, launch);
    EXPECT_EQ(local.out, shown.out);
  }
}

// How the host names its paths: natively, or as a BBS in a DOS emulator whose drive C is
// the test's folder.
struct HostStyle {
  std::string name;
  // Changes only how paths are spelled in the settings and the environment; the files lie in the
  // same places on disk either way.
  bool dos;
};

TEST_F(InstalledSystem, SetupMakesAnInstallationOnWhichACallIsChecked) {
  for (const HostStyle& style : {HostStyle{"native", false}, HostStyle{"DOS emulator", true}}) {
    SCOPED_TRACE(style.name);
    BbsHost host;
    const std::string root = host.Root();
    const std::string files = root + "/FILES/";
    // The two Text values are what the settings and the log hold, while `files` is the native path
    // that the checks open.
    const std::string uploadText = style.dos ? "C:\\GT\\UPLOAD\\" : host.UploadDir();
    const std::string filesText = style.dos ? "C:\\FILES\\" : files;
    LaunchOptions env;
    env.env = {{"GTPATH", style.dos ? "C:\\GT" : host.HostDir()}, {"DOSDRIVE_C", root}};

    host.WriteGtCnf({"SN=TEST BBS", "TP=" + uploadText});
    host.WriteCaller("JOHN SMITH");
    // The caller is the second of two records, for which the gtusernum lookup below expects exit
    // code 1.
    host.WriteUserCtl({{.name = "SYSOP"}, {.name = "JOHN SMITH", .uploadKb = 100, .uploadCount = 3}});
    fs::create_directories(files);

    ProgramRun setup = Setup({host.ProgramDir()});
    ASSERT_EQ(setup.exitCode, 0) << setup.Both();
    EXPECT_TRUE(Has(setup.out, "Made the installation folder " + root + "/QUARVEL")) << setup.out;
    EXPECT_TRUE(Has(setup.out, " /INSTALL")) << setup.out;
    // The folder holds links to the installed programs, not copies. read_symlink throws if the
    // path is not a link, which fails the test as well.
    for (std::string program : {"quarvel", "gtusernum", "quarvelsig"})
      EXPECT_EQ(fs::read_symlink(host.ProgramFile(program)).string(), Installed("bin/" + program));
    for (const std::string& sample : kSamples) {
      SCOPED_TRACE(sample);
      EXPECT_TRUE(HasDosLineEnds(host.Read(host.ProgramFile(sample))));
    }
    ProgramRun verified = RunProgram({host.ProgramFile("quarvelsig"), "verify", host.ProgramFile("quarvel.SIG")});
    EXPECT_EQ(verified.exitCode, 0) << verified.Both();

    // What the installation mode would refine: the sysop's name and the file area.
    std::string config = host.Read(host.ProgramFile("quarvel.CFG"));
    // Each setting must be found before it is replaced, because replace() throws on npos. The DOS
    // path is escaped twice: the file gets C:\\FILES\\, which TOML reads as C:\FILES\.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"SysopName = \"\"", "SysopName = \"Jane Sysop\""},
                                   {"DestinationDirectory = \"\"",
                                    "DestinationDirectory = \"" + (style.dos ? "C:\\\\FILES\\\\" : files) + "\""}}) {
      ASSERT_TRUE(Has(config, from)) << config;
      config.replace(config.find(from), from.size(), to);
    }
    host.WriteConfigBytes(config);

    // Shared by GOOD.ZIP and EICAR.ZIP, so that the virus is the only reason to reject the second.
    // DEMO.ZIP has a README too, but no words that make it free.
    const std::string readme = DosText({"A GAME", "This program is released to the PUBLIC DOMAIN."});
    host.AddUpload("GOOD.ZIP", ZipArchive({{"README.TXT", readme}, {"GAME.EXE", "MZ a small game"}}));
    host.AddUpload("DEMO.ZIP", ZipArchive({{"README.TXT", DosText({"A commercial demo. Buy the full version."})},
                                    {"DEMO.EXE", "MZ a demo"}}));
    host.AddUpload("EICAR.ZIP", ZipArchive({{"README.TXT", readme}, {"EICAR.COM", EicarBytes()}}));
    host.WriteFile(host.UploadFile("Files.bbs"), DosText({"GOOD.ZIP   A good game", "DEMO.ZIP   A demo",
                                                          "EICAR.ZIP  A test file"}));

    ProgramRun lookup = host.Run({}, env, "gtusernum");
    EXPECT_EQ(lookup.exitCode, 1) << lookup.Both();  // JOHN SMITH is the last record
    ProgramRun call = host.Run({}, env);
    // One bit for each kind of problem: 2 for DEMO.ZIP, which is not free, and 8 for the infected
    // EICAR.ZIP, 10 together. GOOD.ZIP adds none.
    ASSERT_EQ(call.exitCode, 2 | 8) << call.Both();

    EXPECT_TRUE(fs::exists(files + "GOOD.ZIP"));
    ProgramRun comment = RunProgram({"unzip", "-z", files + "GOOD.ZIP"});
    EXPECT_TRUE(Has(comment.out, "This file came from a GT POWER bulletin board system.")) << comment.out;
    EXPECT_TRUE(Has(comment.out, "This file checked by QUARVEL 1.21")) << comment.out;
    // The description must travel with the archive from the upload directory's list to that of the
    // file area.
    EXPECT_TRUE(Has(host.Read(files + "Files.bbs"), "GOOD.ZIP   A good game"));
    EXPECT_TRUE(fs::exists(files + "NOTPD/DEMO.ZIP"));
    EXPECT_FALSE(fs::exists(host.UploadFile("EICAR.ZIP"))) << "rejected infected uploads are erased by default";

    const std::string log = host.Read(host.ActivityLog());
    // Each path keeps the style its setting is written in.
    EXPECT_TRUE(Has(log, "moved      " + common::AsciiUpperCase(uploadText) + "DEMO.ZIP to " + filesText + "NOTPD")) << log;
    EXPECT_TRUE(Has(log, "VIRUS     (EICAR.ZIP) EICAR.COM has EICAR-Test-File Virus")) << log;

    const std::string letter = host.Read(host.ProgramFile("LETTER.zup"));
    for (std::string_view part : {"Hello JOHN,", "Thank you for calling, and for your upload.",
                                  "NOT MARKED AS FREE TO PASS ON", "*** VIRUS ALERT ***",
                                  "Thanks for your understanding, and happy calling!", "Here is your file log JOHN:"})
      EXPECT_TRUE(Has(letter, part)) << part << "\n" << letter;
    // All three archives hold a README.TXT, so the letter must not speak of missing documentation.
    EXPECT_FALSE(Has(letter, "NO DOCUMENTATION")) << letter;
    // The sysop's letter greets by the first word of the SysopName put into the configuration
    // above.
    EXPECT_TRUE(Has(host.Read(host.ProgramFile("LETTER.sys")), "Hi Jane,"));
    EXPECT_TRUE(fs::exists(host.ProgramFile("QUARVEL.T2M")));
  }
}

TEST_F(InstalledSystem, SetupNamesTheArchiversItCannotFindWithTheirPackages) {
  ScopedTempDir temp;
  LaunchOptions launch;
  // The folder is still empty here, and the QUARVEL folder made in it later is a subfolder, which
  // a PATH search does not enter. Setup itself starts by its full path.
  launch.env = {{"PATH", temp.path()}};  // a PATH without any archiver
  ProgramRun run = RunProgram({Installed("bin/quarvel-setup"), temp / "QUARVEL"}, launch);
  // Missing archivers are reported but do not make the set-up fail.
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  for (std::string_view line : {"Not found on PATH: unzip (Debian package unzip)", "Not found on PATH: arj (Debian package arj)",
                                "Not found on PATH: 7zz (Debian package 7zip)", "Not found on PATH: zip (Debian package zip)"})
    EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
  // The table keeps the presets all the same: an archiver installed later is found then.
  EXPECT_TRUE(Has(ReadFileBytes(temp / "QUARVEL/quarvel.CFG"), "\"arj e -y -jo1\"")) << ReadFileBytes(temp / "QUARVEL/quarvel.CFG");
}

// The second scanner: a clamd named by --clamd, even one that does not answer now (the
// sysop's choice), or none with --no-clamd.
TEST_F(InstalledSystem, SetupTakesTheClamdSocketItIsGivenAndSaysWhetherItAnswers) {
  common::test_support::TestClamd clamd;
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", EicarBytes()));
  std::string why;
  // The first row needs a daemon that answers, so nothing after this makes sense without one.
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  ScopedTempDir temp;
  struct Row {
    const char* note;
    Lines options;
    std::string config;
    std::string told;
  };
  // Nothing ever creates none.sock, so no clamd can answer there. All three rows still expect exit
  // code 0: a silent socket is told to the sysop, not refused.
  const Row rows[] = {
      {"answers", {"--clamd", clamd.Socket()}, "ClamdSocket = \"" + clamd.Socket() + "\"",
       "clamd answers at " + clamd.Socket() + " (ClamAV "},
      {"does not answer", {"--clamd", temp / "none.sock"}, "ClamdSocket = \"" + temp / "none.sock" + "\"",
       "until a clamd answers there, every upload stays in the upload directory"},
      {"none wanted", {"--no-clamd"}, "ClamdSocket = \"\"", "No clamd (--no-clamd)"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // A new folder for each row, QUARVEL0 to QUARVEL2, because setup refuses a folder that is not
    // empty.
    const std::string folder = temp / ("QUARVEL" + std::to_string(n++));
    Lines args = row.options;
    args.push_back(folder);
    ProgramRun run = Setup(args);
    ASSERT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(Has(run.out, row.told)) << run.out;
    EXPECT_TRUE(Has(ReadFileBytes(folder + "/quarvel.CFG"), row.config)) << ReadFileBytes(folder + "/quarvel.CFG");
  }
  // Naming a socket and refusing clamd contradict each other, which counts as a command line
  // error, exit code 2.
  EXPECT_EQ(Setup({"--clamd", clamd.Socket(), "--no-clamd", temp / "BOTH"}).exitCode, 2);
}

TEST_F(InstalledSystem, SetupRefusesWhatItCannotMakeWholeAndLeavesNothingBehind) {
  ScopedTempDir temp;
  WriteFileBytes(temp / "used/KEEP.TXT", "the sysop's file");
  fs::create_directories(temp / "broken");
  for (const std::string& sample : kSamples)
    fs::copy_file(Installed("share/quarvel/" + sample), temp / ("broken/" + sample));
  // Must be filled from "broken" before that folder gets its DOS programs and its bad signatures,
  // so that the missing DOS programs are the only fault here.
  fs::create_directories(temp / "nodos");
  for (const std::string& sample : kSamples)
    fs::copy_file(temp / ("broken/" + sample), temp / ("nodos/" + sample));
  fs::copy(Installed("share/quarvel/dos"), temp / "broken/dos");
  // ZZ is not a hexadecimal number. The rest of this source is complete, so the refusal can only
  // come from the signatures.
  WriteFileBytes(temp / "broken/signatures.txt", "Bad:V:4D ZZ\n");
  fs::create_directories(temp / "short");
  // One sample alone, so that the set-up stops at a missing one and names THANKS.zup.
  fs::copy_file(Installed("share/quarvel/PD-LIST.zup"), temp / "short/PD-LIST.zup");

  struct Case {
    std::string note;
    Lines args;
    // 1 when the folder or the samples will not do, 2 when the command line itself is wrong.
    int exitCode;
    std::string message;
  };
  // The targets under "new" have parents that do not exist yet, "new/a" even two levels of them,
  // so a refusal must also remove the parents it made.
  const std::vector<Case> cases = {
      {"a folder that holds a file", {temp / "used"}, 1, "not empty"},
      {"a path with a blank", {temp / "my bbs"}, 1, "blank"},
      {"a source quarvelsig refuses", {"--samples", temp / "broken", temp / "new/a/QUARVEL"}, 1, "quarvelsig"},
      {"a sample file missing", {"--samples", temp / "short", temp / "new/QUARVEL"}, 1, "THANKS.zup"},
      {"the DOS programs missing", {"--samples", temp / "nodos", temp / "new/QUARVEL"}, 1, "QUARVEL.COM"},
      {"no folder", {}, 2, "no folder"},
      {"two folders", {temp / "x", temp / "y"}, 2, "one folder"},
      {"an unknown option", {"--force", temp / "x"}, 2, "unknown option --force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ProgramRun run = Setup(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.Both();
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
  }
  EXPECT_EQ(ReadFileBytes(temp / "used/KEEP.TXT"), "the sysop's file");
  Lines left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename().string());
  // directory_iterator gives its entries in no set order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  // Only the four folders made above may remain: no "new", "x", "y" or "my bbs".
  EXPECT_EQ(left, (Lines{"broken", "nodos", "short", "used"})) << "folders made by a refused set-up are removed again";
  // A default-made iterator is the end, so this counts the entries: KEEP.TXT and nothing beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp / "used"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace e2e
