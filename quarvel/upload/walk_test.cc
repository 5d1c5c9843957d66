/*
 * Checks which directory entries become uploads, how their size is shown, and what the walk and
 * the list file make of real files in a temporary upload directory. The first two tests are plain
 * tables over functions without state. The others share a fixture whose recording handler keeps
 * what the run state said at each call, and compare those records with the files written
 * beforehand.
 */
#include "quarvel/upload/walk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/disk.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_test_support.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::UploadTest;

TEST(IsUploadCandidate, KeepsDescriptionListsAndSpecialEntriesOut) {
  struct Row {
    uint8_t attributes;
    const char* name;
    bool candidate;
  };
  // The attribute bits decide, not the look of the name: ".GAME.ZIP" is refused for kHidden, while
  // the read-only and archive bits do not count against an upload.
  const Row rows[] = {
      {0, "GAME.ZIP", true},
      {common::kReadOnly, "GAME.ZIP", true},
      {common::kArchive, "GAME.ZIP", true},
      {common::kHidden, ".GAME.ZIP", false},
      {common::kSystem, "LINK.ZIP", false},
      {common::kDirectory, "SUB", false},
      {common::kVolume, "LABEL", false},
      {0, "FILES.BBS", false},
      {0, "Files.cbs", false},
      {0, "files.zup", false},
      {0, "FILES", true},        // no "." at all
      {0, "FILESX.ZIP", true},   // "FILESX." is not "FILES."
      {0, "MYFILES.ZIP", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsUploadCandidate(row.attributes, row.name), row.candidate);
  }
}

TEST(SizeTextOfKb, FollowsTheNumberPicture) {
  // The values sit at the edges: 999 and 1024 on either side of the first comma, 999999 and
  // 1000000 on either side of the largest figure that six digit places hold.
  const std::pair<int32_t, const char*> rows[] = {
      {0, " 0 Kb"}, {999, " 999 Kb"}, {1024, " 1,024 Kb"}, {12345, " 12,345 Kb"},
      {999999, " 999,999 Kb"}, {1000000, " ***,*** Kb"},
  };
  for (const auto& [kb, text] : rows) {
    SCOPED_TRACE(kb);
    EXPECT_EQ(SizeTextOfKb(kb), text);
  }
}

class WalkTest : public UploadTest {
 protected:
  struct Call {
    std::string path;
    uint32_t time;
    int32_t kb;
    std::string sizeText;
  };
  // Copies the facts out of the run state during the call, because the walk overwrites them for
  // the next upload. The empty Stop it returns lets the walk go on. It captures the fixture, so it
  // must not outlive the test.
  UploadHandler Recorder() {
    return [this](RunState& s, const std::string& path) {
      calls.push_back({path, s.UploadTime, s.UploadSizeKb, s.UploadSizeText.str()});
      return Stop();
    };
  }
  std::vector<Call> calls;
};

TEST_F(WalkTest, HandsOnEveryCandidateInNameOrderWithItsOwnTimeAndSize) {
  // 1048576 bytes are exactly 1024 Kb, while the 1023 bytes of A.ARJ round down to 0. The later
  // name is written first, so creation order cannot pass for name order.
  Write(UploadDir() + "b.zip", std::string(1048576, 'b'), 0x1B8E5000u);
  Write(UploadDir() + "A.ARJ", std::string(1023, 'a'), 0x1B8E5200u);
  Write(UploadDir() + "FILES", "a file named FILES");
  Write(UploadDir() + "FILES.BBS", Dos({"A.ARJ  a game"}));
  Write(UploadDir() + ".hidden", "x");
  std::filesystem::create_directories(UploadDir() + "SUBDIR");
  std::filesystem::create_symlink("/etc/passwd", UploadDir() + "LINK.ZIP");

  EXPECT_FALSE(WalkUploads(state, state.UploadDirectory.str(), Recorder()));

  // Of the seven entries four drop out: the description list, the hidden file, the folder and the
  // symbolic link.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].path, UploadPath("A.ARJ"));
  EXPECT_EQ(calls[0].time, 0x1B8E5200u);
  EXPECT_EQ(calls[0].kb, 0);
  EXPECT_EQ(calls[0].sizeText, " 0 Kb");
  EXPECT_EQ(calls[1].path, UploadPath("FILES"));
  // Capitals sort before small letters, so b.zip comes after FILES; an order blind to case would
  // put it before.
  EXPECT_EQ(calls[2].path, UploadPath("b.zip"));
  EXPECT_EQ(calls[2].time, 0x1B8E5000u);
  EXPECT_EQ(calls[2].sizeText, " 1,024 Kb");
}

