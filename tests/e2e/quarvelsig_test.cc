// The signature tool as the sysop runs it: builds the sample source into a signature file,
// lists it back, scans for the EICAR test file, and refuses a damaged file; and quarvel
// loading what the tool wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::WriteFileBytes;

using common::test_support::EicarTestFile;

// Each test gets its own fixture object with a fresh temporary directory and a signature file
// newly built from the sample source, so no test sees another's changes. The tests judge the tool
// only by its exit code and its two output streams.
class QuarvelsigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    tool = BinDir() + "/quarvelsig";
    sample = SourceDir() + "/samples/signatures.txt";
    sig = temp / "QUARVEL.SIG";
    // A build that fails here ends the setup with a fatal failure, and googletest then skips the
    // test body. The tests can therefore take `sig` as a file the tool itself wrote.
    ProgramRun built = RunProgram({tool, "build", sample, sig});
    ASSERT_EQ(built.exitCode, 0) << built.Both();
  }
  // Takes the arguments by value because it puts the tool's path in front of them. The exit code
  // is left to the caller, since several tests expect a failure.
  ProgramRun Tool(std::vector<std::string> args) const {
    args.insert(args.begin(), tool);
    return RunProgram(args);
  }

  common::test_support::ScopedTempDir temp;
  std::string tool, sample, sig;
};

