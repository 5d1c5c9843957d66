#include "quarvel/upload/lists.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

TEST(ReplaceListExtension, TakesTheThreeCharactersAfterTheFirstDot) {
  const std::pair<const char*, const char*> rows[] = {
      {"GAME.ARJ  A game", "GAME.ZIP  A game"},
      {"GAME.A  short", "GAME.ZIPshort"},  // a following blank goes with them
      {"GAME.A", "GAME.ZIP"},
      {"A.B.C  two dots", "A.ZIP  two dots"},
      {"no dot here", "no dot here"},
  };
  for (const auto& [line, replaced] : rows) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ReplaceListExtension(line, "ZIP"), replaced);
  }
  EXPECT_EQ(ReplaceListExtension(std::string(254, 'x') + ".A", "ZIP").size(), 255u);
}

TEST(RewriteDescriptionLines, CarriesRemovesAndRenamesEntries) {
  struct Row {
    const char* note;
    Lines lines;
    ListCase listCase;
    std::optional<std::string> type;
    Lines kept, carried;
  };
  const Row rows[] = {
      {"entry with a continuation line",
       {"GAME.ARJ  A game", "  more about it", "OTHER.ZIP  other"}, ListCase::Carry, std::nullopt,
       {"OTHER.ZIP  other"}, {"GAME.ARJ  A game", "  more about it"}},
      {"the line after the entry line always goes along",
       {"GAME.ARJ  A game", "OTHER.ZIP  other"}, ListCase::Carry, std::nullopt,
       {""}, {"GAME.ARJ  A game", "OTHER.ZIP  other"}},
      {"removing keeps the next entry",
       {"GAME.ARJ  A game", "OTHER.ZIP  other"}, ListCase::Remove, std::nullopt, {"OTHER.ZIP  other"}, {}},
      {"removing drops the continuation lines",
       {"FIRST.ZIP  first", "GAME.ARJ  A game", "  more", " and more", "OTHER.ZIP  other"}, ListCase::Remove,
       std::nullopt, {"FIRST.ZIP  first", "OTHER.ZIP  other"}, {}},
      {"the carried entry line takes the repack type, any case of the name",
       {"game.arj  a game", " cont", "X.ZIP"}, ListCase::Carry, "ZIP", {"X.ZIP"}, {"game.ZIP  a game", " cont"}},
      {"a mention in another entry's text starts an entry too",
       {"OTHER.ZIP  other", " see GAME.ARJ too", "NEXT.ZIP  next"}, ListCase::Carry, std::nullopt,
       {"OTHER.ZIP  other", ""}, {" see GAME.ARJ too", "NEXT.ZIP  next"}},
      {"an entry line at the end: empty reads past it",
       {"X.ZIP  x", "GAME.ARJ  A game"}, ListCase::Carry, std::nullopt,
       {"X.ZIP  x", ""}, {"GAME.ARJ  A game", ""}},
      {"in place every entry line is renamed",
       {"GAME.ARJ  A game", " GAME.ARJ again", "X.ZIP"}, ListCase::InPlace, "ZIP",
       {"GAME.ZIP  A game", " GAME.ZIP again", "X.ZIP"}, {}},
      {"in place without a type nothing changes",
       {"GAME.ARJ  A game", "X.ZIP"}, ListCase::InPlace, std::nullopt, {"GAME.ARJ  A game", "X.ZIP"}, {}},
      {"an empty list", {}, ListCase::Remove, std::nullopt, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    ListRewrite rewrite = RewriteDescriptionLines(row.lines, "GAME.ARJ", row.listCase, row.type);
    EXPECT_EQ(rewrite.kept, row.kept);
    EXPECT_EQ(rewrite.carried, row.carried);
  }
}

class ListTest : public UploadTest {
 protected:
  ListTest() {
    state.CurrentUpload = state.UploadDirectory.str() + "GAME.ARJ";
    state.ArchiverSlot = 1;
    state.FileOutcome = kPassedValue;
  }
  void Update(const std::string& destination) {
    UpdateDescriptionLists(state, state.CurrentUpload.str(), destination);
  }
  const std::string bbs = Dos({"GAME.ARJ  A game", "  more", "OTHER.ZIP  other"});
};

TEST_F(ListTest, CarryAppendsToTheDestinationListAndLeavesTheRest) {
  Write(UploadDir() + "FILES.BBS", bbs);
  Write(UploadDir() + "Files.zup", "left over from an earlier run");
  Write(FilesDir() + "Files.bbs", "OLD.ZIP  old entry without a line end\x1A");
  Update(FilesDir());
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), "OLD.ZIP  old entry without a line end\r\n" + Dos({"GAME.ZIP  A game", "  more"}));
  EXPECT_EQ(Read(UploadDir() + "FILES.BBS"), Dos({"OTHER.ZIP  other"}));
  EXPECT_EQ(Names(UploadDir()), (Lines{"FILES.BBS"}));  // no temporary list left
  EXPECT_FALSE(Exists(FilesDir() + "Files.cbs"));       // no upload list of that name
}