TEST_F(WalkTest, NamesThatCannotTravelInPathTextsStayAndAreLoggedOncePerRun) {
  // Linux allows all three names, but in a path text the backslash would read as a separator and
  // "C:" as a drive.
  Write(UploadDir() + "SUB\\GAME.ZIP", "x");
  Write(UploadDir() + "C:GAME.ZIP", "x");
  Write(UploadDir() + "BAD\nNAME", "x");
  Write(UploadDir() + "GOOD.ZIP", "x");

  EXPECT_FALSE(WalkUploads(state, state.UploadDirectory.str(), Recorder()));
  // The second walk meets the same names again, finds them in SkippedNames of the same run state
  // and logs nothing more.
  EXPECT_FALSE(WalkUploads(state, state.UploadDirectory.str(), Recorder()));

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, UploadPath("GOOD.ZIP"));
  // The lines come in name order, and the line feed of the first name is shown as "?" so that it
  // cannot break the log line.
  EXPECT_EQ(LoggedWith("skipped"),
            (std::vector<std::string>{"skipped     BAD?NAME", "skipped     C:GAME.ZIP", "skipped     SUB\\GAME.ZIP"}));
  EXPECT_TRUE(Exists(UploadDir() + "SUB\\GAME.ZIP"));
}

// The walk hands on what its search found, each with its facts; an upload gone since (an
// earlier upload's handling took it away), or taken already for its check (its unpack began
// early), is the pipeline's to tell apart.
TEST_F(WalkTest, EveryCandidateOfTheSearchIsHandedOnWithTheFactsFound) {
  Write(UploadDir() + "A.ZIP", "a");
  Write(UploadDir() + "B.ZIP", "bb");
  EXPECT_FALSE(WalkUploads(state, state.UploadDirectory.str(), [&](RunState& s, const std::string& path) {
    // Runs in both calls. The first removes B.ZIP before its turn; in the second there is nothing
    // left to remove, which std::filesystem::remove reports as false without throwing.
    std::filesystem::remove(UploadDir() + "B.ZIP");
    // B.ZIP still has its 2 bytes although the file is gone, since the size comes from the search
    // and not from a new look at the disk.
    EXPECT_EQ(s.UploadBytes, path.ends_with("A.ZIP") ? 1u : 2u);
    return Recorder()(s, path);
  }));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].path, UploadPath("B.ZIP"));
}

TEST_F(WalkTest, AStopOfTheHandlerEndsTheWalkAndIsHandedUp) {
  Write(UploadDir() + "A.ZIP", "a");
  Write(UploadDir() + "B.ZIP", "b");
  const Stop stop = WalkUploads(state, state.UploadDirectory.str(), [&](RunState& s, const std::string& path) {
    (void)Recorder()(s, path);
    return Stop::EndRun(kFatalExitCode);
  });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop.ExitCode(), kFatalExitCode);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, UploadPath("A.ZIP"));
  // During the call for A.ZIP this held the path of B.ZIP, so the walk must have cleared it on its
  // way out.
  EXPECT_EQ(state.NextUpload, "") << "no upload is handed on after a stop";
}

TEST_F(WalkTest, AMissingDirectoryGivesNoUploads) {
  EXPECT_FALSE(WalkUploads(state, state.UploadDirectory.str() + "NOWHERE\\", Recorder()));
  EXPECT_TRUE(calls.empty());
}

TEST_F(WalkTest, AnUploadDirectoryWithoutSeparatorGetsOne) {
  Write(UploadDir() + "A.ZIP", "a");
  std::string directory = state.UploadDirectory.str();
  // Takes off the closing separator; the recorded path must still equal UploadPath, which is built
  // from the full text.
  directory.pop_back();
  EXPECT_FALSE(WalkUploads(state, directory, Recorder()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, UploadPath("A.ZIP"));
}

TEST_F(WalkTest, TheListFileHoldsPathAndSignedTimeOfEachCandidate) {
  Write(UploadDir() + "GAME.ZIP", "z", 0x179553C0u);  // 21 December 1991, 10:30:00
  Write(UploadDir() + "FILES.BBS", "list");
  // As a signed number this time is negative, -1474232320, so the test would catch a list written
  // with unsigned values.
  Write(UploadDir() + "LATE.ARJ", "z", 0xA8210000u);   // year 2064: bit 31 set
  const std::string list = scan.ProgramDir() + "CheckLIS.t";
  common::TextFileWriter writer;
  ASSERT_TRUE(writer.Open(list, common::TextFileWriter::Mode::CreateTruncate).ok());
  EXPECT_TRUE(WriteUploadList(state, state.UploadDirectory.str(), writer));
  // Closed before the file is read back, so that the comparison sees everything that was written.
  writer.Close();
  EXPECT_EQ(Read(list), Dos({UploadPath("GAME.ZIP"), "395662272", UploadPath("LATE.ARJ"),
                             common::Decimal(static_cast<int32_t>(0xA8210000u))}));
}

}  // namespace
}  // namespace quarvel
