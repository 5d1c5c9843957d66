/*
 * Checks the import of .ndb text at every level, from one line to the whole command. The
 * ConvertNdbLine tables pin the pattern, skip reason, name and class of single lines, and the
 * ImportNdb tests pin counting and line numbering over a whole text. NdbSourceText is tested by a
 * round trip: its text is parsed, built into a signature file and loaded by quarvel's own reader,
 * so importer, writer and reader have to agree. RunImportNdbTest runs the command on files in a
 * temporary directory and looks at the exit code, both streams and the disk. Messages are matched
 * literally, so rewording one means changing it here too.
 */
#include "quarvelsig/import_ndb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "common/text/dos_lines.h"
#include "quarvel/signatures/signature_file.h"

namespace quarvelsig {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

std::string Joined(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
  return text;
}

std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A signature of `bytes` bytes in the database's lower-case hex.
std::string Hex(std::size_t bytes) { return Repeated("a5", bytes); }

TEST(ConvertNdbLine, PatternsAndSkips) {
  // The LineTooLong row has 54 bytes, which take 108 digits. Digits and name share 123 characters
  // here, so 15 remain for the name, one fewer than the 16 a shortened name must keep.
  const struct {
    std::string line;
    std::optional<NdbSkip> skip;  // empty: imported with `pattern`
    // Tokens joined by single blanks; left empty and not looked at when the row expects a skip.
    std::string pattern;
    const char* note;
  } rows[] = {
      {"Plain:0:*:4d5a9000", {}, "4D 5A 90 00", "lower-case bytes"},
      {"Upper:0:*:AaBbCc", {}, "AA BB CC", "mixed case"},
      {"Any:0:*:aabb??ccdd", {}, "AA BB ?? CC DD", "one wildcard byte"},
      {"Gap:0:*:aabb{3}cc", {}, "AA BB *3 CC", "fixed gap"},
      {"Gap9:0:*:aa{9}bb", {}, "AA *9 BB", "the longest gap of one token"},
      {"Gap10:0:*:aa{10}bb", {}, "AA *9 ?? BB", "a gap just over one token"},
      {"Gap12:0:*:aa{12}bb", {}, "AA *9 *3 BB", "a long gap in several tokens"},
      {"Merged:0:*:aa????{2}??bb", {}, "AA *5 BB", "neighbouring wildcards are one gap"},
      {"Zero:0:*:aa{0}bb", {}, "AA BB", "a gap of no bytes"},
      {"Max:0:*:aa{62}bb", {}, "AA *9 *9 *9 *9 *9 *9 *8 BB", "64 bytes from first to last"},
      {"Levels:0:*:aabb:51", {}, "AA BB", "a minimum engine level"},
      {"Levels2:0:*:aabb:51:255", {}, "AA BB", "both engine levels"},
      {"Pe:1:*:aabb", {}, "AA BB", "PE files"},
      {"Elf:6:*:aabb", {}, "AA BB", "ELF files"},
      {"Macho:9:*:aabb", {}, "AA BB", "Mach-O files"},
      {"Zeros:00:*:aabb", {}, "AA BB", "a target kind with a leading zero"},
      {"Blanks: 0 : * : aabb ", {}, "AA BB", "blanks around fields"},
      {"Start:0:0:aabb", NdbSkip::Anchored, "", "offset 0"},
      {"Entry:1:EP+10:aabb", NdbSkip::Anchored, "", "offset from the entry point"},
      {"End:0:EOF-4:aabb", NdbSkip::Anchored, "", "offset from the end"},
      {"Html:3:*:aabb", NdbSkip::TargetType, "", "normalised HTML"},
      {"Text:7:*:aabb", NdbSkip::TargetType, "", "normalised text"},
      {"Pdf:10:*:aabb", NdbSkip::TargetType, "", "a two-digit kind"},
      {"Alt:0:*:aa(bb|cc)dd", NdbSkip::Alternatives, "", "alternatives"},
      {"Not:0:*:aa!(bb)cc", NdbSkip::Alternatives, "", "a negation"},
      {"Nib1:0:*:aab?cc", NdbSkip::NibbleWildcard, "", "low nibble wildcard"},
      {"Nib2:0:*:aa?bcc", NdbSkip::NibbleWildcard, "", "high nibble wildcard"},
      {"Range:0:*:aa{2-4}bb", NdbSkip::VariableGap, "", "n to m"},
      {"UpTo:0:*:aa{-4}bb", NdbSkip::VariableGap, "", "up to n"},
      {"AtLeast:0:*:aa{4-}bb", NdbSkip::VariableGap, "", "at least n"},
      {"Square:0:*:aa[1-2]bb", NdbSkip::VariableGap, "", "square-bracket range"},
      {"Star:0:*:aa*bb", NdbSkip::UnboundedGap, "", "unbounded gap"},
      {"Lead:0:*:??aabb", NdbSkip::EdgeWildcard, "", "begins with a wildcard"},
      {"LeadGap:0:*:{2}aabb", NdbSkip::EdgeWildcard, "", "begins with a gap"},
      {"Trail:0:*:aabb{3}", NdbSkip::EdgeWildcard, "", "ends with a gap"},
      {"Long:0:*:" + Hex(65), NdbSkip::TooLong, "", "65 bytes"},
      {"LongGap:0:*:aa{63}bb", NdbSkip::TooLong, "", "65 bytes by a gap"},
      {"Huge:0:*:aa{99999999999999999999999}bb", NdbSkip::TooLong, "", "a gap beyond any count"},
      {"Win.Worm.LongFamilyName-1:0:*:" + Hex(54), NdbSkip::LineTooLong, "",
       "54 bytes leave 15 characters for the name"},
      {"only:three:fields", NdbSkip::Malformed, "", "three fields"},
      {"a:0:*:aabb:1:2:3", NdbSkip::Malformed, "", "seven fields"},
      {":0:*:aabb", NdbSkip::Malformed, "", "no name"},
      {"a:x:*:aabb", NdbSkip::Malformed, "", "target kind not a number"},
      {"a:0::aabb", NdbSkip::Malformed, "", "no offset"},
      {"a:0:*:", NdbSkip::Malformed, "", "no signature"},
      {"a:0:*:aab", NdbSkip::Malformed, "", "odd number of digits"},
      {"a:0:*:aa?", NdbSkip::Malformed, "", "a lone question mark"},
      {"a:0:*:aazz", NdbSkip::Malformed, "", "not hex"},
      {"a:0:*:aa bb", NdbSkip::Malformed, "", "a blank inside"},
      {"a:0:*:aa{bb", NdbSkip::Malformed, "", "an open brace"},
      {"a:0:*:aa{x}bb", NdbSkip::Malformed, "", "a brace without a number"},
      {"a:0:*:aa{1-2-3}bb", NdbSkip::Malformed, "", "two dashes"},
      {"a:0:*:aa}bb", NdbSkip::Malformed, "", "a stray brace"},
      {"a:0:*:{3}", NdbSkip::Malformed, "", "no byte at all"},
  };
  for (const auto& row : rows) {
    // Both tables run in one loop, so the trace is what tells which row a failure belongs to.
    SCOPED_TRACE(std::string(row.note) + ": " + row.line);
    // Index 0 checks each row as if it were the first signature of a file, whatever its place in
    // this table.
    const NdbLine converted = ConvertNdbLine(row.line, 0);
    if (!row.skip) {
      // A failed ASSERT leaves the whole test, so the rows after it are not run; the EXPECTs below
      // let the loop go on.
      ASSERT_TRUE(converted.imported) << NdbSkipText(converted.skip) << " " << converted.detail;
      EXPECT_EQ(Joined(converted.entry.tokens), row.pattern);
      continue;
    }
    EXPECT_FALSE(converted.imported);
    // The streamed text names the reason that was found, which the bare enum value would not make
    // readable.
    EXPECT_EQ(converted.skip, *row.skip) << NdbSkipText(converted.skip) << " " << converted.detail;
    // A detail is promised for malformed lines, so the other reasons are not held to one.
    if (*row.skip == NdbSkip::Malformed) {
      EXPECT_FALSE(converted.detail.empty());
    }
  }
}

// The class comes from the full name, before any cut: "Win.Downloader.LongFamily-Trojan" loses its
// last three letters but is still a "T". Names that the source format would read as something else
// get a "_": in front's place for "#", at the end for "title" and "text", because those words
// followed directly by a colon are key lines.
TEST(ConvertNdbLine, NamesAndClasses) {
  // 38 characters, more than the name field's 29, so each row that uses it has its name cut.
  const std::string long40 = "Win.Worm.AVeryLongFamilyName-1234567-0";
  // The last three rows show how digits and name share 123 characters. 47 bytes are 94 digits and
  // leave 29, the full field; 48 bytes are 96 digits and leave 27; 53 bytes are 106 digits and
  // leave 17. The pattern is never shortened to make room, the name gives way.
  const struct {
    std::string line;
    std::string name;
    char classLetter;
    const char* note;
  } rows[] = {
      {"Win.Virus.Sality-1:0:*:aabb", "Win.Virus.Sality-1", 'V', "kept as it is"},
      {"Win.Trojan.Agent-1:0:*:aabb", "Win.Trojan.Agent-1", 'T', "a trojan"},
      {"unix.TROJAN.mirai:0:*:aabb", "unix.TROJAN.mirai", 'T', "trojan in capitals"},
      {"Win.Backdoor.Poison:0:*:aabb", "Win.Backdoor.Poison", 'T', "a backdoor is a trojan"},
      {"Win.Downloader.LongFamily-Trojan:0:*:aabb", "Win.Downloader.LongFamily-Tro", 'T',
       "the class is read before the name is cut"},
      {long40 + ":0:*:aabb", long40.substr(0, 29), 'V', "cut to the name field"},
      {"Bad\x01Name\xE9:0:*:aabb", "Bad_Name_", 'V', "unprintable characters"},
      {"#Hash:0:*:aabb", "_Hash", 'V', "would read as a comment"},
      {"title:0:*:aabb", "title_", 'V', "would read as the title key"},
      {"text:0:*:aabb", "text_", 'V', "would read as a text key"},
      {"Name with blanks:0:*:aabb", "Name with blanks", 'V', "blanks inside"},
      {long40 + ":0:*:" + Hex(47), long40.substr(0, 29), 'V', "47 bytes leave the whole name field"},
      {long40 + ":0:*:" + Hex(48), long40.substr(0, 27), 'V', "48 bytes: the name gives two characters"},
      {long40 + ":0:*:" + Hex(53), long40.substr(0, 17), 'V', "53 bytes: the name gives twelve"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.note) + ": " + row.line);
    const NdbLine converted = ConvertNdbLine(row.line, 0);
    ASSERT_TRUE(converted.imported) << NdbSkipText(converted.skip) << " " << converted.detail;
    EXPECT_EQ(converted.entry.name, row.name);
    EXPECT_EQ(converted.entry.classLetter, row.classLetter);
  }
}

