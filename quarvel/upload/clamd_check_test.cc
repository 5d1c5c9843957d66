#include "quarvel/upload/clamd_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "common/test_support/test_clamd.h"
#include "quarvel/upload/pipeline.h"
#include "quarvel/upload/upload_test_support.h"
#include "quarvel/upload/walk.h"

namespace quarvel {
namespace {

using common::test_support::EicarTestFile;
using test_support::Dos;
using test_support::kInfectedBytes;
using test_support::kPdDocument;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

const std::string kEicarName = "Test.Eicar.UNOFFICIAL";

// The upload steps with a real clamd that knows the EICAR test file, and a virus folder.
class ClamdCheckTest : public UploadTest {
 protected:
  void SetUp() override {
    clamd_.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", EicarTestFile()));
    StartClamd();
    state.config.ClamdSocket = clamd_.Socket();
    state.config.VirusDirectory = Root() + "/VIRUS/";
  }
  void StartClamd(std::string_view config = "") {
    std::string why;
    ASSERT_TRUE(clamd_.Start(config, &why)) << why;
  }
  void Upload(const std::string& name, const std::string& bytes) {
    constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00, as the walk found it
    Write(UploadDir() + name, bytes, kUploadTime);
    state.UploadTime = kUploadTime;
    state.UploadSizeText = SizeTextOfKb(static_cast<int32_t>(bytes.size() / 1024));
  }
  void UploadZip(const std::string& name, const std::map<std::string, std::string>& files) {
    MakeZip(Root() + "/made.zip", files);
    Upload(name, Read(Root() + "/made.zip"));
    std::filesystem::remove(Root() + "/made.zip");
  }
  void Archive(const std::string& name) { EXPECT_FALSE(pipeline_.ProcessArchiveUpload(UploadPath(name))); }
  void Plain(const std::string& name) { EXPECT_FALSE(pipeline_.ProcessPlainUpload(UploadPath(name))); }
  // The position of the first activity message equal to `message` (npos when none).
  std::size_t PlaceOf(std::string_view message) const {
    const std::vector<std::string> lines = Activity();
    const auto it = std::find(lines.begin(), lines.end(), message);
    return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
  }
  std::string AllLogged() const {
    std::string all;
    for (const std::string& line : Activity()) all += line + "\n";
    return all;
  }

  common::test_support::TestClamd clamd_;
  Pipeline pipeline_{state};
};

// Documentation is never scanned by the table: only clamd finds what hides in it.
TEST_F(ClamdCheckTest, TheTestFileInADocumentationFileIsFoundByClamd) {
  for (const std::string name : {"RUNME", "SETUP.BAS", "INSTALL.PRG", "START.C"}) {
    SCOPED_TRACE(name);
    UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {name, EicarTestFile()}});
    state.RunOutcome = 0;
    Archive("GAME.ZIP");
    EXPECT_EQ(state.FileOutcome, 1 << VirusFound) << AllLogged();
    EXPECT_TRUE(Logged("VIRUS     (GAME.ZIP) " + name + " has " + kEicarName)) << AllLogged();
    EXPECT_FALSE(Logged("THANKS for GAME.ZIP"));
    EXPECT_TRUE(Exists(Root() + "/VIRUS/GAME.ZIP"));
    std::filesystem::remove(Root() + "/VIRUS/GAME.ZIP");
  }
  // The console lines of a table hit: the bell, and the name in the highlight colour.
  EXPECT_EQ(scan.console.bellCount(), 4);
  const auto& rows = scan.console.rowWrites();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const common::test_support::FakeConsole::RowWrite& row) {
    return row.text.starts_with("infected by " + kEicarName + " ") && row.colour == common::ConsoleColour::Highlight;
  }));
}

TEST_F(ClamdCheckTest, ACleanUploadPassesAndTheRunNamesItsClamdOnce) {
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"PROG.EXE", test_support::Noise(3000)}});
  UploadZip("TOOL.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"TOOL.EXE", test_support::Noise(2000)}});
  Archive("GAME.ZIP");
  Archive("TOOL.ZIP");
  ASSERT_EQ(LoggedWith("THANKS for GAME.ZIP").size(), 1u) << AllLogged();
  EXPECT_EQ(LoggedWith("THANKS for TOOL.ZIP").size(), 1u);
  EXPECT_TRUE(Exists(FilesDir() + "TOOL.ZIP"));
  const Lines named = LoggedWith("clamd      ClamAV ");
  ASSERT_EQ(named.size(), 1u) << AllLogged();
  EXPECT_TRUE(named[0].ends_with(" at " + clamd_.Socket())) << named[0];
  EXPECT_LT(PlaceOf(named[0]), PlaceOf(LoggedWith("THANKS for GAME.ZIP")[0]));
}

// A file both scanners find: the table's line first, then clamd's.
TEST_F(ClamdCheckTest, AFileFoundByBothReadsTableThenClamd) {
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)},
                         {"PROG.EXE", std::string(kInfectedBytes) + EicarTestFile()}});
  Archive("GAME.ZIP");
  const std::size_t table = PlaceOf("VIRUS     (GAME.ZIP) PROG.EXE has TestVirus Virus");
  const std::size_t clamd = PlaceOf("VIRUS     (GAME.ZIP) PROG.EXE has " + kEicarName);
  ASSERT_NE(table, std::string::npos) << AllLogged();
  ASSERT_NE(clamd, std::string::npos) << AllLogged();
  EXPECT_EQ(clamd, table + 1);
}

