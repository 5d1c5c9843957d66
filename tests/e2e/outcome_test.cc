// What a run reports is what it found: the exit code, the letters, QUARVEL.T2M and USER.CTL
// of calls that check again an upload an earlier call had to hold, and of a call whose
// second scanner cannot answer while the signature table knows the virus. Real runs with
// the real archivers and, where the case needs one, a real clamd (Debian's clamav-daemon).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/test_clamd.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The bytes of the sample table's "Demo-Plain" record (DE AD BE EF "QVL!") inside a program.
std::string Trojan() { return "MZ\x90" + Incompressible(3000, 31) + "\xDE\xAD\xBE\xEF" "QVL!" + Incompressible(500, 32); }

class EarlierUploads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    // A message control file with the host's lines, as quarvel-setup writes one.
    twoLetters_ = WriteTwoLetterControl(Host());
  }
  BbsHost& Host() { return checked_.host; }
  // gtusernum, then quarvel, as the batch file runs them after a call of `caller`.
  ProgramRun Call(const std::string& caller) {
    Host().WriteCaller(caller);
    LaunchOptions launch;
    launch.env["GTPATH"] = Host().HostDir();
    const ProgramRun lookup = RunProgram({BinDir() + "/gtusernum"}, launch);
    EXPECT_GE(lookup.exitCode, 0) << lookup.Both();
    return checked_.Check();
  }
  // The signature file built from the sample source, less the records named `without`.
  void BuildTable(const std::string& file, std::string_view without = "") {
    const std::string sample = Host().Read(SourceDir() + "/samples/signatures.txt");
    std::string source;
    for (std::size_t start = 0, end; start < sample.size(); start = end + 1) {
      end = std::min(sample.find('\n', start), sample.size());
      const std::string line = sample.substr(start, end - start);
      if (without.empty() || !line.starts_with(without)) source += line + "\n";
    }
    const std::string path = Host().Root() + "/signatures.txt";
    Host().WriteFile(path, source);
    const ProgramRun built = RunProgram({BinDir() + "/quarvelsig", "build", path, file});
    ASSERT_EQ(built.exitCode, 0) << built.Both();
  }
  std::string Read(std::string_view name) { return Host().Read(Host().ProgramFile(name)); }
  std::string UserCtl() { return Host().Read(Host().HostFile("USER.CTL")); }
  // What the host is told to send: the letter files that QUARVEL.T2M names (lines 1, 9, ...).
  Lines SentLetters() { return e2e::SentLetters(Host()); }

  CheckedHost checked_;
  Lines twoLetters_;
};

