/*
 * Checks the settings table through its public functions: FindSetting gives an entry, its set and
 * get work on a local Configuration, and the fields are then read directly. That last step finds
 * an entry bound to the wrong member, which set and get of the same entry would not notice. The
 * other tests cover the limit of a text and the form values take on the screen.
 */
#include "quarvel/install/settings.h"

#include <gtest/gtest.h>

#include <set>

namespace quarvel::install {
namespace {

// Every field of the record but the archiver table (a screen of its own) must be on a
// screen, each once, and each setting must change its own field.
TEST(SettingScreens, EveryFieldOfTheRecordIsOnAScreenOnceAndChangesItsOwnField) {
  // insert reports false for a name already seen, so a name listed twice fails here; FindSetting
  // would reach only the first of the two.
  std::set<std::string_view> names;
  for (const auto& screen : SettingScreens())
    for (const auto& s : screen.settings) EXPECT_TRUE(names.insert(s.name).second) << s.name;

  Configuration c;
  // A failed ASSERT_NE leaves only the lambda, so the calls after it still run. The values passed
  // must already have the form `get` returns, as they are compared with its result.
  auto set = [&](std::string_view name, std::string_view value) {
    const Setting* s = FindSetting(name);
    ASSERT_NE(s, nullptr) << name;
    s->set(c, value);
    EXPECT_EQ(s->get(c), value) << name;
  };
  set("SignatureExtension", ".XYZ");
  set("DescriptionLists1", "ONE.BBS");
  set("DescriptionLists2", "TWO.BBS");
  set("TempListName", "TMP.ZUP");
  set("ThanksTemplate", "THX");
  set("NoDocTemplate", "ND");
  set("NotPdTemplate", "NP");
  set("BadFileTemplate", "BF");
  set("AlertTemplate", "AL");
  set("IdiotTemplate", "ID");
  set("AddOnTemplate", "AO");
  set("IntroTemplate", "IN");
  set("LetterFileName", "LTR");
  set("UserFileName", "USERS.BBS");
  set("ProgramName", "CHECKER ");
  set("ProgramVersion", "2.0 ");
  set("FirstRun", "N");
  set("DestinationDirectory", "/files/");
  set("DocumentExtensions", "TXT");
  set("HostDirectorySetting", "/gt/");
  set("SysopName", "Jane Sysop");
  set("RepackType", "ARJ");
  set("GraphicsExtensions", "GIF");
  set("RepackCommand", "arj a %n %f");
  set("VerboseLog", "N");
  set("EraseRejected", "N");
  set("VirusDirectory", "/virus/");
  set("PdTestEnabled", "N");
  set("MoveUploads", "N");
  set("ProgramTimeLimit", "42");
  set("UnpackSizeLimit", "7");
  set("LastUploadDirectory", "/up/");

  // Read only after all the values are stored in the one record: if two entries shared a text
  // field, the later value would stand in it and the earlier one would be missed here.
  EXPECT_EQ(c.SignatureExtension, ".XYZ");
  EXPECT_EQ(c.DescriptionLists[0], "ONE.BBS");
  EXPECT_EQ(c.DescriptionLists[1], "TWO.BBS");
  EXPECT_EQ(c.TempListName, "TMP.ZUP");
  EXPECT_EQ(c.ThanksTemplate, "THX");
  EXPECT_EQ(c.NoDocTemplate, "ND");
  EXPECT_EQ(c.NotPdTemplate, "NP");
  EXPECT_EQ(c.BadFileTemplate, "BF");
  EXPECT_EQ(c.AlertTemplate, "AL");
  EXPECT_EQ(c.IdiotTemplate, "ID");
  EXPECT_EQ(c.AddOnTemplate, "AO");
  EXPECT_EQ(c.IntroTemplate, "IN");
  EXPECT_EQ(c.LetterFileName, "LTR");
  EXPECT_EQ(c.UserFileName, "USERS.BBS");
  EXPECT_EQ(c.ProgramName, "CHECKER ");
  EXPECT_EQ(c.ProgramVersion, "2.0 ");
  EXPECT_FALSE(c.FirstRun);
  EXPECT_EQ(c.DestinationDirectory, "/files/");
  EXPECT_EQ(c.DocumentExtensions, "TXT");
  EXPECT_EQ(c.HostDirectorySetting, "/gt/");
  EXPECT_EQ(c.SysopName, "Jane Sysop");
  EXPECT_EQ(c.RepackType, "ARJ");
  EXPECT_EQ(c.GraphicsExtensions, "GIF");
  EXPECT_EQ(c.RepackCommand, "arj a %n %f");
  EXPECT_FALSE(c.VerboseLog);
  EXPECT_FALSE(c.EraseRejected);
  EXPECT_EQ(c.VirusDirectory, "/virus/");
  EXPECT_FALSE(c.PdTestEnabled);
  EXPECT_FALSE(c.MoveUploads);
  EXPECT_EQ(c.ProgramTimeLimit, 42u);
  EXPECT_EQ(c.UnpackSizeLimit, 7u);
  EXPECT_EQ(c.LastUploadDirectory, "/up/");
}

TEST(SettingScreens, TheSysopsNameComesFirstAndEveryTextKnowsItsFieldsLimit) {
  ASSERT_FALSE(SettingScreens().empty());
  EXPECT_EQ(SettingScreens()[0].settings[0].name, "SysopName");
  const Setting* s = FindSetting("VirusDirectory");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->maxLength, 127u);
  Configuration c;
  // SetText passes all 200 characters on, so this shows the field itself cutting them to the limit
  // the entry names.
  s->set(c, std::string(200, 'v'));
  EXPECT_EQ(c.VirusDirectory.size(), 127u);
}

TEST(ShowValue, MakesBlanksSwitchesAndTheSwitchedOffSlotVisible) {
  EXPECT_EQ(ShowValue(*FindSetting("ProgramName"), "QUARVEL "), "[QUARVEL ]");
  EXPECT_EQ(ShowValue(*FindSetting("DestinationDirectory"), ""), "(empty)");
  EXPECT_EQ(ShowValue(*FindSetting("VerboseLog"), "Y"), "yes");
  EXPECT_EQ(ShowValue(*FindSetting("ProgramTimeLimit"), "600"), "600");
  EXPECT_EQ(ShowUnpackCommand(kSlotNotUsed), "(switched off)");
  // Not "(switched off)": ShowUnpackCommand compares the whole text, and this one differs from
  // kSlotNotUsed.
  EXPECT_EQ(ShowUnpackCommand("\xFFnot use"), "[\xFFnot use]");
}

}  // namespace
}  // namespace quarvel::install
