/*
 * Tests how an upload's entry in the description lists is renamed, removed or carried to another
 * directory. The first two tests run in memory, on a single line and on a list's lines. The
 * ListTest cases put real list files in the upload and file directories, run
 * UpdateDescriptionLists, or PlanDescriptionLists followed by ApplyListChange, and compare the
 * resulting files byte for byte. In those cases the upload is GAME.ARJ, and its entry takes the
 * name GAME.ZIP unless a case passes another.
 */
#include "quarvel/upload/lists.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

// The name is searched for ignoring the line's case, but written exactly as the file has it. Just
// the matched characters are replaced: GAME.7Z is seven characters and GAME.ZIP eight, so the two
// blanks after it stay and the description moves right by one.
TEST(NameFileInEntry, WritesTheFilesNameWhereTheLineNamesTheUpload) {
  struct Row {
    const char* note;
    const char* line;
    const char* upload;  // upper case, as the entry is looked for
    const char* fileName;
    const char* written;
  };
  const Row rows[] = {
      {"repacked", "GAME.ARJ  A game", "GAME.ARJ", "GAME.ZIP", "GAME.ZIP  A game"},
      {"a lower-case upload keeps its case", "game.arj  A game", "GAME.ARJ", "game.ZIP", "game.ZIP  A game"},
      {"the entry names the upload in another case", "Game.Zip  A game", "GAME.ZIP", "game.zip", "game.zip  A game"},
      {"a short extension takes no blank with it", "GAME.7Z  A game", "GAME.7Z", "GAME.ZIP", "GAME.ZIP  A game"},
      {"not at the line's start", "  see GAME.ARJ too", "GAME.ARJ", "GAME.ZIP", "  see GAME.ZIP too"},
      {"only the first place", "GAME.ARJ is GAME.ARJ", "GAME.ARJ", "GAME.ZIP", "GAME.ZIP is GAME.ARJ"},
      {"a line that does not name it", "OTHER.ZIP  other", "GAME.ARJ", "GAME.ZIP", "OTHER.ZIP  other"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(NameFileInEntry(row.line, row.upload, row.fileName), row.written);
  }
  // 250 filler characters plus the 12 of GAME.ARJ.ZIP would make 262, so the result is cut to 255,
  // the same limit a rewritten list applies to its lines.
  EXPECT_EQ(NameFileInEntry(std::string(250, 'x') + "GAME.ARJ", "GAME.ARJ", "GAME.ARJ.ZIP").size(), 255u);
}

// An entry starts at a line that names the upload, wherever the name stands in it. Carry takes the
// following line unseen, so even another entry's line can go along, and Remove drops the lines
// after it that begin with a blank.
TEST(RewriteDescriptionLines, CarriesRemovesAndRenamesEntries) {
  struct Row {
    const char* note;
    Lines lines;
    ListCase listCase;
    // The name written into the entry line; nullopt leaves the line as it was.
    std::optional<std::string> fileName;
    // What stays in the upload list and what goes to the destination list. Under Remove the
    // entry's lines appear in neither.
    Lines kept, carried;
  };
  // An expected empty string comes from reading past the end of the list. With X.ZIP and then
  // GAME.ARJ as the last line, the line after the entry reads as empty and is carried, and the
  // next read, empty again, is kept as the line that ended the entry.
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
      {"the carried entry line names the file as it lies, any case of the name",
       {"game.arj  a game", " cont", "X.ZIP"}, ListCase::Carry, "game.ZIP", {"X.ZIP"}, {"game.ZIP  a game", " cont"}},
      {"a mention in another entry's text starts an entry too",
       {"OTHER.ZIP  other", " see GAME.ARJ too", "NEXT.ZIP  next"}, ListCase::Carry, std::nullopt,
       {"OTHER.ZIP  other", ""}, {" see GAME.ARJ too", "NEXT.ZIP  next"}},
      {"an entry line at the end: empty reads past it",
       {"X.ZIP  x", "GAME.ARJ  A game"}, ListCase::Carry, std::nullopt,
       {"X.ZIP  x", ""}, {"GAME.ARJ  A game", ""}},
      {"in place every entry line is renamed",
       {"GAME.ARJ  A game", " GAME.ARJ again", "X.ZIP"}, ListCase::InPlace, "GAME.ZIP",
       {"GAME.ZIP  A game", " GAME.ZIP again", "X.ZIP"}, {}},
      {"in place without a file name nothing changes",
       {"GAME.ARJ  A game", "X.ZIP"}, ListCase::InPlace, std::nullopt, {"GAME.ARJ  A game", "X.ZIP"}, {}},
      {"an empty list", {}, ListCase::Remove, std::nullopt, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    ListRewrite rewrite = RewriteDescriptionLines(row.lines, "GAME.ARJ", row.listCase, row.fileName);
    EXPECT_EQ(rewrite.kept, row.kept);
    EXPECT_EQ(rewrite.carried, row.carried);
  }
}

class ListTest : public UploadTest {
 protected:
  // The two names are enough for the list functions: no case here creates a file GAME.ARJ, which
  // lets the directory listings below show lists alone.
  ListTest() {
    state.CurrentUpload = state.UploadDirectory.str() + "GAME.ARJ";
    state.UploadName = "GAME.ARJ";
  }
  // The entry carried (or taken out, or rewritten in place) for the file named `fileName`.
  void Update(const std::string& destination, std::optional<std::string> fileName = "GAME.ZIP") {
    UpdateDescriptionLists(state, destination, std::move(fileName));
  }
  // The blank-led second line belongs to the entry, so carrying takes exactly two lines and
  // OTHER.ZIP stays behind.
  const std::string bbs = Dos({"GAME.ARJ  A game", "  more", "OTHER.ZIP  other"});
};

TEST_F(ListTest, CarryAppendsToTheDestinationListAndLeavesTheRest) {
  // Written in upper case on purpose: the list must be found ignoring case and rewritten under the
  // name it already has.
  Write(UploadDir() + "FILES.BBS", bbs);
  Write(UploadDir() + "Files.zup", "left over from an earlier run");
  // The last line has no line end and is followed by an end-of-file mark. The mark must go and a
  // line end must come in its place, or the carried entry would run on from the old line.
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
  // Here text follows the mark, unlike the mark at the very end in the test above. It is therefore
  // kept with everything after it, and the carried lines are put in front.
  Write(FilesDir() + "Files.bbs", "OLD.ZIP  old\r\n\x1A\r\nHIDDEN.ZIP  after the mark\r\n");
  Update(FilesDir());
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), "OLD.ZIP  old\r\n" + Dos({"GAME.ZIP  A game", "  more"}) +
                                                "\x1A\r\nHIDDEN.ZIP  after the mark\r\n");
  EXPECT_EQ(Read(UploadDir() + "FILES.BBS"), Dos({"OTHER.ZIP  other"}));
}

