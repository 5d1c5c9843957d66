/*
 * Runs the checks against real things: temporary directories, programs and templates written into
 * them, and a clamd started for the socket test. Many tests walk a table, feed each text through
 * Check or one of the free functions, and compare the stored value before looking at the notes.
 * Notes are matched by a fragment, and a row demands only the notes it lists, so others may come
 * with them; an empty expectation demands that there be none. The last tests cover the header name
 * and the two functions that write to the disk.
 */
#include "quarvel/install/value_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"

namespace quarvel::install {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::ScopedEnvironment;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// Matches a fragment, so rewording the rest of a note breaks no test. An empty part would be found
// in any note, which is why ExpectNote treats it apart.
bool AnyNoteHas(const CheckedValue& v, std::string_view part) {
  for (const auto& n : v.notes)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

std::string AllNotes(const CheckedValue& v) {
  std::string all;
  for (const auto& n : v.notes) all += n + "\n";
  return all;
}

// A note holding `part`, or no note at all when `part` is empty.
void ExpectNote(const CheckedValue& v, std::string_view part) {
  if (part.empty()) {
    EXPECT_TRUE(v.notes.empty()) << AllNotes(v);
  } else {
    EXPECT_TRUE(AnyNoteHas(v, part)) << part << "\n" << AllNotes(v);
  }
}

// An executable file in `dir` named `name`; returns its path.
std::string MakeProgram(const ScopedTempDir& dir, const std::string& name) {
  std::string path = dir / name;
  WriteFileBytes(path, "#!/bin/false\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

class ValueChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    places_.startDirectory = temp_.path();
    // The separator is needed because template paths are made by plain joining.
    places_.programDirectory = temp_.path() + "/";
  }
  // Looks the setting up by name, so its kind and field length are those FindSetting gives, not
  // values made up here.
  CheckedValue Check(std::string_view setting, std::string_view typed) {
    const Setting* s = FindSetting(setting);
    // EXPECT does not end the function, and ASSERT cannot be used in one that returns a value; the
    // test in the return keeps a null from being followed.
    EXPECT_NE(s, nullptr) << setting;
    return s ? CheckValue(*s, typed, places_) : CheckedValue{};
  }
  ScopedTempDir temp_;
  CheckPlaces places_;
};

TEST_F(ValueChecks, ADirectoryGetsItsClosingSeparatorInItsOwnStyleAndIsLookedFor) {
  std::filesystem::create_directory(temp_ / "files");
  WriteFileBytes(temp_ / "afile", "x");
  ScopedEnvironment drive("DOSDRIVE_Q", temp_.path());
  struct Case {
    const char* note;
    std::string typed;
    std::string stored;
    const char* noteHas;  // "" when no note is expected
  };
  // The Q: row must gain a backslash where the paths written with slashes gain a slash. The
  // missing directory gets two notes, one for the added separator and one for its absence; only
  // the second is asked for.
  const Case cases[] = {
      {"existing, no separator", temp_ / "files", temp_ / "files/", "closing separator was added"},
      {"existing, with separator", temp_ / "files/", temp_ / "files/", ""},
      {"drive letter style", "Q:\\FILES", "Q:\\FILES\\", "closing separator was added"},
      {"missing", temp_ / "nothere", temp_ / "nothere/", "does not exist yet"},
      {"a file", temp_ / "afile", temp_ / "afile/", "names a file"},
      {"empty is allowed", "", "", "relative to the current directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    CheckedValue v = Check("DestinationDirectory", c.typed);
    EXPECT_TRUE(v.storable);
    EXPECT_EQ(v.value, c.stored);
    ExpectNote(v, c.noteHas);
  }
}

TEST_F(ValueChecks, ADirectoryThatFillsItsFieldIsNotCutToMakeRoomForTheSeparator) {
  // 127 characters fill the field, so a separator would make 128; the name must come back
  // unchanged, with a note.
  std::string typed(127, 'd');
  CheckedValue v = Check("VirusDirectory", typed);
  EXPECT_EQ(v.value, typed);
  EXPECT_TRUE(AnyNoteHas(v, "No room for the closing separator")) << AllNotes(v);

  CheckedValue longer = Check("VirusDirectory", std::string(130, 'd'));
  EXPECT_EQ(longer.value.size(), 127u);
  EXPECT_TRUE(AnyNoteHas(longer, "Cut to its first 127 characters")) << AllNotes(longer);
}

TEST_F(ValueChecks, TextsLongerThanTheirFieldAreCutAndSaySo) {
  struct Case {
    const char* setting;
    std::size_t typed;
    std::size_t stored;
  };
  // Only the NoDocTemplate row fits, with 5 characters in a field of 5: it guards the edge where
  // nothing may be cut.
  const Case cases[] = {{"SysopName", 300, 255}, {"ProgramName", 11, 10}, {"ThanksTemplate", 7, 6},
                        {"NoDocTemplate", 5, 5}, {"RepackType", 4, 3}, {"SignatureExtension", 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    CheckedValue v = Check(c.setting, std::string(c.typed, 'A'));
    EXPECT_EQ(v.value.size(), c.stored);
    EXPECT_EQ(AnyNoteHas(v, "Cut to its first"), c.typed != c.stored) << AllNotes(v);
  }
}

TEST_F(ValueChecks, AnEmptySysopNameIsNotedButStored) {
  CheckedValue v = Check("SysopName", "");
  EXPECT_TRUE(v.storable);
  EXPECT_EQ(v.value, "");
  EXPECT_TRUE(AnyNoteHas(v, "should not be empty"));
}

TEST_F(ValueChecks, ArchiveTypesAreStoredInUpperCaseAndOnesNoUploadCanHaveAreNoted) {
  struct Case {
    std::string typed;
    std::string stored;
    const char* noteHas;
  };
  // Slot extensions may hold 255 characters, so TARGZ arrives whole and reaches the length test.
  // .ZI has just 3 characters and gets past that to the test for a dot; three blanks are caught
  // before either.
  const Case cases[] = {
      {"ZIP", "ZIP", ""},
      {"7z", "7Z", "upper case"},
      {"lzh", "LZH", "upper case"},
      {"   ", "   ", "Blank"},
      {"TARGZ", "TARGZ", "Longer than 3"},
      {".ZI", ".ZI", "\".\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CheckedValue v = CheckSlotExtension(c.typed);
    EXPECT_EQ(v.value, c.stored);
    ExpectNote(v, c.noteHas);
  }
}

TEST_F(ValueChecks, ExtensionListsMustBeMadeOfThreeCharacterItems) {
  EXPECT_TRUE(Check("GraphicsExtensions", "GIFJPGPNG").notes.empty());
  // 6 characters: TXT, and C padded with two blanks to fill its item.
  EXPECT_TRUE(Check("DocumentExtensions", "TXTC  ").notes.empty());
  EXPECT_TRUE(AnyNoteHas(Check("GraphicsExtensions", "GIFJPGPN"), "not a multiple of 3"));
}

TEST_F(ValueChecks, UnpackCommandsAreCheckedForTheirProgram) {
  std::string unzip = MakeProgram(temp_, "myunzip");
  // PATH holds the temporary directory alone, so programs installed on the machine cannot change
  // the outcome.
  ScopedEnvironment path("PATH", temp_.path());
  struct Case {
    const char* note;
    std::string typed;
    const char* noteHas;
  };
  // The escape in the near-miss row ends at \xFF because n is no hexadecimal digit. That row also
  // gets a note about its program, which is not asked for.
  const Case cases[] = {
      {"found on PATH", "myunzip -j -qq", ""},
      {"found by its path", unzip + " -j", ""},
      {"relative to the start directory", "./myunzip -j", ""},
      {"not on PATH", "PkUnzip.exe ", "PkUnzip.exe is not found on PATH"},
      {"missing path", temp_ / "gone -x", "does not exist"},
      {"the switch-off text", kSlotNotUsed, ""},
      {"almost the switch-off text", "\xFFnot use", "is not the switch-off text"},
      {"empty", "", "switch the slot off instead"},
      {"a leading blank", " myunzip", "names no program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    CheckedValue v = CheckUnpackCommand(c.typed, places_);
    EXPECT_EQ(v.value, c.typed);
    ExpectNote(v, c.noteHas);
  }
}

TEST_F(ValueChecks, RepackCommandsAreCheckedForProgramTokensAndHeaderFile) {
  MakeProgram(temp_, "zip");
  WriteFileBytes(temp_ / "HEAD.TXT", "hello\r\n");
  ScopedEnvironment path("PATH", temp_.path());
  const std::string header = temp_ / "HEAD.TXT";
  struct Case {
    const char* note;
    std::string typed;
    std::vector<std::string> noteHas;  // empty: no note at all
  };
  // A row may ask for several notes: the command without a "%" lacks both tokens and must give one
  // for each.
  const Case cases[] = {
      {"complete", "zip -j -q %n %f -z <" + header, {}},
      {"upper-case file token", "zip %N %F", {}},
      {"no comment at all", "zip -j %n %f", {}},
      {"header file missing", "zip %n %f -z <" + temp_ / "NONE.TXT", {"NONE.TXT does not exist"}},
      {"nothing after <", "zip %n %f -z <", {"Nothing follows"}},
      {"no tokens", "zip -r out.zip", {"No %n", "No %f"}},
      {"lone % at the end", "zip %n %f %", {"lone \"%\""}},
      {"program missing", "Pkzip.exe -ex %n %f", {"Pkzip.exe is not found"}},
      {"empty", "", {"cannot be repacked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    CheckedValue v = Check("RepackCommand", c.typed);
    EXPECT_EQ(v.value, c.typed);
    // The loop below tests nothing for an empty list, so the demand for no notes needs its own
    // line.
    if (c.noteHas.empty()) ExpectNote(v, "");
    for (const auto& part : c.noteHas) ExpectNote(v, part);
  }
}

TEST_F(ValueChecks, TemplateNamesAreBaseNamesOfFilesInTheProgramDirectory) {
  WriteFileBytes(temp_ / "THANKS.zup", "Thanks!\r\n");
  EXPECT_TRUE(Check("ThanksTemplate", "THANKS").notes.empty());
  EXPECT_TRUE(AnyNoteHas(Check("ThanksTemplate", "THANX"), "THANX.zup does not exist yet"));
  EXPECT_TRUE(AnyNoteHas(Check("LetterFileName", "a\\b"), "without a directory"));
}

TEST_F(ValueChecks, SwitchesAndNumbersThatCannotBeReadAreNotStored) {
  struct Case {
    const char* setting;
    std::string typed;
    bool storable;
    std::string stored;
  };
  // 4294967295 is the largest uint32_t, and the next number overflows. -1 fails at its sign, 10s
  // at the letter left over. Accepted text is stored in one form: " No " as N, " 1200 " as 1200.
  const Case cases[] = {
      {"VerboseLog", "y", true, "Y"},        {"VerboseLog", " No ", true, "N"},
      {"VerboseLog", "off", true, "N"},      {"VerboseLog", "maybe", false, ""},
      {"ProgramTimeLimit", "0", true, "0"},  {"ProgramTimeLimit", " 1200 ", true, "1200"},
      {"ProgramTimeLimit", "4294967295", true, "4294967295"},
      {"ProgramTimeLimit", "4294967296", false, ""},
      {"ProgramTimeLimit", "-1", false, ""}, {"ProgramTimeLimit", "10s", false, ""},
      {"ProgramTimeLimit", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.typed);
    CheckedValue v = Check(c.setting, c.typed);
    EXPECT_EQ(v.storable, c.storable);
    EXPECT_EQ(v.value, c.stored);
    EXPECT_EQ(v.notes.empty(), c.storable) << AllNotes(v);
  }
}

TEST_F(ValueChecks, AClamdSocketIsAskedWhetherAClamdAnswersThere) {
  common::test_support::TestClamd clamd;
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", common::test_support::EicarTestFile()));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  struct Row {
    std::string typed;
    std::string stored;
    std::string note;
  };
  // The typed blanks are gone from the stored path. The last row shows that a socket nobody
  // answers on is stored all the same.
  const Row rows[] = {
      {"  " + clamd.Socket() + " ", clamd.Socket(), "clamd answers there (ClamAV "},
      {"", "", "no clamd is asked"},
      {temp_ / "none.sock", temp_ / "none.sock", "Until one does, every upload stays in the upload directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    const CheckedValue v = Check("ClamdSocket", row.typed);
    EXPECT_EQ(v.value, row.stored);
    ExpectNote(v, row.note);
  }
}

TEST(HeaderFileOf, TakesTheTextAfterTheFirstLessThanUpToABlank) {
  struct Case {
    std::string command;
    std::string header;
  };
  // The first "<" starts the name, so a second one belongs to it. Blanks before the name are
  // skipped, and the first blank after it ends it, which drops "more".
  const Case cases[] = {
      {"Pkzip.exe -ex %n %f -z <c:\\g\\ZIPHEAD.TXT", "c:\\g\\ZIPHEAD.TXT"},
      {"zip %n %f -z <  /srv/head.txt  more", "/srv/head.txt"},
      {"zip %n %f -z <a<b", "a<b"},
      {"zip %n %f", ""},
      {"zip %n %f <", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(HeaderFileOf(c.command), c.header);
  }
}

TEST(MakeDirectories, MakesEveryMissingLevelAndFailsWhereAFileStandsInTheWay) {
  ScopedTempDir temp;
  std::string deep = temp / "a/b/c/";
  EXPECT_TRUE(MakeDirectories(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(temp / "a/b/c"));
  // On a second call each level is there already, so nothing is made and that counts as success.
  EXPECT_TRUE(MakeDirectories(deep).ok()) << "an existing directory is fine";

  // A plain file stands where the directory above sub would have to be, so the walk stops at that
  // level with the error of its mkdir.
  WriteFileBytes(temp / "file", "x");
  common::FileResult r = MakeDirectories(temp / "file/sub");
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.message.empty());
}

TEST(MakeHeaderFile, WritesAShortDosTextOnceAndNeverReplacesTheSysopsOwn) {
  ScopedTempDir temp;
  std::string path = temp / "ZIPHEAD.TXT";
  ASSERT_TRUE(MakeHeaderFile(path, "Jane Sysop").ok());
  EXPECT_EQ(ReadFileBytes(path), "Uploaded to the BBS of Jane Sysop.\r\n");
  // The text is changed first, because a second write of the same words could not be told from no
  // write.
  WriteFileBytes(path, "My own header\r\n");
  ASSERT_TRUE(MakeHeaderFile(path, "Jane Sysop").ok());
  EXPECT_EQ(ReadFileBytes(path), "My own header\r\n");
}

}  // namespace
}  // namespace quarvel::install