// clamd could not answer (ClamdSocket names a socket nobody serves): John's upload was
// held. At Mary's call clamd is back and the signature table has learnt the trojan in
// between (ZUP.UPD). It is found and goes to the virus folder; the call ended with 32, the
// sysop letter said Mary's upload had passed, and Mary, who uploaded nothing, was thanked.
// Now the exit code carries the virus, Mary gets no letter and is billed for nothing, John
// is not billed either, and the host is told to send the sysop's letter alone.
TEST_F(EarlierUploads, AnUploadHeldForClamdAndFoundInfectedAtTheNextCallReachesTheExitCode) {
  ASSERT_FALSE(common::test_support::TestClamd::Program().empty()) << "clamav-daemon is not installed (scripts/setup-deps)";
  BuildTable(Host().ProgramFile("quarvel.SIG"), "Demo-Plain:");
  checked_.Configure("ClamdSocket = \"" + Host().Root() + "/nobody.sock\"\n");
  checked_.Upload("TOOL.ZIP", ZipOf({{"README.TXT", "A tool. PUBLIC DOMAIN\r\n"}, {"TOOL.EXE", Trojan()}}));
  Host().WriteFile(Host().UploadFile("Files.bbs"), DosText({"TOOL.ZIP  a tool", " by John"}));
  const std::string userCtl = UserCtl();

  ProgramRun john = Call("JOHN SMITH");
  EXPECT_EQ(john.exitCode, 0) << john.Both() << checked_.Log();
  EXPECT_TRUE(Has(john.out, "left       TOOL.ZIP in the upload directory: clamd ")) << john.out;
  EXPECT_TRUE(Host().Exists(Host().UploadFile("TOOL.ZIP")));
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("LETTER.zup"))) << "nothing of John's was checked";
  EXPECT_TRUE(Has(Read("LETTER.sys"), "  TOOL.ZIP: clamd ")) << Read("LETTER.sys");
  EXPECT_EQ(SentLetters(), Lines{Host().ProgramFile("LETTER.sys") + "|"});
  EXPECT_EQ(UserCtl(), userCtl);

  // In between: clamd is back (knowing the EICAR file only) and the table's new edition waits.
  common::test_support::TestClamd clamd;
  clamd.AddDatabase("eicar.ndb", common::test_support::NdbLine("Eicar.Only", EicarBytes()));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  checked_.Configure("ClamdSocket = \"" + clamd.Socket() + "\"\n");
  BuildTable(Host().ProgramFile("ZUP.UPD"));

  ProgramRun mary = Call("MARY JONES");
  EXPECT_EQ(mary.exitCode, 8) << mary.Both() << checked_.Log();
  EXPECT_TRUE(Has(mary.out, "finished, errorlevel 8")) << mary.out;
  EXPECT_TRUE(checked_.Logged("VIRUS     (TOOL.ZIP) TOOL.EXE has Demo-Plain")) << checked_.Log();
  EXPECT_TRUE(checked_.Logged("end of run Ver. 1.21  e/level 8")) << checked_.Log();
  EXPECT_TRUE(Host().Exists(checked_.VirusDir() + "TOOL.ZIP"));
  EXPECT_EQ(Host().Read(checked_.VirusDir() + "Files.bbs"), DosText({"TOOL.ZIP  a tool", " by John"}));
  EXPECT_EQ(UserCtl(), userCtl) << "neither caller is billed for it";
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("LETTER.zup"))) << "Mary uploaded nothing: no letter, no THANKS";
  const std::string sysop = Read("LETTER.sys");
  EXPECT_TRUE(Has(sysop, "MARY JONES uploaded nothing that was checked.")) << sysop;
  EXPECT_TRUE(Has(sysop, "Uploads of earlier calls checked again: a problem was found (below).")) << sysop;
  EXPECT_TRUE(Has(sysop, "TOOL.ZIP, left on ")) << sysop;
  EXPECT_TRUE(Has(sysop, "VIRUS     (TOOL.ZIP) TOOL.EXE has Demo-Plain")) << sysop;
  EXPECT_TRUE(Has(sysop, "Sent no letter to MARY")) << sysop;
  EXPECT_FALSE(Has(sysop, "passed checks")) << sysop;
  EXPECT_FALSE(Has(sysop, "THANKS")) << sysop;
  const Lines control = DosLines(Read("QUARVEL.T2M"));
  EXPECT_EQ(control, (Lines{Host().ProgramFile("LETTER.sys") + "|", "2|", "MARY JONES|", "SYSOP|",
                            "QUARVEL 1.21 's complaint|", "Y|", "|", "|"}));
  EXPECT_FALSE(Host().Exists(Host().HostFile("HELD-UL.zup")));

  // The next call with an upload of its caller's: both letters again, the host's lines kept.
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  ProgramRun next = Call("JOHN SMITH");
  EXPECT_EQ(next.exitCode, 32) << next.Both();
  EXPECT_TRUE(Has(Read("LETTER.zup"), "Hello JOHN,")) << Read("LETTER.zup");
  Lines expected = twoLetters_;
  expected[3] = "JOHN SMITH|", expected[4] = "Thanks|", expected[10] = "JOHN SMITH|", expected[11] = "SYSOP|";
  expected[12] = "QUARVEL 1.21 report|";
  EXPECT_EQ(DosLines(Read("QUARVEL.T2M")), expected);
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("QUARVEL.T2K")));
}

