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
  record.source = "/up/odd\nname: with 12:34 in it";
  record.size = 1234;
  record.dosTime = kUploadTime;
  record.step.kind = FileStep::Kind::Move;
  record.step.target = "/files/odd\nname";
  record.step.setTime = kUploadTime;
  record.aside = "/files/.odd\nname.quarvel-aside";
  record.inode = 77;
  record.changedNs = -5;
  record.step.pack = "/files/.quarvel-pack.1-0/odd\nname";
  record.packInode = 78;
  record.step.comment = true;
  ListChange change;
  change.logPath = "C:\\UP\\Files.bbs";
  change.destination = ListFile{"/files/Files.bbs", false, 0, 1, 2, 3, "GAME.ZIP  a\r\n\x1A"};
  change.upload = ListFile{"/up/Files.bbs", true, 10, 11, 12, 13, "K0 1\nT3:abc\n"};
  record.lists = {change, change};
  const std::string text = PutAwayText(record) + PutAwayText(PutAwayRecord());

  std::vector<PutAwayRecord> back;
  ASSERT_TRUE(ParsePutAways(text, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].source, record.source);
  EXPECT_EQ(back[0].step.target, record.step.target);
  EXPECT_EQ(back[0].aside, record.aside);
  EXPECT_EQ(back[0].step.kind, FileStep::Kind::Move);
  EXPECT_EQ(back[0].inode, 77u);
  EXPECT_EQ(back[0].changedNs, -5);
  EXPECT_EQ(back[0].step.pack, record.step.pack);
  EXPECT_EQ(back[0].packInode, 78u);
  EXPECT_TRUE(back[0].step.comment);
  EXPECT_FALSE(back[1].step.comment);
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
    EXPECT_FALSE(ParsePutAway(text.substr(0, cut), one, used));
  }
}

// A file of records that ends in one cut short gives the whole ones and nothing of that one:
// a record is carried out whole or not at all.
TEST(PutAwayText, NothingOfARecordThatIsNotWholeIsGivenOut) {
  PutAwayRecord record;
  record.source = "/up/GAME.ZIP";
  record.step.kind = FileStep::Kind::Move;
  record.step.target = "/files/GAME.ZIP";
  ListChange change;
  change.logPath = "C:\\UP\\Files.bbs";
  change.upload = ListFile{"/up/Files.bbs", true, 10, 11, 12, 13, "K0 1\n"};
  record.lists = {change};
  const std::string text = PutAwayText(record);
  const std::string cut = text.substr(0, text.find("upayload"));

  std::vector<PutAwayRecord> records;
  EXPECT_FALSE(ParsePutAways(text + cut, records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].lists.size(), 1u);
  PutAwayRecord one;
  std::size_t used = 7;
  EXPECT_FALSE(ParsePutAway(cut, one, used));
  EXPECT_EQ(used, 0u);
  EXPECT_TRUE(one.source.empty());
  EXPECT_TRUE(one.lists.empty());
}

// A byte count so large that the place after its bytes wraps round to an earlier line end
// is no count: read as one, it led the reader back into bytes it had read (for ever, or
// into an "end" that was part of a name).
TEST(PutAwayText, ACountThatWrapsRoundIsRefused) {
  const std::string header = "QUARVEL PUT-AWAY 1\n";
  const std::string first = "source 9:a\nend 0:\n\n";  // a name that holds an end field
  const std::string key = "target ";
  const std::size_t colon = first.size() + key.size() + 20;
  const std::size_t lineEnd = first.find('\n');  // the one after "a"
  const std::string count = std::to_string(lineEnd - colon - 1);  // wraps round to it
  ASSERT_EQ(count.size(), 20u);
  for (const std::string& tail : {std::string("rest of it"), std::string("\nend 0:\n")}) {
    SCOPED_TRACE(tail);
    PutAwayRecord record;
    std::size_t used = 0;
    EXPECT_FALSE(ParsePutAway(header + first + key + count + ":" + tail, record, used));
  }
}

