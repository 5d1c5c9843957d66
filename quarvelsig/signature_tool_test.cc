/*
 * Runs the tool inside the test process, through RunSignatureTool, and checks exit codes, the two
 * output streams and the files left on disk. The fixture gives a test a temporary directory, and
 * Run keeps the texts of the last command, so they have to be checked or copied before the next
 * Run. BuildSample makes a small signature file that several tests then list, verify, damage or
 * scan. Where a test needs content that the build command refuses, it writes the file itself.
 */
#include "quarvelsig/signature_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "common/text/dos_lines.h"
#include "quarvel/signatures/signature_file.h"

namespace quarvelsig {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::WriteFileBytes;

class ToolTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    out.clear();
    err.clear();
    // The lambdas append, because a command may write its output in many pieces.
    common::OutputStreams streams{[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
    return RunSignatureTool(args, streams);
  }
  std::string Path(std::string_view name) const { return temp / name; }
  // Builds SIG from a small source; fails the test when it cannot.
  void BuildSample() {
    WriteFileBytes(Path("src.txt"),
                   "title: Tool test\n"
                   "Plain:V:DE AD BE EF\n"
                   "Wild:T:51 56 ?? 4C\n");
    // A failed ASSERT_EQ ends BuildSample but not the test that called it, which goes on without
    // the file.
    ASSERT_EQ(Run({"build", Path("src.txt"), Path("T.SIG")}), 0) << err;
  }

  common::test_support::ScopedTempDir temp;
  std::string out, err;
};

TEST_F(ToolTest, BuildThenListShowsTheRecords) {
  BuildSample();
  EXPECT_EQ(Run({"list", Path("T.SIG")}), 0) << err;
  EXPECT_NE(out.find("title     Tool test\n"), std::string::npos) << out;
  EXPECT_NE(out.find("checksum  holds"), std::string::npos) << out;
  EXPECT_NE(out.find("records   2\n"), std::string::npos) << out;
  // The number takes 5 columns, two blanks follow, and the class is padded to 7, hence two blanks
  // after "Virus" and one after "Trojan".
  EXPECT_NE(out.find("    1  Virus  Plain"), std::string::npos) << out;
  EXPECT_NE(out.find("DEADBEEF\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    2  Trojan Wild"), std::string::npos) << out;
  EXPECT_NE(out.find("5156??4C\n"), std::string::npos) << out;
  EXPECT_EQ(Run({"verify", Path("T.SIG")}), 0);
  EXPECT_EQ(out, Path("T.SIG") + ": loads, 2 signatures\n");
}

// A hand-made file may hold any bytes in its texts: ESC ] 0 ; ... BEL in a name would set
// the terminal's title, ESC [ 2 J clear it. list and scan show them as quarvel's console
// does, so that nothing of the file reaches the terminal as a control code.
TEST_F(ToolTest, TextsOfTheFileNeverReachTheTerminalAsControlCodes) {
  const std::string attack = "\x1b]0;owned\x07\x1b[2J";
  // Put together with quarvel's own writer, because build refuses control characters in a title or
  // a name.
  quarvel::SignatureFileContent content;
  content.freeTexts = {"free " + attack + "text", "two", "three", "four", "five"};
  content.headerText = quarvel::HeaderTextOf("Title " + attack + "end", 1);
  // 41 42 43 is "ABC", which HIT.BIN contains, so scan has to print the name.
  content.recordTexts = {quarvel::RecordTextOf({"41", "42", "43"}, 'V', "Name" + attack + "end")};
  WriteFileBytes(Path("H.SIG"), common::JoinDosLines(quarvel::SignatureFileLines(content)));
  WriteFileBytes(Path("HIT.BIN"), "..ABC..");

  EXPECT_EQ(Run({"list", Path("H.SIG")}), 0) << err;
  const std::string listed = out;
  EXPECT_EQ(Run({"scan", Path("H.SIG"), Path("HIT.BIN")}), 1) << err;
  const std::string scanned = out;
  for (const std::string& shown : {listed, scanned}) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
  }
  // The plain text around the control codes must still be there; leaving out whole names would
  // pass the checks above.
  EXPECT_NE(listed.find("text      free "), std::string::npos);
  EXPECT_NE(listed.find("title     Title "), std::string::npos);
  EXPECT_NE(listed.find("    1  Virus  Name"), std::string::npos);
  EXPECT_NE(scanned.find(Path("HIT.BIN") + ": Name"), std::string::npos);
}