// A destination list with an end-of-file mark inside it (two lists joined by an old tool):
// lines appended after the mark would be lost to every reader that stops there.
TEST_F(ListTest, CarriedLinesGoBeforeAnEndOfFileMarkInsideTheDestinationList) {
  Write(UploadDir() + "FILES.BBS", bbs);
  Write(FilesDir() + "Files.bbs", "OLD.ZIP  old\r\n\x1A\r\nHIDDEN.ZIP  after the mark\r\n");
  Update(FilesDir());
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), "OLD.ZIP  old\r\n" + Dos({"GAME.ZIP  A game", "  more"}) +
                                                "\x1A\r\nHIDDEN.ZIP  after the mark\r\n");
  EXPECT_EQ(Read(UploadDir() + "FILES.BBS"), Dos({"OTHER.ZIP  other"}));
}

TEST_F(ListTest, TheEntryTakesTheRepackTypeOnlyForAPassedArchiveOfTheArchiveWalk) {
  struct Row {
    const char* note;
    int slot;
    bool slotEnabled, renameAllowed;
    uint8_t outcome;
    const char* entry;
  };
  const Row rows[] = {
      {"passed archive", 1, true, true, kPassedValue, "GAME.ZIP  A game"},
      {"not passed", 1, true, true, 1, "GAME.ARJ  A game"},
      {"remaining-files walk", 1, true, false, kPassedValue, "GAME.ARJ  A game"},
      {"slot switched off", 1, false, true, kPassedValue, "GAME.ARJ  A game"},
      {"no slot", -1, true, true, kPassedValue, "GAME.ARJ  A game"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    std::filesystem::remove(FilesDir() + "Files.bbs");
    Write(UploadDir() + "Files.bbs", bbs);
    state.ArchiverSlot = row.slot;
    state.config.UnpackCommands[1] = row.slotEnabled ? "arj e -y" : kSlotNotUsed;
    state.ExtensionRenameAllowed = row.renameAllowed;
    state.FileOutcome = row.outcome;
    Update(FilesDir());
    EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({row.entry, "  more"}));
  }
}

TEST_F(ListTest, ADestinationListThatCannotBeWrittenLeavesTheUploadListAlone) {
  Write(UploadDir() + "Files.bbs", bbs);
  Update(Root() + "/NOWHERE/");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), bbs);
  ASSERT_EQ(LoggedWith("unchanged").size(), 1u);
}

TEST_F(ListTest, TheUploadDirectoryInAnyFormIsRewrittenInPlace) {
  for (const std::string& destination : {state.UploadDirectory.str(), UploadDir(), Root() + "/GT/./UPLOAD/"}) {
    SCOPED_TRACE(destination);
    Write(UploadDir() + "Files.bbs", bbs);
    Update(destination);
    EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  A game", "  more", "OTHER.ZIP  other"}));
  }
}

TEST_F(ListTest, AnEmptyDestinationTakesTheEntryOut) {
  Write(UploadDir() + "Files.bbs", bbs);
  Write(UploadDir() + "Files.cbs", Dos({"OTHER.ZIP  other", "GAME.ARJ  A game"}));
  Update("");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other"}));
  EXPECT_EQ(Read(UploadDir() + "Files.cbs"), Dos({"OTHER.ZIP  other"}));
}

TEST_F(ListTest, AListWithoutTheEntryStaysByteForByte) {
  const std::string untouched = std::string(300, 'L') + "\nOTHER.ZIP  no final line end";
  Write(UploadDir() + "Files.bbs", untouched);
  Update("");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), untouched);
}

TEST_F(ListTest, ARewrittenListCutsLongLinesAndEndsEveryLine) {
  Write(UploadDir() + "Files.bbs", std::string(300, 'L') + "\r\nGAME.ARJ  A game\nOTHER.ZIP");
  Update("");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({std::string(255, 'L'), "OTHER.ZIP"}));
}

TEST_F(ListTest, ABinaryListIsRewrittenByteForByteButForTheEntry) {
  const std::string binary("BIN\0\x01\xFF\xB3 data\r\n", 14);
  Write(UploadDir() + "Files.bbs", "GAME.ARJ  \xC9\xCD a game\r\n" + binary + "\xFE\xFE\r\n");
  Update("");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), binary + "\xFE\xFE\r\n");
}

TEST_F(ListTest, NoListsNoFiles) {
  Update(FilesDir());
  EXPECT_TRUE(Names(UploadDir()).empty());
  EXPECT_TRUE(Names(FilesDir()).empty());
}

}  // namespace
}  // namespace quarvel