// A move to the file area, cut off after each of its steps: the next run finishes it, and
// the upload and its entry are once where they belong.
class InterruptedMove : public UploadTest {
 protected:
  void SetUp() override {
    Write(UploadDir() + "GAME.ZIP", "the upload", kUploadTime);
    Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other"}));
    Write(FilesDir() + "OLD.ZIP", "an older file");
    Write(FilesDir() + "Files.bbs", Dos({"OLD.ZIP  the older one"}));
    state.CurrentUpload = common::UpperCase(UploadPath("GAME.ZIP"));
    state.UploadName = "GAME.ZIP";
    state.UploadHostPath = common::JoinHost(UploadDir(), "GAME.ZIP");
    state.UploadTime = kUploadTime;
  }
  std::string RecordFile() const { return Root() + "/GT/PUTAWAY.zup"; }
  // The record a put-away writes before it begins.
  PutAwayRecord Recorded(bool comment = false) {
    PutAwayRecord record;
    record.source = state.UploadHostPath;
    record.size = 10;
    record.dosTime = kUploadTime;
    record.step.kind = FileStep::Kind::Move;
    record.step.target = common::JoinHost(FilesDir(), "GAME.ZIP");
    record.step.setTime = kUploadTime;
    record.step.comment = comment;
    record.lists = PlanDescriptionLists(state, FilesDir(), "GAME.ZIP");
    Write(RecordFile(), PutAwayText(record));
    return record;
  }
};

TEST_F(InterruptedMove, IsFinishedByTheNextRunWhereverItWasCutOff) {
  enum Cut { BeforeAnything, CopyWholeSourceStays, Moved, DestinationListDone, AllDone };
  const std::pair<Cut, const char*> cuts[] = {
      {BeforeAnything, "record written, nothing done"},
      {CopyWholeSourceStays, "the copy to another file system whole, the upload not yet deleted"},
      {Moved, "moved, no list changed"},
      {DestinationListDone, "the destination's list changed, the upload directory's not"},
      {AllDone, "all done, the record not yet deleted"},
  };
  for (const auto& [cut, note] : cuts) {
    SCOPED_TRACE(note);
    std::filesystem::remove(FilesDir() + "GAME.ZIP");
    SetUp();
    const PutAwayRecord record = Recorded();
    if (cut == CopyWholeSourceStays) Write(FilesDir() + "GAME.ZIP", "the upload");
    if (cut >= Moved) std::filesystem::rename(UploadDir() + "GAME.ZIP", FilesDir() + "GAME.ZIP");
    if (cut == DestinationListDone) {
      ListChange destinationOnly = record.lists[0];
      destinationOnly.upload.reset();
      ApplyListChange(state, destinationOnly);
    }
    if (cut == AllDone) ApplyListChange(state, record.lists[0]);

    FinishInterruptedPutAway(state);
    EXPECT_EQ(Names(UploadDir()), (Lines{"Files.bbs"}));
    EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other"}));
    EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", "GAME.ZIP", "OLD.ZIP"}));
    EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "the upload");
    EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"OLD.ZIP  the older one", "GAME.ZIP  a game", " more"}));
    EXPECT_FALSE(Exists(RecordFile()));
    EXPECT_TRUE(Logged("finished   move of " + record.source + " to " + record.step.target));
  }
}

// A file that came to the target meanwhile (another node put one of that name there) is
// another's: the finish never deletes it, nor the upload, and changes no list; the upload
// stays with its entry, for its next check to hold it by the name in the way.
TEST_F(InterruptedMove, NeverDeletesAFileThatCameToTheTarget) {
  const PutAwayRecord record = Recorded();
  Write(FilesDir() + "GAME.ZIP", "another node's GAME.ZIP");
  FinishInterruptedPutAway(state);
  EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "another node's GAME.ZIP");
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other"}));
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"OLD.ZIP  the older one"}));
  EXPECT_FALSE(Exists(RecordFile()));
  EXPECT_EQ(LoggedWith("unfinished move of " + record.source).size(), 1u);
}