// A list the host added an entry to after the plan was made (a call on another node) gets
// the change all the same, the new entry kept; one changed in any other way is left alone
// (the entry stays in both lists, never in neither).
TEST_F(ListTest, APlanMeetsTheListsAsTheyAreWhenItIsApplied) {
  struct Row {
    const char* note;
    std::string uploadListThen;
    std::string uploadListAfter;
    // Done also covers a list that no longer holds the entry; Left means the list fits neither the
    // planned state nor the finished one.
    ListApply applied;
  };
  const Row rows[] = {
      {"unchanged", bbs, Dos({"OTHER.ZIP  other"}), ListApply::Done},
      {"an entry added by the host", bbs + Dos({"NEW.ZIP  new"}), Dos({"OTHER.ZIP  other", "NEW.ZIP  new"}),
       ListApply::Done},
      {"changed by hand", Dos({"GAME.ARJ  A game", "  more"}), Dos({"GAME.ARJ  A game", "  more"}), ListApply::Left},
      {"done already", Dos({"OTHER.ZIP  other"}), Dos({"OTHER.ZIP  other"}), ListApply::Done},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // Each row starts without a destination list, so the entry found there later was written by
    // this row's calls.
    std::filesystem::remove(FilesDir() + "Files.bbs");
    Write(UploadDir() + "Files.bbs", bbs);
    const std::vector<ListChange> plan = PlanDescriptionLists(state, FilesDir(), "GAME.ZIP");
    // Only Files.bbs exists, so one change is planned; plan[0] is read below and needs this to
    // hold.
    ASSERT_EQ(plan.size(), 1u);
    // Replaces the list the plan was made from, standing in for a change by the host between
    // planning and applying.
    Write(UploadDir() + "Files.bbs", row.uploadListThen);
    // The log keeps the lines of earlier rows, so only its growth tells whether this row logged
    // one.
    const std::size_t before = LoggedWith("unchanged").size();
    EXPECT_EQ(ApplyListChange(state, plan[0]), row.applied);
    EXPECT_EQ(ApplyListChange(state, plan[0]), row.applied);  // applied twice: the same
    EXPECT_EQ(Read(UploadDir() + "Files.bbs"), row.uploadListAfter);
    // The same for every row: the second apply adds no second copy, a list that is left alone
    // still has its entry carried, and so does one whose upload list was already finished.
    EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"GAME.ZIP  A game", "  more"}));
    EXPECT_EQ(LoggedWith("unchanged").size() > before, row.applied == ListApply::Left);
  }
}