// Mixes CR LF and LF line ends and leaves the last line without one, so a splitter that relied on
// a final line end would lose "Four".
TEST(ImportNdb, CountsLinesAndNamesMalformedOnes) {
  const std::string ndb =
      "# a comment\r\n"
      "\r\n"
      "One:0:*:aabbcc\r\n"
      "Two:0:0:aabbcc\r\n"
      "broken line\r\n"
      "   \r\n"
      "Three:0:*:aa(bb|cc)dd\n"
      "Four:0:*:ddeeff";  // no line end after the last line
  const NdbImport imported = ImportNdb(ndb);
  EXPECT_EQ(imported.signatureLines, 5u);
  // Fatal on a mismatch, because the checks below index both entries.
  ASSERT_EQ(imported.source.entries.size(), 2u);
  EXPECT_EQ(imported.source.entries[0].name, "One");
  // The entry keeps its line in the database, not its place among the imported ones, so the
  // comment and the blank line before it are included.
  EXPECT_EQ(imported.source.entries[0].line, 3);
  EXPECT_EQ(imported.source.entries[1].name, "Four");
  EXPECT_EQ(Joined(imported.source.entries[1].tokens), "DD EE FF");
  // "Two", the broken line and "Three"; with the two imported entries they make up the five
  // signature lines.
  EXPECT_EQ(imported.skippedTotal, 3u);
  EXPECT_EQ(imported.skipped[static_cast<std::size_t>(NdbSkip::Anchored)], 1u);
  EXPECT_EQ(imported.skipped[static_cast<std::size_t>(NdbSkip::Alternatives)], 1u);
  ASSERT_EQ(imported.malformed.size(), 1u);
  EXPECT_EQ(imported.malformed[0].line, 5u);  // blank and comment lines count in the numbering
}

