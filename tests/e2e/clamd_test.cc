// The second scanner in whole runs: a real clamd (Debian's clamav-daemon) in the
// foreground on a private socket, its database the run's own signature table exported by
// "quarvelsig export-ndb", beside the real archivers. The table never scans documentation;
// clamd scans every file. A clamd that cannot answer holds the upload for a later call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support/test_clamd.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The name clamd gives the table's EICAR signature from a database not its maker's.
const std::string kClamdEicar = "EICAR-Test-File.UNOFFICIAL";

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class ClamdRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(common::test_support::TestClamd::Program().empty()) << "clamav-daemon is not installed (scripts/setup-deps)";
    const std::string ndb = checked_.host.Root() + "/table.ndb";
    const ProgramRun exported =
        RunProgram({BinDir() + "/quarvelsig", "export-ndb", checked_.host.ProgramFile("quarvel.SIG"), ndb});
    ASSERT_EQ(exported.exitCode, 0) << exported.Both();
    clamd_.AddDatabase("table.ndb", checked_.host.Read(ndb));
    StartClamd();
    UseClamd(clamd_.Socket());
  }
  void StartClamd() {
    std::string why;
    ASSERT_TRUE(clamd_.Start("", &why)) << why;
  }
  void UseClamd(const std::string& socket, std::string_view extraToml = "") {
    checked_.Configure("ClamdSocket = \"" + socket + "\"\n" + std::string(extraToml));
  }
  void RunGtUserNum() {
    LaunchOptions launch;
    launch.env["GTPATH"] = checked_.host.HostDir();
    const ProgramRun lookup = RunProgram({BinDir() + "/gtusernum"}, launch);
    ASSERT_GE(lookup.exitCode, 0) << lookup.Both();
  }
  std::string Ledger() const { return checked_.host.Read(checked_.host.HostFile("HELD-UL.zup")); }
  std::string UserCtl() const { return checked_.host.Read(checked_.host.HostFile("USER.CTL")); }

  CheckedHost checked_;
  common::test_support::TestClamd clamd_;
};

// The EICAR test file as a documentation file (a BASIC source, a file without extension)
// in each archive type: the table does not scan documentation, clamd finds it.
TEST_F(ClamdRun, TheTestFileAsDocumentationInAZipArjOr7zIsFoundByClamdOnly) {
  const FileList files = {{"README.TXT", "This game is PUBLIC DOMAIN.\r\n"},
                          {"SETUP.BAS", EicarBytes()},
                          {"RUNME", EicarBytes()}};
  checked_.Upload("GAME.ZIP", ZipOf(files));
  checked_.Upload("TOOL.ARJ", ArjOf(files));
  checked_.Upload("DEMO.7Z", SevenZipOf(files));
  const ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 1 << 3) << run.Both();
  for (const std::string upload : {"GAME.ZIP", "TOOL.ARJ", "DEMO.7Z"}) {
    SCOPED_TRACE(upload);
    for (const std::string file : {"SETUP.BAS", "RUNME"}) {
      EXPECT_TRUE(checked_.Logged("VIRUS     (" + upload + ") " + file + " has " + kClamdEicar)) << checked_.Log();
      EXPECT_FALSE(checked_.Logged("VIRUS     (" + upload + ") " + file + " has EICAR-Test-File Virus"));
    }
    EXPECT_TRUE(checked_.host.Exists(checked_.VirusDir() + upload));
  }
  EXPECT_TRUE(Has(run.out, "infected by " + kClamdEicar)) << run.out;
  EXPECT_TRUE(checked_.Names(checked_.host.UploadDir()).empty());
}

