/*
 * Checks the way from a source text to the bytes of a signature file and back. Tables feed
 * ParsePattern and CheckEntry one input a row, and the parser tests compare the line numbers of
 * the collected errors. The BuildSignatureFile tests fill a SignatureSource by hand, without the
 * parser, so a failure there points at the writer. What it writes is judged by quarvel's own
 * SignatureFileReader, which takes the lines in file order through Load and gives its verdict when
 * Finish is called.
 */
#include "quarvelsig/signature_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/dos_lines.h"
#include "quarvel/signatures/signature_file.h"

namespace quarvelsig {
namespace {

// The braces reach the range constructor of vector: a pointer to const char* cannot become a
// string, so the two iterators are not taken for two elements.
std::vector<std::string> Tokens(std::initializer_list<const char*> t) { return {t.begin(), t.end()}; }

// Leaves line at 0, the value for an entry that did not come from a source text; a test that needs
// a line number sets it afterwards.
SourceEntry Entry(std::string name, char classLetter, std::vector<std::string> tokens) {
  SourceEntry e;
  e.name = std::move(name);
  e.classLetter = classLetter;
  e.tokens = std::move(tokens);
  return e;
}

// The file as quarvel reads it.
quarvel::SignatureFileReader Load(const std::string& bytes) {
  quarvel::SignatureFileReader reader;
  for (const std::string& line : common::SplitDosLines(bytes)) reader.AddLine(line);
  return reader;
}

// Refused rows have an empty token list because tokens are compared for accepted rows alone; what
// ParsePattern leaves in tokens after a failure is not pinned down.
TEST(ParsePattern, Table) {
  const struct {
    std::string pattern;
    bool ok;
    std::vector<std::string> tokens;
    const char* note;
  } rows[] = {
      {"4D5A??*350", true, Tokens({"4D", "5A", "??", "*3", "50"}), "tokens run together"},
      {" 4d 5a\t?? *9 ff ", true, Tokens({"4D", "5A", "??", "*9", "FF"}), "blanks, tabs, lower case"},
      {"4D 5", false, {}, "odd number of digits"},
      {"4D 5 A", false, {}, "a byte split by a blank"},
      {"4G", false, {}, "not hex"},
      {"4D *0 50", false, {}, "a gap of zero bytes"},
      {"4D *A 50", false, {}, "a gap without a digit"},
      {"4D ?A", false, {}, "half a wildcard"},
      {"   ", false, {}, "empty"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.note) + ": " + row.pattern);
    std::vector<std::string> tokens;
    std::string reason;
    EXPECT_EQ(ParsePattern(row.pattern, tokens, reason), row.ok) << reason;
    if (row.ok) {
      EXPECT_EQ(tokens, row.tokens);
    } else {
      EXPECT_FALSE(reason.empty());
    }
  }
}

// Mixes CR LF and LF line ends, and puts blanks before a key, around the colons and after the
// title, to show that these are cut off while the blank inside "Beta Two" stays.
TEST(ParseSignatureSource, ReadsTitleTextsAndEntries) {
  const std::string text =
      "# a comment\r\n"
      "\r\n"
      "title: My board's signatures  \r\n"
      "text: first free line\n"
      "  # an indented comment\n"
      "Alpha:V:4D 5A ?? 50\n"
      "  Beta Two : T : DE AD *2 BE EF\n";
  SignatureSource source;
  std::vector<SourceError> errors;
  ASSERT_TRUE(ParseSignatureSource(text, source, errors));
  EXPECT_EQ(source.title, "My board's signatures");
  EXPECT_EQ(source.texts, std::vector<std::string>{"first free line"});
  ASSERT_EQ(source.entries.size(), 2u);
  EXPECT_EQ(source.entries[0].name, "Alpha");
  EXPECT_EQ(source.entries[0].line, 6);
  EXPECT_EQ(source.entries[1].name, "Beta Two");
  EXPECT_EQ(source.entries[1].classLetter, 'T');
  EXPECT_EQ(source.entries[1].tokens, Tokens({"DE", "AD", "*2", "BE", "EF"}));
}

// One run must collect all five errors, so parsing has to go on after a bad line.
TEST(ParseSignatureSource, NamesEveryBadLine) {
  const std::string text =
      "title: one\n"
      "title: two\n"               // 2
      "Alpha:X:4D5A\n"             // 3 bad class
      "just words\n"               // 4 no colons
      "Beta:V:4D 5G\n"             // 5 bad token
      "text: 1\ntext: 2\ntext: 3\ntext: 4\ntext: 5\n"
      "text: 6\n"                  // 11 sixth text
      "Gamma:V:4D5A\n";
  SignatureSource source;
  std::vector<SourceError> errors;
  EXPECT_FALSE(ParseSignatureSource(text, source, errors));
  std::vector<int> lines;
  for (const SourceError& e : errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 11}));
  EXPECT_EQ(source.entries.size(), 1u);
}