// The lines are named Sig-0 to Sig-1002. The first 1000 fill the table, so the last one kept is
// Sig-999, and the three after it are counted as skipped while the import itself goes on.
TEST(ImportNdb, StopsTakingSignaturesAtAFullTable) {
  std::string ndb;
  for (int i = 0; i < 1003; ++i) ndb += "Sig-" + std::to_string(i) + ":0:*:0102" + Hex(2) + "\n";
  const NdbImport imported = ImportNdb(ndb);
  EXPECT_EQ(imported.source.entries.size(), quarvel::kMaxSignatures);
  EXPECT_EQ(imported.source.entries.back().name, "Sig-999");
  EXPECT_EQ(imported.skipped[static_cast<std::size_t>(NdbSkip::TableFull)], 3u);
}

// The file quarvel loads from the source text the import writes.
quarvel::SignatureFileReader BuildAndLoad(const std::string& sourceText) {
  SignatureSource source;
  std::vector<SourceError> errors;
  std::string bytes;
  // The build runs only after a successful parse. If either fails, the first error's reason is
  // shown and the reader below is fed whatever bytes hold, which is nothing after a failed parse.
  EXPECT_TRUE(ParseSignatureSource(sourceText, source, errors) && BuildSignatureFile(source, bytes, errors))
      << (errors.empty() ? "" : errors[0].reason);
  quarvel::SignatureFileReader reader;
  for (const std::string& line : common::SplitDosLines(bytes)) reader.AddLine(line);
  return reader;
}

