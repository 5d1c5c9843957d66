/*
 * Checks that a put-away record survives writing and reading back, and that a move stopped partway
 * is completed from that record at the next run. The fixture lays out an upload, an older file of
 * the same name and a list in each directory. Tests then write the record by hand, bring the disk
 * to the state a cut would leave, call FinishInterruptedPutAway and compare files, lists and log.
 * The last test goes through PutAwayUpload itself, with a move that must fail.
 */
#include "quarvel/upload/put_away.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

// A DOS date-time: the upper half 0x1795 is year 1980 + 11, month 12, day 21; the lower half
// 0x53C0 is 10 hours, 30 minutes, 0 seconds.
constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00

TEST(PutAwayText, EveryFieldComesBackWhateverItHolds) {
  PutAwayRecord record;
  // The line end, blanks and colon are ones a reader splitting on separators would trip over. The
  // field is written as "source 30:" and its bytes, so the reader takes 30 bytes whatever they
  // are.
  record.source = "/up/odd\nname: with 12:34 in it";
  record.size = 1234;
  record.dosTime = kUploadTime;
  record.step.kind = FileStep::Kind::Move;
  record.step.target = "/files/odd\nname";
  record.step.setTime = kUploadTime;
  record.aside = "/files/.odd\nname.quarvel-aside";
  ListChange change;
  change.logPath = "C:\\UP\\Files.bbs";
  change.destination = ListFile{"/files/Files.bbs", false, 0, 1, 2, 3, "GAME.ZIP  a\r\n\x1A"};
  change.upload = ListFile{"/up/Files.bbs", true, 10, 11, 12, 13, "K0 1\nT3:abc\n"};
  // The same change twice shows that each "list" field opens a new element, and that the d and u
  // fields after it go to the latest one.
  record.lists = {change, change};
  // An empty record follows the full one, so the second parse succeeds just when `used` ended
  // exactly behind the first record's end field.
  const std::string text = PutAwayText(record) + PutAwayText(PutAwayRecord());

  std::vector<PutAwayRecord> back;
  ASSERT_TRUE(ParsePutAways(text, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].source, record.source);
  EXPECT_EQ(back[0].step.target, record.step.target);
  EXPECT_EQ(back[0].aside, record.aside);
  EXPECT_EQ(back[0].step.kind, FileStep::Kind::Move);
  ASSERT_EQ(back[0].lists.size(), 2u);
  EXPECT_EQ(back[0].lists[1].destination->payload, "GAME.ZIP  a\r\n\x1A");
  EXPECT_EQ(back[0].lists[1].upload->oldHash, 11u);
  EXPECT_FALSE(back[0].lists[1].destination->oldExists);
  EXPECT_EQ(back[1].step.kind, FileStep::Kind::None);

  // A record cut anywhere is not a whole one.
  for (std::size_t cut : {std::size_t{5}, text.size() / 3, PutAwayText(record).size() - 2}) {
    SCOPED_TRACE(cut);
    PutAwayRecord one;
    std::size_t used = 0;
    // The cuts fall inside the header, among the fields of the first record, and in its last
    // field: "end 0:" and its line end lose two bytes, leaving "end 0" with no colon to find.
    EXPECT_FALSE(ParsePutAway(text.substr(0, cut), one, used));
  }
}

// A move to the file area over a file of the same name, cut off after each of its steps:
// the next run finishes it, and the upload and its entry are once where they belong.
class InterruptedMove : public UploadTest {
 protected:
  // Also called again for each cut in the loop below, so it has to put back every file that
  // finishing a move changes.
  void SetUp() override {
    Write(UploadDir() + "GAME.ZIP", "the upload", kUploadTime);
    Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other"}));
    Write(FilesDir() + "GAME.ZIP", "an older file");
    Write(FilesDir() + "Files.bbs", Dos({"GAME.ZIP  the older one"}));
    state.CurrentUpload = common::UpperCase(UploadPath("GAME.ZIP"));
    state.UploadName = "GAME.ZIP";
    state.UploadHostPath = common::JoinHost(UploadDir(), "GAME.ZIP");
    state.UploadTime = kUploadTime;
  }
  std::string RecordFile() const { return Root() + "/GT/PUTAWAY.zup"; }
  // The record a put-away writes before it begins.
  PutAwayRecord Recorded() {
    PutAwayRecord record;
    record.source = state.UploadHostPath;
    // Size and time must be those of the file SetUp writes: "the upload" is 10 bytes. If either
    // differed, Finish would take the upload for another file and not move it.
    record.size = 10;
    record.dosTime = kUploadTime;
    record.step.kind = FileStep::Kind::Move;
    record.step.target = common::JoinHost(FilesDir(), "GAME.ZIP");
    record.step.setTime = kUploadTime;
    record.aside = AsideNameOf(record.step.target);
    record.lists = PlanDescriptionLists(state, FilesDir(), "GAME.ZIP");
    Write(RecordFile(), PutAwayText(record));
    return record;
  }
};

