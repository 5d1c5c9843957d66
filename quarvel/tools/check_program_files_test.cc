#include "quarvel/tools/check_program_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel/signatures/signature_file.h"
#include "quarvel/signatures/signature_test_support.h"
#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using namespace quarvel::test_support;

// An empty phrase is found in every document, so every upload would pass the
// public-domain test; the empty line that ends a file after its phrases is no phrase.
TEST(FirstEmptyPhrase, AnEmptyOrBlankLineIsOneButTheFilesLastLineAfterOthers) {
  struct Case {
    const char* note;
    std::vector<std::string> text;
    std::optional<std::size_t> empty;
  };
  const Case cases[] = {
      {"phrases only", {"PUBLIC DOMAIN", "FREEWARE"}, std::nullopt},
      {"an empty line between phrases", {"PUBLIC DOMAIN", "", "FREEWARE"}, 1},
      {"a line of blanks", {"PUBLIC DOMAIN", "   ", "FREEWARE"}, 1},
      {"the last line empty after phrases", {"PUBLIC DOMAIN", "FREEWARE", ""}, std::nullopt},
      {"two empty lines at the end", {"PUBLIC DOMAIN", "", ""}, 1},
      {"a file of one empty line", {""}, 0},
      {"no lines", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(FirstEmptyPhrase(c.text), c.empty);
  }
}

// A signature file is read as a run reads it, so that what the check calls in order is
// what a call loads.
TEST(CheckSignatureFile, ASignatureFileIsJudgedAsARunLoadsIt) {
  ScopedTempDir temp;
  const std::vector<std::string> records = {RecordTextOf({"4D", "5A"}, 'V', "Alpha"),
                                            RecordTextOf({"01", "??", "02"}, 'T', "Beta")};
  struct Case {
    const char* note;
    std::optional<std::string> bytes;  // nothing: no file
    bool loads;
    std::string found;
  };
  const Case cases[] = {
      {"a good file", SignatureFileBytes(records, "Our table"), true, ": \"Our table\", 2 signatures"},
      {"no file", std::nullopt, false, " cannot be read; build it"},
      {"fewer than six lines", "one\r\ntwo\r\n", false, " has no header (fewer than six lines); build it"},
      {"a checksum that does not hold", SignatureFileBytes(records, "Our table", 12345), false,
       " is damaged: its checksum does not hold; build it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string path = temp / "quarvel.SIG";
    std::filesystem::remove(path);
    if (c.bytes) WriteFileBytes(path, *c.bytes);
    CheckLines check = QuietLines();
    EXPECT_EQ(CheckSignatureFile(check, "signature file", path, "build it"), c.loads);
    const std::string kind = c.loads ? "ok       " : "PROBLEM  ";
    EXPECT_EQ(TextsOf(check), std::vector<std::string>{kind + "signature file: " + path + c.found});
  }
}

// A waiting update is what the next call installs: it is checked first, and a signature
// file beside it is checked too, but its absence is no problem.
TEST(CheckSignatureFiles, AWaitingUpdateIsCheckedBeforeTheFileItReplaces) {
  ScopedTempDir temp;
  const std::string bytes = SignatureFileBytes({RecordTextOf({"4D", "5A"}, 'V', "Alpha")}, "Update");
  WriteFileBytes(temp / "ZUP.UPD", bytes);
  RunState state;
  state.ProgramDirectory = temp.path() + "/";
  state.ProgramBaseName = "quarvel";
  CheckLines check = QuietLines();
  CheckSignatureFiles(state, check);
  EXPECT_EQ(TextsOf(check),
            std::vector<std::string>{"ok       signature update (ZUP.UPD): " + temp / "ZUP.UPD" +
                                     ": \"Update\", 1 signatures"});

  WriteFileBytes(temp / "quarvel.SIG", "cut\r\n");
  CheckLines both = QuietLines();
  CheckSignatureFiles(state, both);
  ASSERT_EQ(TextsOf(both).size(), 2u);
  EXPECT_EQ(TextsOf(both)[1], "PROBLEM  signature file: " + temp / "quarvel.SIG" +
                                  " has no header (fewer than six lines); build one with \"quarvelsig build "
                                  "signatures.txt " + temp / "quarvel.SIG" + "\"");
}

// The letters that need a template get no text of it when it is missing; the intro and
// add-on texts are optional.
TEST(CheckTemplates, TheMissingTemplatesAreNamedAndTheOptionalOnesAreNot) {
  ScopedTempDir temp;
  for (const char* name : {"THANKS", "NOTPD", "BADFI", "IDIOT", "ADDON"})
    WriteFileBytes(temp / (std::string(name) + ".zup"), "x");
  RunState state;
  state.ProgramDirectory = temp.path() + "/";
  CheckLines check = QuietLines();
  CheckTemplates(state, check);
  EXPECT_EQ(TextsOf(check), std::vector<std::string>{"PROBLEM  letter templates: missing in " + temp.path() +
                                                     "/: NODOC.zup ALERT.zup (a letter that needs one gets no text of "
                                                     "it); write them (quarvel-setup's samples show what they hold)"});

  for (const char* name : {"NODOC", "ALERT"}) WriteFileBytes(temp / (std::string(name) + ".zup"), "x");
  CheckLines all = QuietLines();
  CheckTemplates(state, all);
  EXPECT_EQ(TextsOf(all), std::vector<std::string>{
                             "ok       letter templates: THANKS.zup NODOC.zup NOTPD.zup BADFI.zup ALERT.zup IDIOT.zup "
                             "ADDON.zup"});
}

}  // namespace
}  // namespace quarvel