// The destination list has to be written before the entry is taken from the upload list. In the
// other order a failure here would leave the entry in neither.
TEST_F(ListTest, ADestinationListThatCannotBeWrittenLeavesTheUploadListAlone) {
  Write(UploadDir() + "Files.bbs", bbs);
  Update(Root() + "/NOWHERE/");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), bbs);
  ASSERT_EQ(LoggedWith("unchanged").size(), 1u);
}

TEST_F(ListTest, TheUploadDirectoryInAnyFormIsRewrittenInPlace) {
  // Three spellings of one directory: as configured, as a host path, and with a "./" step inside.
  // Comparing texts would take some of them for another directory, and the entry would be carried
  // out of the list and into it again.
  for (const std::string& destination : {state.UploadDirectory.str(), UploadDir(), Root() + "/GT/./UPLOAD/"}) {
    SCOPED_TRACE(destination);
    Write(UploadDir() + "Files.bbs", bbs);
    Update(destination);
    EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  A game", "  more", "OTHER.ZIP  other"}));
    Update(destination, "GAME.ZIP");  // named so already: nothing to write
  }
}

TEST_F(ListTest, AnEmptyDestinationTakesTheEntryOut) {
  Write(UploadDir() + "Files.bbs", bbs);
  // The entry is the last line here. Removing it leaves no empty line behind, whereas Carry would
  // keep one.
  Write(UploadDir() + "Files.cbs", Dos({"OTHER.ZIP  other", "GAME.ARJ  A game"}));
  // With no destination nothing is carried, so there is no file name to write either.
  Update("", std::nullopt);
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other"}));
  EXPECT_EQ(Read(UploadDir() + "Files.cbs"), Dos({"OTHER.ZIP  other"}));
}

TEST_F(ListTest, AListWithoutTheEntryStaysByteForByte) {
  // A rewrite would cut the 300-character line to 255, turn the bare line feed into a DOS line end
  // and add one after the last line. Any of these would show that the list was written without
  // need.
  const std::string untouched = std::string(300, 'L') + "\nOTHER.ZIP  no final line end";
  Write(UploadDir() + "Files.bbs", untouched);
  Update("", std::nullopt);
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), untouched);
}

TEST_F(ListTest, ARewrittenListCutsLongLinesAndEndsEveryLine) {
  // Three irregular lines in one list: one over the limit, one ended by a bare line feed, and a
  // last one with no end. The entry between them is what causes the rewrite.
  Write(UploadDir() + "Files.bbs", std::string(300, 'L') + "\r\nGAME.ARJ  A game\nOTHER.ZIP");
  Update("", std::nullopt);
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({std::string(255, 'L'), "OTHER.ZIP"}));
}

TEST_F(ListTest, ABinaryListIsRewrittenByteForByteButForTheEntry) {
  // The length is given because the text holds a zero byte after BIN; built from the literal
  // alone, the string would end after three characters instead of 14.
  const std::string binary("BIN\0\x01\xFF\xB3 data\r\n", 14);
  Write(UploadDir() + "Files.bbs", "GAME.ARJ  \xC9\xCD a game\r\n" + binary + "\xFE\xFE\r\n");
  Update("", std::nullopt);
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), binary + "\xFE\xFE\r\n");
}

// With no upload list to take an entry from, neither directory may gain a list, not even an empty
// one.
TEST_F(ListTest, NoListsNoFiles) {
  Update(FilesDir());
  EXPECT_TRUE(Names(UploadDir()).empty());
  EXPECT_TRUE(Names(FilesDir()).empty());
}

}  // namespace
}  // namespace quarvel