TEST_F(ToolTest, ARefusedSourceWritesNothingAndNamesTheLine) {
  WriteFileBytes(Path("bad.txt"), "Good:V:4D5A\n# comment\nBad:V:4D 5A ??\n");
  EXPECT_EQ(Run({"build", Path("bad.txt"), Path("B.SIG")}), 1);
  EXPECT_NE(err.find(Path("bad.txt") + ":3: Bad: the pattern must end with a byte"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(Path("B.SIG")));
}

TEST_F(ToolTest, ARefusedSourceLeavesAnOldFileAlone) {
  BuildSample();
  const std::string before = ReadFileBytes(Path("T.SIG"));
  WriteFileBytes(Path("bad.txt"), "Bad:Q:4D5A\n");
  EXPECT_EQ(Run({"build", Path("bad.txt"), Path("T.SIG")}), 1);
  EXPECT_EQ(ReadFileBytes(Path("T.SIG")), before);
}

TEST_F(ToolTest, DamagedFilesAreReportedWithExitCode1) {
  BuildSample();
  std::string bytes = ReadFileBytes(Path("T.SIG"));
  // Finds the start of the last record line. The search begins at size - 3 to pass over the final
  // CR LF: in "one\r\ntwo\r\n", 10 bytes, it starts at 7, finds the CR at 3 and gives 5, the "t"
  // of "two".
  const std::size_t record = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  // Changes the character whatever it was: "0" becomes "1", anything else becomes "0".
  bytes[record] = bytes[record] == '0' ? '1' : '0';
  WriteFileBytes(Path("D.SIG"), bytes);
  EXPECT_EQ(Run({"list", Path("D.SIG")}), 1);
  EXPECT_NE(out.find("checksum  DIFFERS"), std::string::npos) << out;
  EXPECT_NE(err.find("damaged: the checksum differs"), std::string::npos) << err;
  EXPECT_EQ(Run({"verify", Path("D.SIG")}), 1);
  // Damage is 2 for scan, where 1 would mean a hit.
  EXPECT_EQ(Run({"scan", Path("D.SIG"), Path("D.SIG")}), 2);

  // Two lines are too few for a header, which needs six that are not blank.
  WriteFileBytes(Path("S.SIG"), "one\r\ntwo\r\n");
  EXPECT_EQ(Run({"verify", Path("S.SIG")}), 1);
  EXPECT_NE(err.find("no header"), std::string::npos) << err;
}

TEST_F(ToolTest, ScanExitCodes) {
  BuildSample();
  WriteFileBytes(Path("hit.bin"), std::string("xx\xDE\xAD\xBE\xEFyy", 8));
  // The bytes are 51 56 3F 4C: here "?" is an ordinary byte, which the wildcard of Wild has to
  // accept.
  WriteFileBytes(Path("wild.bin"), "QV?L");
  WriteFileBytes(Path("clean.bin"), "nothing");
  EXPECT_EQ(Run({"scan", Path("T.SIG"), Path("clean.bin")}), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Run({"scan", Path("T.SIG"), Path("hit.bin"), Path("clean.bin"), Path("wild.bin")}), 1);
  EXPECT_EQ(out, Path("hit.bin") + ": Plain Virus\n" + Path("wild.bin") + ": Wild Trojan\n");
  EXPECT_EQ(Run({"scan", Path("T.SIG"), Path("missing.bin")}), 2);
  EXPECT_NE(err.find("missing.bin"), std::string::npos);
  // The missing file comes first, so this also shows that the scan goes on after it.
  EXPECT_EQ(Run({"scan", Path("T.SIG"), Path("missing.bin"), Path("hit.bin")}), 1);
  std::filesystem::create_directory(Path("dir"));
  EXPECT_EQ(Run({"scan", Path("T.SIG"), Path("dir")}), 2);
  // This is the wording of a failed open; a failed read would put "read error after" behind the
  // path.
  EXPECT_NE(err.find(Path("dir") + ": Is a directory"), std::string::npos) << err;
  // A file that opens and then cannot be read: the process's own memory at address 0.
  EXPECT_EQ(Run({"scan", Path("T.SIG"), "/proc/self/mem"}), 2);
  EXPECT_NE(err.find("read error"), std::string::npos) << err;
}

TEST_F(ToolTest, UsageAndHelp) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_NE(err.find("usage: quarvelsig"), std::string::npos);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.find("build SOURCE SIGFILE"), std::string::npos);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_TRUE(out.starts_with("quarvelsig 1.21\n")) << out;
  EXPECT_EQ(err, "");
  for (const char* command : {"build", "list", "verify", "scan", "export-ndb"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run({command, "--help"}), 0);
    EXPECT_NE(out.find(std::string("usage: quarvelsig ") + command), std::string::npos);
    // The command name alone is a usage error, not a request for help.
    EXPECT_EQ(Run({command}), 2);
  }
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_NE(err.find("unknown command \"frobnicate\""), std::string::npos);
  EXPECT_EQ(Run({"list", Path("none.sig")}), 2);
  EXPECT_NE(err.find("cannot read the signature file"), std::string::npos);
  EXPECT_EQ(Run({"build", Path("none.txt"), Path("X.SIG")}), 2);
}