// The names are chosen to collide with the source format. "title" must come back as a record and
// not set the title, and the "#Hash" line is dropped as a comment by ImportNdb, although
// ConvertNdbLine called directly turns the same line into "_Hash".
TEST(NdbSourceText, LoadsAsImported) {
  const std::string ndb =
      "title:0:*:aabb\n"
      "#Hash:0:*:ccdd\n"  // a comment line of the database
      "Gap12:0:*:aa{12}bb\n"
      "Win.Trojan.X:0:*:0102??03\n"
      "Win.Worm.AVeryLongFamilyName-1234567-0:0:*:" +
      Hex(53) + "\n";
  const NdbImport imported = ImportNdb(ndb);
  // Five lines went in; the comment line makes no entry.
  ASSERT_EQ(imported.source.entries.size(), 4u);
  // If the line break in this origin survived, the rest would stand on a line of its own as
  // "name:V:aabb.ndb". That is no comment, and its pattern fails at ".n", so the parse in
  // BuildAndLoad would fail.
  const std::string text = NdbSourceText(imported, "evil\nname:V:aabb.ndb");
  const quarvel::SignatureFileReader reader = BuildAndLoad(text);
  ASSERT_EQ(reader.Finish(), quarvel::SignatureFileReader::Verdict::Accepted);
  // The loaded form differs from the source form: the class letter stands in front of the name,
  // and gaps are expanded to two "?" a byte, so {12} becomes 24. The last name is cut to 17
  // characters because its 53 bytes take 106 of the 123.
  const struct {
    std::string nameField, pattern;
  } expected[] = {
      {"Vtitle_", "AABB"},
      {"VGap12", "AA" + std::string(24, '?') + "BB"},
      {"TWin.Trojan.X", "0102??03"},
      {"VWin.Worm.AVeryLon", Repeated("A5", 53)},
  };
  ASSERT_EQ(reader.Records().size(), std::size(expected));  // the origin's line end made no record
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].nameField);
    EXPECT_EQ(reader.Records()[i].NameField.str(), expected[i].nameField);
    EXPECT_EQ(reader.Records()[i].PatternText.str(), expected[i].pattern);
  }
}