TEST_F(ClamdCheckTest, APlainUploadIsScannedByClamdToo) {
  Upload("EICAR.COM", EicarTestFile());
  Upload("NOTES.TXT", "just notes\r\n");
  Plain("EICAR.COM");
  EXPECT_TRUE(Logged("VIRUS     (EICAR.COM) EICAR.COM has " + kEicarName)) << AllLogged();
  EXPECT_TRUE(Exists(Root() + "/VIRUS/EICAR.COM"));
  Plain("NOTES.TXT");
  EXPECT_TRUE(Logged("THANKS for NOTES.TXT 0 Kb")) << AllLogged();
}

// Whatever keeps clamd from answering, the upload stays where it is with its entry, held
// for a later call: nothing about it reaches the caller's log, no outcome bit, no bill.
TEST_F(ClamdCheckTest, AnUploadClamdCannotCheckStaysWithItsEntryAndIsHeld) {
  struct Row {
    const char* note;
    std::function<void()> before;
    std::string reason;
  };
  const Row rows[] = {
      {"clamd stopped", [&] { clamd_.Stop(); }, "cannot be asked: connect " + clamd_.Socket()},
      {"clamd killed, its socket left",
       [&] {
         StartClamd();
         clamd_.Kill();
       },
       "Connection refused"},
      {"a file over clamd's limits",
       [&] { StartClamd("MaxFileSize 1K\nAlertExceedsMax yes\n"); },
       "clamd could not check PROG.EXE: clamd: the file is over its limits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    state.Clamd.reset();  // a new run
    state.LeftBehind.held.clear();
    row.before();
    for (bool plain : {false, true}) {
      SCOPED_TRACE(plain ? "plain upload" : "archive");
      const std::string name = plain ? "PROG.EXE" : "GAME.ZIP";
      if (plain) {
        Upload(name, test_support::Noise(3000));
      } else {
        UploadZip(name, {{"README.TXT", std::string(kPdDocument)}, {"PROG.EXE", test_support::Noise(3000)}});
      }
      Write(UploadDir() + "Files.bbs", Dos({name + "  a program"}));
      const std::size_t before = Activity().size();
      state.RunOutcome = 0;
      if (plain) Plain(name); else Archive(name);

      EXPECT_TRUE(Exists(UploadDir() + name));
      EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({name + "  a program"}));
      EXPECT_TRUE(IsHeldUpload(state, name));
      ASSERT_FALSE(state.LeftBehind.held.empty());
      EXPECT_NE(state.LeftBehind.held.back().reason.find(row.reason), std::string::npos) << row.reason << "\n"
          << state.LeftBehind.held.back().reason;
      EXPECT_EQ(state.RunOutcome, 0);
      EXPECT_EQ(state.RejectedCount, 0);
      const Lines lines = Activity();
      for (std::size_t i = before; i < lines.size(); ++i) {
        // Only lower-case lines, which reach the activity log alone.
        EXPECT_TRUE(lines[i][0] >= 'a' && lines[i][0] <= 'z') << lines[i];
      }
      EXPECT_NE(scan.console.Output().find("left       " + name + " in the upload directory: "), std::string::npos);
      std::filesystem::remove(UploadDir() + name);
    }
  }
}

// A clamd that takes the connection and never answers: the first upload waits the time
// limit and is held; the run asks it no more, so the next one is held at once.
TEST_F(ClamdCheckTest, AClamdThatNeverAnswersCostsOneTimeLimitPerRun) {
  common::test_support::SocketPeer silent(common::test_support::SocketPeer::Mode::Silent);
  state.config.ClamdSocket = silent.Socket();
  state.config.ProgramTimeLimit = 1;
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}});
  Upload("NOTES.TXT", "notes\r\n");
  Archive("GAME.ZIP");
  Plain("NOTES.TXT");
  ASSERT_EQ(state.LeftBehind.held.size(), 2u);
  EXPECT_NE(state.LeftBehind.held[0].reason.find("no reply from clamd within 1 s"), std::string::npos)
      << state.LeftBehind.held[0].reason;
  EXPECT_NE(state.LeftBehind.held[1].reason.find("clamd did not answer earlier in this run"), std::string::npos)
      << state.LeftBehind.held[1].reason;
  EXPECT_TRUE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_TRUE(Exists(UploadDir() + "NOTES.TXT"));
}

// A file clamd cannot check beside one it finds the test file in: the upload is infected
// either way, and the other file's failure is logged.
TEST_F(ClamdCheckTest, AFindingStandsWhenAnotherFileCannotBeChecked) {
  clamd_.Stop();
  StartClamd("MaxFileSize 1K\nAlertExceedsMax yes\n");
  UploadZip("GAME.ZIP", {{"BIG.DAT", test_support::Noise(5000)}, {"README.TXT", std::string(kPdDocument)},
                         {"RUNME", EicarTestFile()}});
  Archive("GAME.ZIP");
  EXPECT_EQ(state.FileOutcome, 1 << VirusFound) << AllLogged();
  EXPECT_TRUE(Logged("VIRUS     (GAME.ZIP) RUNME has " + kEicarName)) << AllLogged();
  EXPECT_EQ(LoggedWith("clamd      (GAME.ZIP) clamd could not check BIG.DAT: ").size(), 1u) << AllLogged();
  EXPECT_TRUE(Exists(Root() + "/VIRUS/GAME.ZIP"));
}

TEST_F(ClamdCheckTest, WithoutASocketNoClamdIsAsked) {
  state.config.ClamdSocket = "";
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"RUNME", EicarTestFile()}});
  Archive("GAME.ZIP");
  EXPECT_TRUE(Logged("THANKS for GAME.ZIP 0 Kb")) << AllLogged();
  EXPECT_TRUE(LoggedWith("clamd").empty());
  EXPECT_TRUE(state.Clamd == nullptr);
}

}  // namespace
}  // namespace quarvel