// An upload held because its unpacker could not be started is checked, once the sysop has
// mended the command, at the call of a caller who uploaded nothing, and has no
// documentation: it goes to NODOC. That call ended with 32, thanked the new caller, set
// QUARVEL.T2M to send her letter and told the sysop "MARY JONES's upload passed checks.".
TEST_F(EarlierUploads, AnUploadHeldForItsUnpackerAndRejectedLaterIsNeverCountedAsAPass) {
  checked_.ConfigureUnpacker("ARJ", "arjj e -y");
  const std::string nodocs = ArjOf({{"GAME.EXE", "MZ\x90" + Incompressible(3000, 33)}});
  checked_.Upload("NODOCS.ARJ", nodocs);
  Host().WriteFile(Host().UploadFile("Files.bbs"), DosText({"NODOCS.ARJ  a game", " without documentation"}));
  const std::string userCtl = UserCtl();

  ProgramRun john = Call("JOHN SMITH");
  EXPECT_EQ(john.exitCode, 0) << john.Both();
  EXPECT_TRUE(Has(john.out, "left       NODOCS.ARJ in the upload directory: the unpacker arjj cannot be started"))
      << john.out;

  checked_.UsePresetUnpackers();
  ProgramRun mary = Call("MARY JONES");
  EXPECT_EQ(mary.exitCode, 1 | 2) << mary.Both() << checked_.Log();
  EXPECT_TRUE(Has(mary.out, "finished, errorlevel 3")) << mary.out;
  EXPECT_EQ(Host().Read(checked_.FilesDir() + "NODOC/NODOCS.ARJ"), nodocs);
  EXPECT_EQ(UserCtl(), userCtl);
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("LETTER.zup")));
  EXPECT_FALSE(Has(Host().Read(Host().CallerLog()), "THANKS")) << Host().Read(Host().CallerLog());
  const std::string sysop = Read("LETTER.sys");
  EXPECT_TRUE(Has(sysop, "MARY JONES uploaded nothing that was checked.")) << sysop;
  EXPECT_FALSE(Has(sysop, "MARY JONES's upload")) << sysop;
  EXPECT_TRUE(Has(sysop, "NO DOCS    NODOCS.ARJ")) << sysop;
  EXPECT_EQ(SentLetters(), Lines{Host().ProgramFile("LETTER.sys") + "|"});
  const Lines control = DosLines(Read("QUARVEL.T2M"));
  ASSERT_EQ(control.size(), 8u);
  EXPECT_EQ(control[4], "QUARVEL 1.21 's complaint|");
}

// clamd cannot answer while the signature table knows the virus: the upload was held with
// exit 0, no bit 8, no alert, and waited in the upload directory. The table's finding beats
// the scanner that cannot answer, for an archive and for a plain upload alike; only the
// upload the table passes is held.
TEST_F(EarlierUploads, ATableHitWithClamdDownIsHandledAsInfectedAtOnce) {
  checked_.Configure("ClamdSocket = \"" + Host().Root() + "/nobody.sock\"\n");
  checked_.Upload("EICAR.ZIP", ZipOf({{"README.TXT", "PUBLIC DOMAIN\r\n"}, {"EICAR.COM", EicarBytes()}}));
  checked_.Upload("EICAR.ARJ", ArjOf({{"README.TXT", "PUBLIC DOMAIN\r\n"}, {"EICAR.COM", EicarBytes()}}));
  checked_.Upload("TROJAN.EXE", Trojan());
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  const std::string userCtl = UserCtl();

  ProgramRun run = Call("JOHN SMITH");
  EXPECT_EQ(run.exitCode, 8) << run.Both() << checked_.Log();
  for (const std::string upload : {"EICAR.ZIP", "EICAR.ARJ", "TROJAN.EXE"}) {
    SCOPED_TRACE(upload);
    EXPECT_TRUE(Host().Exists(checked_.VirusDir() + upload));
    EXPECT_TRUE(checked_.Logged("KILLED  UL " + upload)) << checked_.Log();
    EXPECT_TRUE(checked_.Logged("clamd      (" + upload + ") clamd at ")) << checked_.Log();
    EXPECT_FALSE(Has(run.out, "left       " + upload)) << run.out;
  }
  EXPECT_TRUE(checked_.Logged("VIRUS     (EICAR.ZIP) EICAR.COM has EICAR-Test-File")) << checked_.Log();
  EXPECT_TRUE(checked_.Logged("VIRUS     (TROJAN.EXE) TROJAN.EXE has Demo-Plain")) << checked_.Log();
  EXPECT_TRUE(Has(run.out, "left       GAME.ZIP in the upload directory: clamd at ")) << run.out;
  EXPECT_EQ(checked_.Names(Host().UploadDir()), Lines{"GAME.ZIP"});
  // The caller's letter is the alert; the infected uploads are his, so he is billed.
  EXPECT_TRUE(Has(Read("LETTER.zup"), "Here is your file log JOHN:")) << Read("LETTER.zup");
  EXPECT_TRUE(Has(checked_.Log(), "letter to  JOHN SMITH (ALERT)")) << checked_.Log();
  EXPECT_NE(UserCtl(), userCtl);
}

}  // namespace
}  // namespace e2e