// A processed upload moved, its run cut off before the repack command gave it its comment:
// the finish runs the command (here one that leaves a mark the test can see).
TEST_F(InterruptedMove, RunsTheRepackCommandThatWasToFollow) {
  state.config.RepackCommand = "chmod 600 %n";
  const PutAwayRecord record = Recorded(true);
  std::filesystem::rename(UploadDir() + "GAME.ZIP", FilesDir() + "GAME.ZIP");
  std::filesystem::permissions(FilesDir() + "GAME.ZIP", std::filesystem::perms::all);
  FinishInterruptedPutAway(state);
  EXPECT_EQ(std::filesystem::status(FilesDir() + "GAME.ZIP").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", "GAME.ZIP", "OLD.ZIP"})) << "the kept copy is gone";
  EXPECT_FALSE(Exists(RecordFile()));
}

// A move of an upload taken for its check, cut off by a signal that gave the upload its own
// name back: the finish finds it there by its inode, whether nothing was done yet or its
// whole copy lies at the target already (a move to another file system).
TEST_F(InterruptedMove, FindsTheUploadUnderItsOwnNameWhenASignalGaveItBack) {
  for (bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied, not yet removed" : "nothing done");
    std::filesystem::remove(FilesDir() + "GAME.ZIP");
    SetUp();
    const std::string taken = common::JoinHost(UploadDir(), ".quarvel-taken.GAME.ZIP");
    std::filesystem::rename(UploadDir() + "GAME.ZIP", UploadDir() + ".quarvel-taken.GAME.ZIP");
    state.UploadHostPath = taken;
    PutAwayRecord record = Recorded();
    common::FileIdentity identity;
    ASSERT_TRUE(common::IdentityOf(taken, identity).ok());
    record.inode = identity.inode;
    record.changedNs = identity.changedNs;
    Write(RecordFile(), PutAwayText(record));
    std::filesystem::rename(UploadDir() + ".quarvel-taken.GAME.ZIP", UploadDir() + "GAME.ZIP");  // the signal
    if (copied) Write(FilesDir() + "GAME.ZIP", "the upload");
    FinishInterruptedPutAway(state);
    EXPECT_EQ(Names(UploadDir()), (Lines{"Files.bbs"}));
    EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "the upload");
    EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"OLD.ZIP  the older one", "GAME.ZIP  a game", " more"}));
    EXPECT_FALSE(Exists(RecordFile()));
  }
}

// A new upload under the name since (the move was made, then a call brought a file of the
// same name, and the host its entry) is not moved by the old record, and keeps its entry.
TEST_F(InterruptedMove, NeverMovesAnotherFileThatCameUnderTheName) {
  const PutAwayRecord record = Recorded();
  std::filesystem::rename(UploadDir() + "GAME.ZIP", FilesDir() + "GAME.ZIP");
  Write(UploadDir() + "GAME.ZIP", "a new upload, not checked yet");
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other", "GAME.ZIP  the new one"}));
  FinishInterruptedPutAway(state);
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "a new upload, not checked yet");
  EXPECT_EQ(Read(FilesDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other", "GAME.ZIP  the new one"}));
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
  std::filesystem::create_directory(FilesDir() + "GAME.ZIP");  // in the way
  FileStep step;
  step.kind = FileStep::Kind::Move;
  step.target = common::JoinHost(FilesDir(), "GAME.ZIP");
  EXPECT_FALSE(PutAwayUpload(state, step, FilesDir(), "GAME.ZIP").ok());
  EXPECT_EQ(Read(UploadDir() + "GAME.ZIP"), "the upload");
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  a game", " more", "OTHER.ZIP  other"}));
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"OLD.ZIP  the older one"}));
  EXPECT_FALSE(Exists(RecordFile()));
}

}  // namespace
}  // namespace quarvel