TEST_F(ToolTest, ExportNdbWritesEverySignatureInFileOrder) {
  WriteFileBytes(Path("src.txt"), "Plain:V:DE AD BE EF\nGap:T:44 45 *2 4F\n");
  ASSERT_EQ(Run({"build", Path("src.txt"), Path("T.SIG")}), 0) << err;
  EXPECT_EQ(Run({"export-ndb", Path("T.SIG"), Path("T.ndb")}), 0) << err;
  EXPECT_EQ(ReadFileBytes(Path("T.ndb")), "Plain:0:*:deadbeef\nGap:0:*:4445????4f\n");
  EXPECT_EQ(out, "wrote " + Path("T.ndb") + ": 2 signatures\n");

  EXPECT_EQ(Run({"export-ndb", Path("T.SIG")}), 2);
  EXPECT_EQ(Run({"export-ndb", Path("missing.SIG"), Path("M.ndb")}), 2);
  WriteFileBytes(Path("bad.SIG"), "one\r\ntwo\r\n");
  EXPECT_EQ(Run({"export-ndb", Path("bad.SIG"), Path("B.ndb")}), 1);
}

TEST_F(ToolTest, ScanWithTheEngineAndWithTheReferenceFindTheSame) {
  WriteFileBytes(Path("src.txt"), "Plain:V:DE AD BE EF\nWild:T:51 56 ?? 4C\nShort:V:41 42\n");
  ASSERT_EQ(Run({"build", Path("src.txt"), Path("T.SIG")}), 0) << err;
  // Two blocks: the first holds two signatures, the second one of them again.
  std::string bytes = "AB..QVxL" + std::string(65521 - 8, '.') + "\xDE\xAD\xBE\xEF";
  // 8 + 65,513 bytes fill the first block of 65,521 exactly, so DE is the first byte of the second
  // block.
  WriteFileBytes(Path("f.bin"), bytes);
  // Within a block the hits follow the record order, not the place in the file: Short matches at
  // offset 0 and Wild at 4, yet Wild is record 2 and Short record 3. Plain is record 1 but comes
  // last, because its block does.
  const std::string expected =
      Path("f.bin") + ": Wild Trojan\n" + Path("f.bin") + ": Short Virus\n" + Path("f.bin") + ": Plain Virus\n";
  EXPECT_EQ(Run({"scan", Path("T.SIG"), Path("f.bin")}), 1) << err;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(Run({"scan", "--reference", Path("T.SIG"), Path("f.bin")}), 1) << err;
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace quarvelsig