TEST_F(InterruptedMove, IsFinishedByTheNextRunWhereverItWasCutOff) {
  // The order matters: the steps below compare with >=, so a later cut includes the renames of the
  // earlier ones. A new cut belongs at its place in the sequence.
  enum Cut { BeforeAnything, OldFileAside, CopyCutShort, CopyWholeSourceStays, Moved, DestinationListDone, AllDone };
  const std::pair<Cut, const char*> cuts[] = {
      {BeforeAnything, "record written, nothing done"},
      {OldFileAside, "the old file set aside"},
      {CopyCutShort, "a copy to another file system cut short"},
      {CopyWholeSourceStays, "the copy whole, the upload not yet deleted"},
      {Moved, "moved, no list changed"},
      {DestinationListDone, "the destination's list changed, the upload directory's not"},
      {AllDone, "all done, the record not yet deleted"},
  };
  for (const auto& [cut, note] : cuts) {
    SCOPED_TRACE(note);
    SetUp();
    // Taken before the disk is altered: the list changes are planned from the untouched lists, and
    // with the old file already aside, AsideNameOf would find its name taken and add a number.
    const PutAwayRecord record = Recorded();
    if (cut >= OldFileAside) std::filesystem::rename(FilesDir() + "GAME.ZIP", record.aside.substr(1));
    // With the old file aside, whatever is at the target counts as the record's own copy.
    // MoveAgain deletes it, whether 6 bytes of it arrived or all 10, and moves the upload again.
    if (cut == CopyCutShort) Write(FilesDir() + "GAME.ZIP", "the up");
    if (cut == CopyWholeSourceStays) Write(FilesDir() + "GAME.ZIP", "the upload");
    // From here the upload is gone from its directory and the target is there, so Finish counts
    // the move as made and goes on to the lists.
    if (cut >= Moved) {
      std::filesystem::rename(UploadDir() + "GAME.ZIP", FilesDir() + "GAME.ZIP");
      std::filesystem::remove(record.aside.substr(1));
    }
    if (cut == DestinationListDone) {
      // One change covers both lists; without its upload half, just the destination's list is
      // written, as if the run ended between the two.
      ListChange destinationOnly = record.lists[0];
      destinationOnly.upload.reset();
      ApplyListChange(state, destinationOnly);
    }
    if (cut == AllDone) ApplyListChange(state, record.lists[0]);

    FinishInterruptedPutAway(state);
    EXPECT_EQ(Names(UploadDir()), (Lines{"Files.bbs"}));
    EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other"}));
    EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", "GAME.ZIP"}));
    EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "the upload");
    // The replaced file's entry stays, and the carried one follows with its continuation line. An
    // entry applied twice would show here.
    EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"GAME.ZIP  the older one", "GAME.ZIP  a game", " more"}));
    EXPECT_FALSE(Exists(RecordFile()));
    // The blanks pad the word to the 11 characters of "unfinished ".
    EXPECT_TRUE(Logged("finished   move of " + record.source + " to " + record.step.target));
  }
}

// A new upload under the name since (the move was made, then a call brought a file of the
// same name, and the host its entry) is not moved by the old record, and keeps its entry.
TEST_F(InterruptedMove, NeverMovesAnotherFileThatCameUnderTheName) {
  const PutAwayRecord record = Recorded();
  std::filesystem::rename(FilesDir() + "GAME.ZIP", record.aside.substr(1));
  std::filesystem::rename(UploadDir() + "GAME.ZIP", FilesDir() + "GAME.ZIP");
  // These 29 bytes do not match the recorded 10, so the file is not the record's upload. As the
  // target exists, the move counts as made and the old file still aside is removed.
  Write(UploadDir() + "GAME.ZIP", "a new upload, not checked yet");
  // The list now matches neither state the record knows, yet the recorded entry must go, with its
  // " more" line, and the later one of the same name stay.
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other", "GAME.ZIP  the new one"}));
  FinishInterruptedPutAway(state);
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "a new upload, not checked yet");
  EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other", "GAME.ZIP  the new one"}));
  EXPECT_FALSE(Exists(record.aside.substr(1)));
  EXPECT_FALSE(Exists(RecordFile()));
}

TEST_F(InterruptedMove, ARecordThatIsNotWholeIsDropped) {
  // Recorded() first writes the whole record, then this overwrites it with 40 bytes: the 19 of the
  // header and 21 more, far from the end field. The partly read record is dropped, so no file step
  // is tried.
  Write(RecordFile(), PutAwayText(Recorded()).substr(0, 40));
  FinishInterruptedPutAway(state);
  EXPECT_FALSE(Exists(RecordFile()));
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(LoggedWith("dropped    ").size(), 1u);
}

TEST_F(InterruptedMove, AFailedMoveChangesNoListAndLeavesNoRecord) {
  std::filesystem::remove(FilesDir() + "GAME.ZIP");
  std::filesystem::create_directory(FilesDir() + "GAME.ZIP");  // in the way
  FileStep step;
  step.kind = FileStep::Kind::Move;
  step.target = common::JoinHost(FilesDir(), "GAME.ZIP");
  // Lists are applied after a file step that succeeded, so the refused move leaves both as they
  // were. With nothing kept for the next run, the closing WriteRecords deletes the record file.
  EXPECT_FALSE(PutAwayUpload(state, step, FilesDir(), "GAME.ZIP").ok());
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other"}));
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"GAME.ZIP  the older one"}));
  EXPECT_FALSE(Exists(RecordFile()));
}

}  // namespace
}  // namespace quarvel