// Gives each test its own directory and collects what the command prints, so that no test depends
// on files or output of another.
class RunImportNdbTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    // Cleared on each call, so checks after a Run see that call's output alone, even when a test
    // calls it several times.
    out.clear();
    err.clear();
    // RunImportNdb expects the command word as its first argument; tests pass just what follows
    // it.
    args.insert(args.begin(), "import-ndb");
    return RunImportNdb(args, streams);
  }
  ScopedTempDir temp;
  std::string out, err;
  common::OutputStreams streams{[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
};

// The summary lists the kinds that occurred and leaves out those with a count of zero. The four
// skipped lines are 1 malformed, 1 anchored and 2 with alternatives. Counts go to the output
// stream, while the malformed line is named on the error stream with its number, 5.
TEST_F(RunImportNdbTest, WritesTheSourceAndTheSummary) {
  const std::string ndb = temp / "test.ndb";
  const std::string source = temp / "test.txt";
  WriteFileBytes(ndb, "Good:0:*:aabbcc\nAnchored:0:0:aabbcc\nAlt:0:*:aa(bb|cc)\nAlt2:0:*:(aa|bb)cc\nbad\n");
  EXPECT_EQ(Run({ndb, source}), 0) << err;
  EXPECT_EQ(out, ndb + ": 5 signature lines, 1 imported, 4 skipped\n"
                       "  skipped        1  malformed lines\n"
                       "  skipped        1  anchored offset (not \"*\")\n"
                       "  skipped        2  alternatives (a|b), negations and other parenthesised parts\n"
                       "wrote " + source + ": 1 signatures\n");
  EXPECT_EQ(err, ndb + ":5: malformed, skipped: 1 field, a body signature has 4 to 6 "
                       "(NAME:TARGET:OFFSET:HEX[:MINLEVEL[:MAXLEVEL]])\n");
  // The leading line end pins the signature to the start of a line, so a match inside a comment
  // line would not pass.
  EXPECT_NE(ReadFileBytes(source).find("\nGood:V:AA BB CC\n"), std::string::npos) << ReadFileBytes(source);
}

TEST_F(RunImportNdbTest, NamesOnlyTheFirstMalformedLines) {
  const std::string ndb = temp / "garbage.ndb";
  std::string text = "Good:0:*:aabb\n";
  for (int i = 0; i < 25; ++i) text += "garbage\n";
  WriteFileBytes(ndb, text);
  EXPECT_EQ(Run({ndb, temp / "out.txt"}), 0) << err;
  EXPECT_NE(err.find(ndb + ":21: malformed"), std::string::npos) << err;
  EXPECT_EQ(err.find(ndb + ":22: malformed"), std::string::npos) << err;
  EXPECT_NE(err.find(ndb + ": 5 more malformed lines skipped\n"), std::string::npos) << err;
}

// Exit code 1 means that the database was read but gave nothing, 2 that the arguments or a file
// were at fault. The steps reuse the same two paths, so their order matters: the source must not
// exist until the first check has shown that it was not written.
TEST_F(RunImportNdbTest, RefusesWhatItCannotDo) {
  const std::string ndb = temp / "test.ndb";
  const std::string source = temp / "out.txt";
  WriteFileBytes(ndb, "Anchored:0:0:aabbcc\n");

  SCOPED_TRACE("nothing importable");
  EXPECT_EQ(Run({ndb, source}), 1);
  EXPECT_NE(err.find("no signature of " + ndb + " could be imported; " + source + " not written"), std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(source));

  WriteFileBytes(ndb, "");
  EXPECT_EQ(Run({ndb, source}), 1) << "an empty database";

  EXPECT_EQ(Run({temp / "missing.ndb", source}), 2);
  EXPECT_NE(err.find("cannot read the database"), std::string::npos) << err;
  EXPECT_NE(err.find("missing.ndb"), std::string::npos) << err;

  // Needs an importable signature, otherwise the run could end with code 1 for an empty result and
  // the refusal would go untested.
  WriteFileBytes(ndb, "Good:0:*:aabbcc\n");
  EXPECT_EQ(Run({ndb, ndb}), 2) << "the database as its own target";
  // The exit code alone would not show that the database was left as it was.
  EXPECT_EQ(ReadFileBytes(ndb), "Good:0:*:aabbcc\n");

  // The database is good here, so the missing directory is what stops the run.
  EXPECT_EQ(Run({ndb, temp / "no-such-dir/out.txt"}), 2);
  EXPECT_NE(err.find("cannot write the source"), std::string::npos) << err;

  EXPECT_EQ(Run({ndb}), 2);
  EXPECT_NE(err.find("usage: quarvelsig import-ndb NDB SOURCE"), std::string::npos) << err;
  EXPECT_EQ(Run({ndb, source, "extra"}), 2);

  // Asking for help is a success and prints the usage to the output stream; wrong arguments print
  // it to the error stream and return 2.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.find("usage: quarvelsig import-ndb NDB SOURCE"), std::string::npos) << out;
  EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
}  // namespace quarvelsig