TEST_F(QuarvelsigTest, BuildsTheSampleAndListsItBack) {
  ProgramRun listed = Tool({"list", sig});
  ASSERT_EQ(listed.exitCode, 0) << listed.Both();
  EXPECT_NE(listed.out.find("title     sample signatures\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("checksum  holds"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("knows 4 nasties"), std::string::npos) << listed.out;
  // Every signature of the sample, in its order, with its pattern as the loader expands it.
  const std::vector<std::string> rows = {
      "    1  Virus  EICAR-Test-File               7D2445494341522D5354414E444152442D414E544956495255532D544553542D"
      "46494C452124482B482A\n",
      "    2  Virus  Demo-Wildcard                 5156524C????4D41524B\n",
      "    3  Trojan Demo-Gap                      44454D4F??????54524F4A\n",
      "    4  Virus  Demo-Plain                    DEADBEEF51564C21\n"};
  // `at` is the start of the row found last, and the next search begins there, so a row that
  // stands before its predecessor counts as missing. A miss leaves `at` where it was, so the later
  // rows are still checked.
  std::size_t at = 0;
  for (const std::string& row : rows) {
    const std::size_t found = listed.out.find(row, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << row << listed.out;
    if (found != std::string::npos) at = found;
  }
  ProgramRun verified = Tool({"verify", sig});
  EXPECT_EQ(verified.exitCode, 0) << verified.Both();
  EXPECT_EQ(verified.out, sig + ": loads, 4 signatures\n");
}

TEST_F(QuarvelsigTest, FindsTheEicarTestFileAloneAndEmbedded) {
  const std::string alone = temp / "EICAR.COM";
  const std::string embedded = temp / "GAME.EXE";
  const std::string clean = temp / "CLEAN.EXE";
  WriteFileBytes(alone, EicarTestFile());
  // The 70000 leading bytes put the test bytes beyond offset 65536, and 300 more follow them. A
  // scan of just the first 64 KB, or of just the end of the file, would miss them.
  WriteFileBytes(embedded, std::string(70000, '\0') + EicarTestFile() + std::string(300, '\xFF'));
  WriteFileBytes(clean, std::string(70000, 'x'));

  // The clean file stands between the two infected ones: the exact output compared below shows
  // that it gets no line and that the hits keep the order of the arguments.
  ProgramRun scanned = Tool({"scan", sig, alone, clean, embedded});
  EXPECT_EQ(scanned.exitCode, 1) << scanned.Both();
  EXPECT_EQ(scanned.out, alone + ": EICAR-Test-File Virus\n" + embedded + ": EICAR-Test-File Virus\n");

  ProgramRun nothing = Tool({"scan", sig, clean});
  EXPECT_EQ(nothing.exitCode, 0) << nothing.Both();
  EXPECT_EQ(nothing.out, "");

  // A file that cannot be opened gives 2, which keeps it apart from 1 for a hit and 0 for no hit.
  ProgramRun missing = Tool({"scan", sig, temp / "NONE.EXE"});
  EXPECT_EQ(missing.exitCode, 2) << missing.Both();
}

TEST_F(QuarvelsigTest, AChangedByteIsRefusedByListVerifyAndScan) {
  std::string bytes = ReadFileBytes(sig);
  // The first hex digit of the last record line.
  const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  // The search for `last` starts three bytes before the end, so it passes over the CR LF that
  // closes the file. With 100 bytes, that pair lies at 98 and 99, the search starts at 97 and
  // finds the line end before the last record. Swapping A and B changes the byte whatever it was
  // and leaves a valid hex digit and the same length.
  bytes[last] = bytes[last] == 'A' ? 'B' : 'A';
  const std::string damaged = temp / "DAMAGED.SIG";
  WriteFileBytes(damaged, bytes);

  // A damaged file is still listed: the report with its checksum line goes to standard output, the
  // complaint to standard error.
  ProgramRun listed = Tool({"list", damaged});
  EXPECT_EQ(listed.exitCode, 1) << listed.Both();
  EXPECT_NE(listed.out.find("checksum  DIFFERS"), std::string::npos) << listed.out;
  EXPECT_NE(listed.err.find("damaged"), std::string::npos) << listed.err;
  EXPECT_EQ(Tool({"verify", damaged}).exitCode, 1);
  // For scan, 1 already means a hit, so a refused signature file ends with 2. The sample source is
  // there to be scanned, so a missing file cannot be the cause.
  EXPECT_EQ(Tool({"scan", damaged, sample}).exitCode, 2);
}

TEST_F(QuarvelsigTest, ASourceTheFormatCannotHoldWritesNothing) {
  const std::string source = temp / "bad.txt";
  // The record is the second line of the source, after the title, hence the ":2:" expected in the
  // message.
  WriteFileBytes(source, "title: Bad\nLong:V:" + std::string(130, 'A') + "\n");
  const std::string target = temp / "BAD.SIG";
  ProgramRun built = Tool({"build", source, target});
  EXPECT_EQ(built.exitCode, 1) << built.Both();
  EXPECT_NE(built.err.find(source + ":2: Long: the pattern is 130 characters long"), std::string::npos) << built.err;
  EXPECT_TRUE(ReadFileBytes(target).empty());
}

// The (file, signature name) pairs of the hit lines of quarvelsig scan ("FILE: NAME Virus")
// or of clamscan ("FILE: NAME.UNOFFICIAL FOUND").
std::set<std::pair<std::string, std::string>> HitPairs(const std::string& out, std::string_view suffix) {
  // A set drops order and repeats, so the hits of two different scanners can be compared directly.
  std::set<std::pair<std::string, std::string>> pairs;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The last ": " is taken, so one inside the path does not cut the file name short.
    const std::size_t colon = line.rfind(": ");
    // The length must be tested before the subtraction below: the sizes are unsigned, and a line
    // shorter than the suffix would wrap to a huge position.
    if (colon == std::string::npos || line.size() < suffix.size() ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // For "A.BIN: Gap Virus" with the suffix " Virus", the colon is at 5 and the line has 16
    // characters: the name starts at 7 and is 16 - 6 - 5 - 2 = 3 long, "Gap".
    pairs.emplace(line.substr(0, colon), line.substr(colon + 2, line.size() - suffix.size() - colon - 2));
  }
  return pairs;
}

// What export-ndb writes loads into the real clamscan, which refuses a whole database for
// one pattern it finds too short; the records it would refuse are named and left out, and
// clamscan then finds in every file the signatures the engine finds.
TEST_F(QuarvelsigTest, TheExportLoadsIntoClamscanAndFindsWhatTheEngineFinds) {
  const std::string clamscan = common::FindProgram("clamscan", "/");
  if (clamscan.empty()) GTEST_SKIP() << "clamscan is not installed (Debian package clamav)";
  struct Row {
    std::string name, pattern, planted;  // planted: the bytes put into a file of its own
    bool exported;
  };
  // The exported rows have two fixed bytes side by side and more than two fixed bytes in all. The
  // others lack one or the other: Two-Bytes is a pair with nothing more, Singles3 has three fixed
  // bytes but no two adjacent. Keep the counts expected below in step with this table.
  const std::vector<Row> rows = {
      {"Plain3", "51 56 4C", "QVL", true},
      {"Pair-Last", "58 ?? 59 5A", "X-YZ", true},
      {"Pair-First", "5A 59 ?? 58", "ZY-X", true},
      {"Gap", "4B 4C *3 4D 4E", "KL...MN", true},
      {"Exe-Shape", "4D 5A ?? ?? 50 45", "MZ..PE", true},
      {"One-Byte", "7E", "~", false},
      {"Two-Bytes", "7C 7C", "||", false},
      {"Singles", "3C ?? 3E", "<.>", false},
      {"Singles3", "5B ?? 5D ?? 5B", "[.].[", false},
  };
  std::string source = "title: Export test\n";
  for (const Row& row : rows) source += row.name + ":V:" + row.pattern + "\n";
  WriteFileBytes(temp / "export.txt", source);
  const std::string exportSig = temp / "EXPORT.SIG";
  const std::string ndb = temp / "export.ndb";
  ASSERT_EQ(Tool({"build", temp / "export.txt", exportSig}).exitCode, 0);
  ProgramRun exported = Tool({"export-ndb", exportSig, ndb});
  ASSERT_EQ(exported.exitCode, 0) << exported.Both();
  EXPECT_EQ(exported.out, "wrote " + ndb + ": 5 signatures, 4 left out\n");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // The tool numbers signatures from 1 in source order, so One-Byte, at index 5, is reported as
    // signature 6.
    const bool named = exported.err.find("signature " + std::to_string(i + 1) + " left out: ") != std::string::npos;
    EXPECT_EQ(named, !rows[i].exported) << exported.err;
  }

  std::vector<std::string> files;
  for (const Row& row : rows) {
    files.push_back(temp / (row.name + ".BIN"));
    // The filler bytes occur in none of the patterns, so a hit can come only from the planted
    // bytes.
    WriteFileBytes(files.back(), std::string(100, '\xF0') + row.planted + std::string(100, '\xF1'));
  }
  files.push_back(temp / "CLEAN.BIN");
  WriteFileBytes(files.back(), std::string(5000, '\xF2'));

  // With -d clamscan loads this database instead of the installed one, and --allmatch makes it
  // report every matching signature of a file, not just the first.
  std::vector<std::string> clamArgs = {clamscan, "--no-summary", "--allmatch", "--infected", "-d", ndb};
  clamArgs.insert(clamArgs.end(), files.begin(), files.end());
  ProgramRun clam = RunProgram(clamArgs);
  // clamscan ends with 1 when it finds something and with 2 on an error, such as a database it
  // will not load.
  ASSERT_NE(clam.exitCode, 2) << "clamscan refused the database: " << clam.Both();
  EXPECT_EQ(clam.exitCode, 1) << clam.Both();

  std::vector<std::string> scanArgs = {"scan", exportSig};
  scanArgs.insert(scanArgs.end(), files.begin(), files.end());
  ProgramRun engine = Tool(scanArgs);
  ASSERT_EQ(engine.exitCode, 1) << engine.Both();
  std::set<std::pair<std::string, std::string>> expected;
  // The engine loaded all nine signatures, so its hits for those left out of the export are
  // dropped before the comparison.
  for (const auto& [file, name] : HitPairs(engine.out, " Virus")) {
    for (const Row& row : rows) {
      if (row.name == name && row.exported) expected.emplace(file, name);
    }
  }
  // Without this count, two empty sets would compare as equal.
  EXPECT_EQ(expected.size(), 5u) << engine.out;
  EXPECT_EQ(HitPairs(clam.out, ".UNOFFICIAL FOUND"), expected) << clam.out;
}

// ---------------------------------------------------------------- quarvel loads the file

// A host whose uploads go straight into the upload directory: each is scanned as a plain
// upload, which loads the signature file.
class QuarvelLoadsSignatures : public ::testing::Test {
 protected:
  // No signature file is put in place here: each test chooses whether it lies at Sig(), at
  // Update() or nowhere.
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    host.Make();
    const std::string prog = host.ProgramDir();
    host.WriteConfig("SysopName = \"MARY JONES\"\n"
                     "RepackCommand = \"zip -q -j -X -z %n %f <" + prog + "ZIPHEAD.TXT\"\n");
    host.WriteFile(prog + "ZIPHEAD.TXT", "Checked on the test BBS\r\n");
    host.WriteFile(prog + "PD-LIST.zup", "PUBLIC DOMAIN\r\n");
  }
  // A failed assertion leaves only this function; the test that called it runs on.
  void Build(const std::string& target) {
    ProgramRun built = RunProgram({BinDir() + "/quarvelsig", "build", SourceDir() + "/samples/signatures.txt", target});
    ASSERT_EQ(built.exitCode, 0) << built.Both();
  }
  std::string Sig() const { return host.ProgramFile("quarvel.SIG"); }
  std::string Update() const { return host.ProgramFile("ZUP.UPD"); }
  bool Logged(std::string_view part) const { return host.Read(host.ActivityLog()).find(part) != std::string::npos; }

  BbsHost host;
};

TEST_F(QuarvelLoadsSignatures, ShowsTheTitleAndFindsTheEicarTestFile) {
  Build(Sig());
  host.AddUpload("EICAR.COM", EicarTestFile());
  host.AddUpload("TOOL.EXE", std::string(1000, 'x') + EicarTestFile());
  ProgramRun run = host.Run();
  EXPECT_NE(run.out.find("QUARVEL sample signatures knows 4 nasties"), std::string::npos) << run.Both();
  // The exit code is a set of bits, and only 8 matters here. The sign is tested first because a
  // negative code such as -1 has that bit set too.
  EXPECT_TRUE(run.exitCode >= 0 && (run.exitCode & 8)) << run.Both();
  EXPECT_TRUE(Logged("VIRUS     (EICAR.COM) EICAR.COM has EICAR-Test-File Virus")) << host.Read(host.ActivityLog());
  EXPECT_TRUE(Logged("VIRUS     (TOOL.EXE) TOOL.EXE has EICAR-Test-File Virus")) << host.Read(host.ActivityLog());
}

TEST_F(QuarvelLoadsSignatures, AnUpdateIsInstalledAndLoadedInTheSameRun) {
  // Nothing is written to Sig(), so the four signatures reported below can come only from the
  // update, which is gone from its own path afterwards.
  Build(Update());
  // A file area for the clean upload: one that stays in the upload directory is no pass.
  const std::string prog = host.ProgramDir();
  host.WriteConfig("SysopName = \"MARY JONES\"\n"
                   "RepackCommand = \"zip -q -j -X -z %n %f <" + prog + "ZIPHEAD.TXT\"\n"
                   "DestinationDirectory = \"" + host.Root() + "/FILES/\"\n");
  host.AddUpload("CLEAN.EXE", std::string(500, 'c'));
  ProgramRun run = host.Run();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_TRUE(host.Exists(host.Root() + "/FILES/CLEAN.EXE")) << run.Both();
  EXPECT_NE(run.out.find("knows 4 nasties"), std::string::npos) << run.Both();
  EXPECT_FALSE(host.Exists(Update()));
  EXPECT_TRUE(host.Exists(Sig()));
}

TEST_F(QuarvelLoadsSignatures, AChangedByteStopsTheRun) {
  Build(Sig());
  std::string bytes = host.Read(Sig());
  const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  bytes[last] = bytes[last] == 'A' ? 'B' : 'A';
  // The damaged bytes go back to the path quarvel loads from, with no update beside them to take
  // their place.
  host.WriteFile(Sig(), bytes);
  host.AddUpload("CLEAN.EXE", std::string(500, 'c'));
  ProgramRun run = host.Run();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_NE(run.out.find(" Data File Corrupted, program stopped."), std::string::npos) << run.Both();
  EXPECT_NE(run.out.find("Copy a clean \"ZUP.UPD\" Data File back into "), std::string::npos) << run.Both();
  EXPECT_FALSE(std::filesystem::exists(host.WorkRoot()));
  EXPECT_TRUE(host.Exists(host.UploadFile("CLEAN.EXE")));  // nothing was done with the upload
}

TEST_F(QuarvelLoadsSignatures, AMissingFileStopsTheRun) {
  // Build() is not called, so neither a signature file nor an update exists when the run starts.
  host.AddUpload("CLEAN.EXE", std::string(500, 'c'));
  ProgramRun run = host.Run();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_NE(run.out.find("quarvel.SIG virus signature file missing"), std::string::npos) << run.Both();
  EXPECT_FALSE(std::filesystem::exists(host.WorkRoot()));
  EXPECT_TRUE(host.Exists(host.UploadFile("CLEAN.EXE")));
}

}  // namespace
}  // namespace e2e