TEST(ParseSignatureSource, RefusesTheThousandAndFirstSignature) {
  std::string text;
  for (int i = 0; i < 1001; ++i) text += "S" + std::to_string(i) + ":V:AABB\n";
  SignatureSource source;
  std::vector<SourceError> errors;
  EXPECT_FALSE(ParseSignatureSource(text, source, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 1001);
}

TEST(CheckEntry, RefusesWhatTheFormatCannotHold) {
  // The record text is 2 count digits, 122 characters of tokens, the kind, the class and the name:
  // 127 with a name of 1. At two characters of the line for each of them that makes 254; a name of
  // 2 would need 256, past the 255 allowed.
  std::vector<std::string> sixtyOne(61, "AA");
  std::vector<std::string> fits128 = {"AA", "*9", "*9", "*9", "*9", "*9", "*9", "*8", "BB"};  // 2 + 108 + 16 + 2
  std::vector<std::string> over128 = {"AA", "*9", "*9", "*9", "*9", "*9", "*9", "*9", "BB"};  // 2 + 126 + 2
  const struct {
    SourceEntry entry;
    bool ok;
    const char* note;
  } rows[] = {
      {Entry("Fine", 'V', Tokens({"4D", "5A"})), true, "plain"},
      {Entry(std::string(29, 'n'), 'V', Tokens({"4D"})), true, "name of 29"},
      {Entry(std::string(30, 'n'), 'V', Tokens({"4D"})), false, "name of 30"},
      {Entry("", 'V', Tokens({"4D"})), false, "empty name"},
      {Entry("Tab\there", 'V', Tokens({"4D"})), false, "control character in the name"},
      {Entry("Caf\x82", 'V', Tokens({"4D"})), false, "not ASCII"},
      {Entry("Lead", 'V', Tokens({"??", "4D"})), false, "leading wildcard"},
      {Entry("Lead", 'V', Tokens({"*2", "4D"})), false, "leading gap"},
      {Entry("Tail", 'V', Tokens({"4D", "??"})), false, "trailing wildcard"},
      {Entry("Tail", 'V', Tokens({"4D", "*1"})), false, "trailing gap"},
      {Entry("X", 'V', sixtyOne), true, "61 tokens and a name of 1: a line of 254"},
      {Entry("XY", 'V', sixtyOne), false, "61 tokens and a name of 2: one character too many"},
      {Entry("G", 'V', fits128), true, "expanded to exactly 128"},
      {Entry("G", 'V', over128), false, "expanded beyond 128"},
      {Entry("Class", 'X', Tokens({"4D"})), false, "bad class"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string reason = CheckEntry(row.entry, 7);
    EXPECT_EQ(reason.empty(), row.ok) << reason;
  }
}

TEST(BuildSignatureFile, LoadsBackAsWritten) {
  SignatureSource source;
  source.title = "Round trip";
  // One text of five: the writer must fill the other four, or the header would not be the sixth
  // line, where the reader looks for it.
  source.texts = {"only one text"};
  source.entries = {Entry("Alpha", 'V', Tokens({"4D", "5A", "??", "50"})),
                    Entry("Beta", 'T', Tokens({"DE", "*3", "EF"})),
                    Entry(std::string(29, 'z'), 'V', std::vector<std::string>(45, "01"))};
  // Enough records for the line numbers to pass 255, where the line key wraps.
  for (int i = 0; i < 300; ++i) source.entries.push_back(Entry("N" + std::to_string(i), 'V', Tokens({"AA", "BB"})));
  std::string bytes;
  std::vector<SourceError> errors;
  // errors[0] is evaluated only when the build fails, and a failed build has put its problems
  // there.
  ASSERT_TRUE(BuildSignatureFile(source, bytes, errors)) << errors[0].reason;

  quarvel::SignatureFileReader reader = Load(bytes);
  EXPECT_EQ(reader.Finish(), quarvel::SignatureFileReader::Verdict::Accepted);
  EXPECT_TRUE(reader.Header().ChecksumStated);
  // The title and the count word come back with the blank that follows them in the header. The
  // count 303 is the three entries above and the 300 of the loop.
  EXPECT_EQ(reader.Header().Title, "Round trip ");
  EXPECT_EQ(reader.Header().CountWord, "303 ");
  EXPECT_EQ(quarvel::NastiesTextOf(reader.Header().CountWord), "303 nasties");
  ASSERT_EQ(reader.Records().size(), 303u);
  EXPECT_EQ(reader.Records()[0].PatternText, "4D5A??50");
  EXPECT_EQ(reader.Records()[0].NameField, "VAlpha");
  EXPECT_EQ(reader.Records()[1].PatternText, "DE??????EF");
  EXPECT_EQ(reader.Records()[1].NameField, "TBeta");
  EXPECT_EQ(reader.Records()[2].NameField, "V" + std::string(29, 'z'));
  EXPECT_EQ(reader.Records()[302].NameField, "VN299");

  const std::vector<std::string> lines = common::SplitDosLines(bytes);
  EXPECT_EQ(lines[0], "only one text");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 255u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

// A source without entries is valid, and its empty title falls back to kDefaultTitle.
TEST(BuildSignatureFile, AnEmptySourceGivesAHeaderOnlyFile) {
  std::string bytes;
  std::vector<SourceError> errors;
  ASSERT_TRUE(BuildSignatureFile(SignatureSource(), bytes, errors));
  quarvel::SignatureFileReader reader = Load(bytes);
  EXPECT_EQ(reader.Finish(), quarvel::SignatureFileReader::Verdict::Accepted);
  EXPECT_EQ(reader.Header().Title, std::string(kDefaultTitle) + " ");
  EXPECT_TRUE(reader.Records().empty());
}

// The sources have no entries, so the title alone must cause the refusal. The title of 61
// characters is one longer than kMaxTitle.
TEST(BuildSignatureFile, RefusesTitlesTheHeaderCannotHold) {
  for (const std::string& title :
       std::vector<std::string>{"12 signatures", "v1.2", "a::b", std::string(61, 't'), "bell\a"}) {
    SCOPED_TRACE(title);
    SignatureSource source;
    source.title = title;
    std::string bytes;
    std::vector<SourceError> errors;
    EXPECT_FALSE(BuildSignatureFile(source, bytes, errors));
    EXPECT_FALSE(errors.empty());
  }
}

TEST(BuildSignatureFile, NamesTheSourceLineOfARefusedEntry) {
  SignatureSource source;
  SourceEntry bad = Entry("Trailing", 'V', Tokens({"4D", "??"}));
  bad.line = 12;
  source.entries = {Entry("Good", 'V', Tokens({"4D"})), bad};
  std::string bytes;
  std::vector<SourceError> errors;
  EXPECT_FALSE(BuildSignatureFile(source, bytes, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 12);
  // The name in the reason is what identifies an entry whose line is 0.
  EXPECT_NE(errors[0].reason.find("Trailing"), std::string::npos);
}

}  // namespace
}  // namespace quarvelsig
