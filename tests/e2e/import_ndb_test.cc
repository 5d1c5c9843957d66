// quarvelsig import-ndb as the sysop runs it: a small .ndb database made here is imported,
// built into a signature file, and the scan finds the bytes of the imported signatures and
// not those of the skipped ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::WriteFileBytes;

// Takes made-up signatures through import-ndb, build and scan, each step reading the file that the
// step before it wrote, so the last scan shows whether an imported signature survives the whole
// chain. Tool starts the program from BinDir and hands back its exit code and both output streams.
// The files of a test lie under its fixture's temp directory, and gtest makes a new fixture for
// each test. The second test covers the exit codes and messages of import-ndb when it writes no
// source file.
class ImportNdbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set"; }
  ProgramRun Tool(std::vector<std::string> args) const {
    // The program's path has to be the first element; args is the function's own copy, so the
    // caller's list stays as it was.
    args.insert(args.begin(), BinDir() + "/quarvelsig");
    return RunProgram(args);
  }

  common::test_support::ScopedTempDir temp;
};

TEST_F(ImportNdbTest, ImportedSignaturesAreBuiltAndFound) {
  const std::string ndb = temp / "test.ndb";
  // The # line does not count, which leaves six signature lines. Plain, Gap and Wild are imported;
  // Anchored (offset 0 instead of *), Alt (a choice of bytes) and the malformed last line are the
  // three skipped.
  WriteFileBytes(ndb,
                 "# made-up signatures of the test\r\n"
                 "Test.Virus.Plain-1:0:*:deadbeef51564c21\r\n"
                 "Test.Trojan.Gap-1:0:*:44454d4f{12}54524f4a\r\n"
                 "Test.Virus.Wild-1:1:*:5156??524c\r\n"
                 "Test.Virus.Anchored-1:0:0:0badc0de0badc0de\r\n"
                 "Test.Virus.Alt-1:0:*:cafe(ba|be)f00d\r\n"
                 "not a signature line\r\n");
  const std::string source = temp / "imported.txt";
  ProgramRun imported = Tool({"import-ndb", ndb, source});
  ASSERT_EQ(imported.exitCode, 0) << imported.Both();
  EXPECT_NE(imported.out.find(ndb + ": 6 signature lines, 3 imported, 3 skipped\n"), std::string::npos)
      << imported.out;
  EXPECT_NE(imported.out.find("wrote " + source + ": 3 signatures\n"), std::string::npos) << imported.out;
  EXPECT_NE(imported.err.find(ndb + ":7: malformed, skipped: "), std::string::npos) << imported.err;

  const std::string sig = temp / "QUARVEL.SIG";
  ProgramRun built = Tool({"build", source, sig});
  ASSERT_EQ(built.exitCode, 0) << built.Both() << ReadFileBytes(source);
  ProgramRun listed = Tool({"list", sig});
  EXPECT_EQ(listed.exitCode, 0) << listed.Both();
  // The gap {12} is listed as two question marks for each byte, 24 in all, between the hex of DEMO
  // and TROJ.
  EXPECT_NE(listed.out.find("Trojan Test.Trojan.Gap-1             44454D4F" + std::string(24, '?') + "54524F4A\n"),
            std::string::npos)
      << listed.out;

  const std::string gap = temp / "GAP.EXE";
  const std::string plain = temp / "PLAIN.COM";
  const std::string wild = temp / "WILD.BIN";
  const std::string skipped = temp / "SKIPPED.BIN";
  // The filler text is exactly 12 characters long, as the {12} gap demands, and DEMO starts at
  // offset 5000.
  WriteFileBytes(gap, std::string(5000, '\0') + "DEMO" + "twelve bytes" + "TROJ" + std::string(100, '\xFF'));
  WriteFileBytes(plain, "\xDE\xAD\xBE\xEF" "QVL!");
  WriteFileBytes(wild, "xxQV-RLxx");
  // The anchored signature at the file's start, the other one with both alternatives.
  WriteFileBytes(skipped, "\x0B\xAD\xC0\xDE\x0B\xAD\xC0\xDE \xCA\xFE\xBA\xF0\x0D \xCA\xFE\xBE\xF0\x0D");
  ProgramRun scanned = Tool({"scan", sig, gap, plain, wild, skipped});
  EXPECT_EQ(scanned.exitCode, 1) << scanned.Both();
  // The whole output is compared, so a line about the skipped file would fail the test too.
  EXPECT_EQ(scanned.out, gap + ": Test.Trojan.Gap-1 Trojan\n" + plain + ": Test.Virus.Plain-1 Virus\n" + wild +
                             ": Test.Virus.Wild-1 Virus\n");

  // The finds above already make the exit code 1, so the skipped file needs a scan of its own to
  // show 0.
  ProgramRun clean = Tool({"scan", sig, skipped});
  EXPECT_EQ(clean.exitCode, 0) << clean.Both();
}

TEST_F(ImportNdbTest, ErrorsAndHelp) {
  const std::string source = temp / "out.txt";
  ProgramRun missing = Tool({"import-ndb", temp / "none.ndb", source});
  EXPECT_EQ(missing.exitCode, 2) << missing.Both();
  EXPECT_NE(missing.err.find("cannot read the database"), std::string::npos) << missing.err;

  const std::string ndb = temp / "anchored.ndb";
  // The one signature has the offset EP+0, so nothing can be imported: exit code 1 and no source
  // file.
  WriteFileBytes(ndb, "Only.Anchored:0:EP+0:aabbccdd\n");
  ProgramRun nothing = Tool({"import-ndb", ndb, source});
  EXPECT_EQ(nothing.exitCode, 1) << nothing.Both();
  EXPECT_NE(nothing.out.find("anchored offset"), std::string::npos) << nothing.out;
  EXPECT_FALSE(std::filesystem::exists(source));

  ProgramRun usage = Tool({"import-ndb", ndb});
  EXPECT_EQ(usage.exitCode, 2) << usage.Both();

  ProgramRun help = Tool({"import-ndb", "--help"});
  EXPECT_EQ(help.exitCode, 0) << help.Both();
  // rfind from position 0 can match only at the very start of the help text.
  EXPECT_EQ(help.out.rfind("usage: quarvelsig import-ndb NDB SOURCE\n", 0), 0u) << help.out;
}

}  // namespace
}  // namespace e2e