// A plain upload is scanned by both: the table's line, then clamd's.
// With NestedArchiveDepth set, clamd is asked about the files of an archive inside the
// upload too, and its hit names the path inside, as the table's does (the table scans an
// inner archive's documentation as well: it is none of the upload's).
TEST_F(ClamdRun, TheFilesOfAnInnerArchiveAreAskedAboutByTheirPathInside) {
  UseClamd(clamd_.Socket(), "NestedArchiveDepth = 3\n");
  const std::string hidden = EicarBytes() + std::string(3000, ' ');  // compressed by zip
  checked_.Upload("GAME.ZIP", ZipOf({{"README.TXT", "This game is PUBLIC DOMAIN.\r\n"},
                                     {"INNER.ZIP", ZipOf({{"SETUP.BAS", hidden}})}}));
  const ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 1 << 3) << run.Both();
  EXPECT_TRUE(checked_.Logged("VIRUS     (GAME.ZIP) INNER.ZIP\\SETUP.BAS has " + kClamdEicar)) << checked_.Log();
  EXPECT_TRUE(checked_.Logged("VIRUS     (GAME.ZIP) INNER.ZIP\\SETUP.BAS has EICAR-Test-File Virus")) << checked_.Log();
  EXPECT_TRUE(checked_.host.Exists(checked_.VirusDir() + "GAME.ZIP"));
}

TEST_F(ClamdRun, APlainUploadIsScannedByTheTableAndByClamd) {
  checked_.Upload("EICAR.COM", EicarBytes());
  const ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 1 << 3) << run.Both();
  const std::string log = checked_.Log();
  const std::size_t table = log.find("VIRUS     (EICAR.COM) EICAR.COM has EICAR-Test-File Virus");
  const std::size_t clamd = log.find("VIRUS     (EICAR.COM) EICAR.COM has " + kClamdEicar);
  ASSERT_NE(table, std::string::npos) << log;
  ASSERT_NE(clamd, std::string::npos) << log;
  EXPECT_LT(table, clamd);
  EXPECT_TRUE(checked_.host.Exists(checked_.VirusDir() + "EICAR.COM"));
}

TEST_F(ClamdRun, ACleanUploadPassesAndTheLogNamesTheClamdThatAnswered) {
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  checked_.Upload("NOTES.TXT", "Some notes.\r\n");
  const ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_TRUE(checked_.Logged("THANKS for GAME.ZIP")) << checked_.Log();
  EXPECT_TRUE(checked_.Logged("THANKS for NOTES.TXT")) << checked_.Log();
  EXPECT_TRUE(checked_.host.Exists(checked_.FilesDir() + "GAME.ZIP"));
  EXPECT_TRUE(checked_.host.Exists(checked_.FilesDir() + "NOTES.TXT"));
  EXPECT_TRUE(checked_.Logged("clamd      ClamAV ")) << checked_.Log();
  EXPECT_TRUE(checked_.Logged(" at " + clamd_.Socket())) << checked_.Log();
  EXPECT_FALSE(checked_.host.Exists(checked_.host.HostFile("HELD-UL.zup")));
}

