// The signature tool as the sysop runs it: builds the sample source into a signature file,
// lists it back, scans for the EICAR test file, and refuses a damaged file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

using common::testing::ReadFileBytes;
using common::testing::WriteFileBytes;

// The EICAR anti-virus test file, put together here so that no file of the project holds
// it whole (a scanner on the developer's machine would flag the tree).
std::string EicarTestFile() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
}

class QuarvelsigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    tool = BinDir() + "/quarvelsig";
    sample = SourceDir() + "/samples/signatures.txt";
    sig = temp / "QUARVEL.SIG";
    ProgramRun built = RunProgram({tool, "build", sample, sig});
    ASSERT_EQ(built.exitCode, 0) << built.Both();
  }
  ProgramRun Tool(std::vector<std::string> args) const {
    args.insert(args.begin(), tool);
    return RunProgram(args);
  }

  common::testing::ScopedTempDir temp;
  std::string tool, sample, sig;
};

TEST_F(QuarvelsigTest, BuildsTheSampleAndListsItBack) {
  ProgramRun listed = Tool({"list", sig});
  ASSERT_EQ(listed.exitCode, 0) << listed.Both();
  EXPECT_NE(listed.out.find("title     QUARVEL sample signatures\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("checksum  holds"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("knows 4 nasties"), std::string::npos) << listed.out;
  // Every signature of the sample, in its order, with its pattern as the loader expands it.
  const std::vector<std::string> rows = {
      "    1  Virus  EICAR-Test-File               7D2445494341522D5354414E444152442D414E544956495255532D544553542D"
      "46494C452124482B482A\n",
      "    2  Virus  Demo-Wildcard                 5156524C????4D41524B\n",
      "    3  Trojan Demo-Gap                      44454D4F??????54524F4A\n",
      "    4  Virus  Demo-Plain                    DEADBEEF51564C21\n"};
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
  WriteFileBytes(embedded, std::string(70000, '\0') + EicarTestFile() + std::string(300, '\xFF'));
  WriteFileBytes(clean, std::string(70000, 'x'));

  ProgramRun scanned = Tool({"scan", sig, alone, clean, embedded});
  EXPECT_EQ(scanned.exitCode, 1) << scanned.Both();
  EXPECT_EQ(scanned.out, alone + ": EICAR-Test-File Virus\n" + embedded + ": EICAR-Test-File Virus\n");

  ProgramRun nothing = Tool({"scan", sig, clean});
  EXPECT_EQ(nothing.exitCode, 0) << nothing.Both();
  EXPECT_EQ(nothing.out, "");

  ProgramRun missing = Tool({"scan", sig, temp / "NONE.EXE"});
  EXPECT_EQ(missing.exitCode, 2) << missing.Both();
}

TEST_F(QuarvelsigTest, AChangedByteIsRefusedByListVerifyAndScan) {
  std::string bytes = ReadFileBytes(sig);
  // The first hex digit of the last record line.
  const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  bytes[last] = bytes[last] == 'A' ? 'B' : 'A';
  const std::string damaged = temp / "DAMAGED.SIG";
  WriteFileBytes(damaged, bytes);

  ProgramRun listed = Tool({"list", damaged});
  EXPECT_EQ(listed.exitCode, 1) << listed.Both();
  EXPECT_NE(listed.out.find("checksum  DIFFERS"), std::string::npos) << listed.out;
  EXPECT_NE(listed.err.find("damaged"), std::string::npos) << listed.err;
  EXPECT_EQ(Tool({"verify", damaged}).exitCode, 1);
  EXPECT_EQ(Tool({"scan", damaged, sample}).exitCode, 2);
}

TEST_F(QuarvelsigTest, ASourceTheFormatCannotHoldWritesNothing) {
  const std::string source = temp / "bad.txt";
  WriteFileBytes(source, "title: Bad\nLong:V:" + std::string(130, 'A') + "\n");
  const std::string target = temp / "BAD.SIG";
  ProgramRun built = Tool({"build", source, target});
  EXPECT_EQ(built.exitCode, 1) << built.Both();
  EXPECT_NE(built.err.find(source + ":2: Long: the pattern is 130 characters long"), std::string::npos) << built.err;
  EXPECT_TRUE(ReadFileBytes(target).empty());
}

}  // namespace
}  // namespace e2e