// clamd stopped while the second upload is unpacked (its unpacker stops it first): the
// first upload was checked and passed; the second and third stay where they are with their
// entries, unbilled and out of the caller's letter, in the ledger. The next call, by
// another caller, checks them with clamd back: the infected one goes to the virus folder,
// billed to no one.
TEST_F(ClamdRun, AClamdStoppedInTheMiddleOfARunHoldsTheRestForTheNextCall) {
  const std::string pidFile = checked_.host.Root() + "/clamd.pid";
  checked_.host.WriteFile(pidFile, std::to_string(clamd_.Pid()) + "\n");
  // The name "B+STOP.ARJ" needs a plain copy to be unpacked, so it is unpacked in its own
  // turn, after the first upload is checked (not early, beside it).
  checked_.ConfigureUnpacker("ARJ",
                             std::string(QUARVEL_STUBBORN_UNPACKER) + " stop " + pidFile + " " + clamd_.Socket() +
                                 " arj e -y",
                             "ClamdSocket = \"" + clamd_.Socket() + "\"\nTrustUnlistedUnpackers = true\n");
  checked_.Upload("A.ZIP", ZipOf(GoodFiles()));
  checked_.Upload("B+STOP.ARJ", ArjOf({{"README.TXT", "PUBLIC DOMAIN\r\n"}, {"SETUP.BAS", EicarBytes()}}));
  checked_.Upload("C.ZIP", ZipOf({{"README.TXT", "FREEWARE\r\n"}, {"C.EXE", Incompressible(3000)}}));
  // Each entry two lines long, as the hosts write them.
  const Lines entries = {"A.ZIP  the first", " by someone", "B+STOP.ARJ  the second", " by someone else",
                         "C.ZIP  the third", " by a third"};
  checked_.host.WriteFile(checked_.host.UploadFile("Files.bbs"), DosText(entries));
  RunGtUserNum();
  const std::string userCtl = UserCtl();

  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_TRUE(checked_.host.Exists(checked_.FilesDir() + "A.ZIP"));
  EXPECT_EQ(checked_.Names(checked_.host.UploadDir()), (Lines{"B+STOP.ARJ", "C.ZIP", "Files.bbs"}));
  EXPECT_EQ(checked_.host.Read(checked_.host.UploadFile("Files.bbs")), DosText(Lines(entries.begin() + 2, entries.end())));
  for (const std::string upload : {"B+STOP.ARJ", "C.ZIP"}) {
    EXPECT_TRUE(Has(run.out, "left       " + upload + " in the upload directory: clamd could not check ")) << run.out;
    EXPECT_TRUE(Has(Ledger(), upload)) << Ledger();
    EXPECT_FALSE(Has(checked_.host.Read(checked_.host.CallerLog()), upload)) << checked_.host.Read(checked_.host.CallerLog());
    EXPECT_FALSE(Has(checked_.host.Read(checked_.host.ProgramFile("LETTER.zup")), upload));
  }
  EXPECT_EQ(UserCtl(), userCtl);

  StartClamd();
  checked_.UsePresetUnpackers("ClamdSocket = \"" + clamd_.Socket() + "\"\n");
  checked_.host.WriteCaller("MARY JONES");
  RunGtUserNum();
  run = checked_.Check();
  EXPECT_TRUE(checked_.Logged("VIRUS     (B+STOP.ARJ) SETUP.BAS has " + kClamdEicar)) << checked_.Log();
  EXPECT_TRUE(checked_.host.Exists(checked_.VirusDir() + "B+STOP.ARJ"));
  EXPECT_TRUE(checked_.host.Exists(checked_.FilesDir() + "C.ZIP"));
  EXPECT_TRUE(checked_.Names(checked_.host.UploadDir()).empty() ||
              checked_.Names(checked_.host.UploadDir()) == Lines{"Files.bbs"});
  EXPECT_FALSE(checked_.host.Exists(checked_.host.HostFile("HELD-UL.zup"))) << Ledger();
  EXPECT_EQ(UserCtl(), userCtl);  // neither caller is billed for the infected upload
  EXPECT_FALSE(Has(checked_.host.Read(checked_.host.ProgramFile("LETTER.zup")), "B+STOP.ARJ"));
}

// A clamd that takes the connection and never answers: the run waits one time limit, holds
// every upload, and ends.
TEST_F(ClamdRun, AClamdThatNeverAnswersTimesOutAndHoldsTheUploads) {
  common::test_support::SocketPeer silent(common::test_support::SocketPeer::Mode::Silent);
  UseClamd(silent.Socket(), "ProgramTimeLimit = 2\n");
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  checked_.Upload("NOTES.TXT", "Some notes.\r\n");
  const ProgramRun run = checked_.Check();
  EXPECT_FALSE(run.timedOut) << run.Both();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(checked_.Logged("(clamd at " + silent.Socket() + " cannot be asked: no reply from clamd within 2 s)"))
      << checked_.Log();
  EXPECT_TRUE(checked_.Logged("(clamd did not answer earlier in this run (")) << checked_.Log();
  EXPECT_EQ(checked_.Names(checked_.host.UploadDir()), (Lines{"GAME.ZIP", "NOTES.TXT"}));
  EXPECT_TRUE(Has(Ledger(), "GAME.ZIP") && Has(Ledger(), "NOTES.TXT")) << Ledger();
}

}  // namespace
}  // namespace e2e
