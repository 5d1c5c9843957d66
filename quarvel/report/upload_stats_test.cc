/*
 * Runs UpdateUploadStats against small user files built byte by byte and compares the whole file
 * and the logs afterwards. WriteHost lays down three records and a record number, and a test then
 * changes the number, the caller's name or the disk to reach one branch. Where a test must prove
 * that nothing was written, AgeUserFile follows the last write to USER.CTL and UserFileWritten is
 * asked after the call. Tests with several rows call ClearLogs first in each row, because they
 * compare complete logs.
 */
#include "quarvel/report/upload_stats.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/test_support/fake_disk.h"
#include "quarvel/report/report_test_support.h"

namespace quarvel {
namespace {

using ::quarvel::test_support::UserRecordBytes;

// The download figures that WriteHost stores, 12 files and 250 Kb. The count is padded to six
// places and the Kb figure is trimmed, hence the uneven blanks.
const char* const kDownLine = "stats Dn       12 d/l  250 Kb";

class UploadStatsTest : public test_support::ReportTest {
 protected:
  /// USER.CTL of three records with the caller's (stored as "John Smith") as record 1, and
  /// GT_USER.REC naming record 1.
  void WriteHost(int16_t uploadKb, int16_t uploadCount) {
    // Each record has its own fill byte, so a write that hits the wrong record or spills over its
    // fields shows in the comparison.
    userCtl = UserRecordBytes("SYSOP", 1, 2, 3, 4, '\x11') +
              UserRecordBytes("John Smith", uploadKb, uploadCount, 250, 12, '\x22') +
              UserRecordBytes("jane doe", 5, 6, 7, 8, '\x33');
    Write(Host("USER.CTL"), userCtl);
    // The length is given because the text holds a 0 byte, at which a string made from the bare
    // literal would end.
    Write(Host("GT_USER.REC"), std::string("\x01\x00", 2));
  }

  /// Sets an old modification time on USER.CTL, so that a write shows.
  void AgeUserFile() {
    // Writing back identical bytes would not show in the contents, but it would renew this time.
    std::filesystem::last_write_time(Host("USER.CTL"), std::filesystem::file_time_type::clock::now() -
                                                           std::chrono::hours(48));
    // Read back from the file rather than kept from the calculation, since a file system may store
    // the time more coarsely.
    userCtlTime = std::filesystem::last_write_time(Host("USER.CTL"));
  }
  bool UserFileWritten() { return std::filesystem::last_write_time(Host("USER.CTL")) != userCtlTime; }

  std::vector<std::string> SysopMessages() { return LogMessages(state.SysopLogFile); }
  std::vector<std::string> CallerMessages() { return LogMessages(state.CallerLogFile); }
  void ClearLogs() {
    std::filesystem::remove(state.SysopLogFile);
    std::filesystem::remove(state.CallerLogFile);
    std::filesystem::remove(state.ActivityLogFile);
  }

  // The bytes as WriteHost wrote them, the base for the expected contents after the call.
  std::string userCtl;
  std::filesystem::file_time_type userCtlTime;
};

TEST_F(UploadStatsTest, RejectedUploadsAreDeductedFromTheCallersRecordOnly) {
  // The "###" picture holds three digits, so 1500 prints as "***" while the deduction still uses
  // the number: 5000 - 1500 = 3500. The floor applies even when nothing is rejected: -20 - 0 stays
  // negative and is stored as 0.
  const struct {
    const char* note;
    int16_t uploadKb, uploadCount;
    int32_t rejectedKb;
    uint16_t rejectedCount;
    const char* kbLine;
    const char* countLine;
    const char* upLine;
    int16_t kbAfter, countAfter;
  } rows[] = {
      {"more rejected than uploaded is floored at 0", 100, 3, 150, 2, "Deducted   150 Kb uploads",
       "Deducted   2 File upload ", "stats Up        1 u/l  0 Kb", 0, 1},
      {"a figure too wide for the picture is still deducted", 5000, 10, 1500, 1, "Deducted   *** Kb uploads",
       "Deducted   1 File upload ", "stats Up        9 u/l  3500 Kb", 3500, 9},
      {"negative figures in the record become 0", -20, -1, 0, 0, "Deducted   0 Kb uploads",
       "Deducted   0 File upload ", "stats Up        0 u/l  0 Kb", 0, 0},
      {"figures at the top of 16 bits", 32767, 32767, 1, 1, "Deducted   1 Kb uploads", "Deducted   1 File upload ",
       "stats Up    32766 u/l  32766 Kb", 32766, 32766},
      {"rejected totals far beyond the figures", 10, 10, 2000000, 65535, "Deducted   *** Kb uploads",
       "Deducted   *** File upload ", "stats Up        0 u/l  0 Kb", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ClearLogs();
    WriteHost(row.uploadKb, row.uploadCount);
    state.RunOutcome = 1;
    state.RejectedKb = row.rejectedKb;
    state.RejectedCount = row.rejectedCount;

    UpdateUploadStats(state);

    // Only the two upload figures of record 1 change; every other byte stays.
    std::string expected = userCtl;
    // Records are 176 bytes long and counted from 0, so record 1 covers bytes 176 to 351.
    expected.replace(176, 176, UserRecordBytes("John Smith", row.kbAfter, row.countAfter, 250, 12, '\x22'));
    EXPECT_EQ(Read(Host("USER.CTL")), expected);
    // A leading blank sends every line to the sysop; only the deductions reach the caller.
    EXPECT_EQ(SysopMessages(), (std::vector<std::string>{row.kbLine, row.countLine, row.upLine, kDownLine}));
    EXPECT_EQ(CallerMessages(), (std::vector<std::string>{row.kbLine, row.countLine}));
    // The call reads the rejected totals without using them up; they keep their values for
    // whatever reads the state next.
    EXPECT_EQ(state.RejectedKb, row.rejectedKb);
    EXPECT_EQ(state.RejectedCount, row.rejectedCount);
  }
}

TEST_F(UploadStatsTest, PassedRunOnlyReportsTheFiguresAndNeverWrites) {
  WriteHost(-20, 3);  // a negative figure is reported as it stands, not floored
  AgeUserFile();
  state.RunOutcome = kPassedValue;
  state.RejectedKb = 40;  // cannot happen with Passed, and must not be deducted
  state.RejectedCount = 1;

  UpdateUploadStats(state);

  EXPECT_EQ(Read(Host("USER.CTL")), userCtl);
  // The contents alone could not tell an untouched file from one rewritten with the same bytes.
  EXPECT_FALSE(UserFileWritten());
  EXPECT_EQ(SysopMessages(), (std::vector<std::string>{"stats Up        3 u/l  -20 Kb", kDownLine}));
  // Without a deduction no line goes to the caller, so that log is not even created.
  EXPECT_FALSE(Exists(state.CallerLogFile));
}

TEST_F(UploadStatsTest, RecordOfSomeoneElseIsNeverWritten) {
  // WriteHost makes records 0 to 2, so number 3 is the first one past the end. "John Smith"
  // matches JOHN SMITH in the other tests, so case does not count, but a doubled or trailing blank
  // does. When no record could be read, the name in the conflict line is empty.
  const struct {
    const char* note;
    std::string gtUserRec;
    std::string callerName;
    const char* line;
  } rows[] = {
      {"stale record number of another caller", std::string("\x02\x00", 2), "JOHN SMITH",
       "user CONFLICT found JANE DOE, record NOT updated"},
      {"gtusernum found nobody and wrote 0", std::string("\x00\x00", 2), "JOHN SMITH",
       "user CONFLICT found SYSOP, record NOT updated"},
      {"blanks are significant", std::string("\x01\x00", 2), "JOHN  SMITH",
       "user CONFLICT found JOHN SMITH, record NOT updated"},
      {"a trailing blank is significant", std::string("\x01\x00", 2), "JOHN SMITH ",
       "user CONFLICT found JOHN SMITH, record NOT updated"},
      {"record number beyond the file", std::string("\x03\x00", 2), "JOHN SMITH",
       "user CONFLICT found , record NOT updated"},
      {"record number far beyond the file", std::string("\xFF\xFF", 2), "JOHN SMITH",
       "user CONFLICT found , record NOT updated"},
      {"empty GT_USER.REC", "", "JOHN SMITH", "user CONFLICT found , record NOT updated"},
      {"GT_USER.REC of 1 byte", std::string("\x01", 1), "JOHN SMITH", "user CONFLICT found , record NOT updated"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ClearLogs();
    WriteHost(100, 3);
    // Has to come after WriteHost, which writes its own GT_USER.REC naming record 1.
    Write(Host("GT_USER.REC"), row.gtUserRec);
    // Has to come after WriteHost as well, because writing USER.CTL again gives it a new time.
    AgeUserFile();
    state.CallerFullName = row.callerName;
    state.RunOutcome = 1;
    state.RejectedKb = 50;
    state.RejectedCount = 1;

    UpdateUploadStats(state);

    EXPECT_EQ(Read(Host("USER.CTL")), userCtl);
    EXPECT_FALSE(UserFileWritten());
    EXPECT_EQ(SysopMessages(), std::vector<std::string>{row.line});
    EXPECT_FALSE(Exists(state.CallerLogFile));
    EXPECT_EQ(Read(Host("GT_USER.REC")), row.gtUserRec);  // left in place as it was
  }
}

TEST_F(UploadStatsTest, RecordNumberUsesTheFirstTwoBytesLowByteFirst) {
  // Record 5 starts at byte 880; a third byte in GT_USER.REC is not part of the number.
  std::string bytes;
  // The caller stands in record 5 alone. Read high byte first, the number would be 0x0500 = 1280,
  // beyond these seven records, and the run would end in a conflict.
  for (int i = 0; i < 7; ++i) bytes += UserRecordBytes(i == 5 ? "JOHN SMITH" : "OTHER", 10, 1, 0, 0);
  Write(Host("USER.CTL"), bytes);
  Write(Host("GT_USER.REC"), std::string("\x05\x00\x01", 3));
  // Another outcome without the 32 of a passed run, so the deduction is made here too.
  state.RunOutcome = 2;
  state.RejectedKb = 4;
  state.RejectedCount = 1;

  UpdateUploadStats(state);

  std::string expected = bytes;
  // 10 - 4 leaves 6 Kb and 1 - 1 leaves 0 uploads.
  expected.replace(880, 176, UserRecordBytes("JOHN SMITH", 6, 0, 0, 0));
  EXPECT_EQ(Read(Host("USER.CTL")), expected);
}

TEST_F(UploadStatsTest, PartialLastRecordIsNoRecord) {
  // The file ends after 176 + 175 = 351 bytes, one short of a full record 1. The caller's name and
  // figures are complete in it, so its length is the sole reason to refuse it.
  const std::string bytes = UserRecordBytes("OTHER", 0, 0, 0, 0) + UserRecordBytes("JOHN SMITH", 10, 1, 0, 0).substr(0, 175);
  Write(Host("USER.CTL"), bytes);
  Write(Host("GT_USER.REC"), std::string("\x01\x00", 2));
  state.RunOutcome = 1;
  state.RejectedKb = 4;

  UpdateUploadStats(state);

  EXPECT_EQ(Read(Host("USER.CTL")), bytes);
  EXPECT_EQ(SysopMessages(), std::vector<std::string>{"user CONFLICT found , record NOT updated"});
}

TEST_F(UploadStatsTest, NameFillingTheWholeFieldNeverMatches) {
  // With 31 characters the name fills its field and leaves no room for the closing 0 byte. The
  // record then counts as having no name, although the caller's name has the same characters.
  const std::string name(31, 'J');
  const std::string bytes = UserRecordBytes(name, 10, 1, 0, 0);
  Write(Host("USER.CTL"), bytes);
  Write(Host("GT_USER.REC"), std::string("\x00\x00", 2));
  state.CallerFullName = name;
  state.RunOutcome = 1;

  UpdateUploadStats(state);

  EXPECT_EQ(Read(Host("USER.CTL")), bytes);
  EXPECT_EQ(SysopMessages(), std::vector<std::string>{"user CONFLICT found , record NOT updated"});
}

TEST_F(UploadStatsTest, ReadOnlyUserFileIsNotWritten) {
  WriteHost(100, 3);
  // The disk refuses to open it for writing as it refuses a read-only file (root writes
  // every file).
  auto disk = std::make_unique<common::test_support::FakeDisk>();
  // The user file is opened for writing from the start, so the refusal comes before a record is
  // read. That is why the conflict line names nobody, even though record 1 is the caller's.
  disk->FailWriting(Host("USER.CTL"), EACCES);
  state.disk = std::move(disk);
  state.RunOutcome = 1;
  state.RejectedKb = 50;
  state.RejectedCount = 1;

  UpdateUploadStats(state);

  EXPECT_EQ(Read(Host("USER.CTL")), userCtl);
  EXPECT_EQ(SysopMessages(), std::vector<std::string>{"user CONFLICT found , record NOT updated"});
}

TEST_F(UploadStatsTest, WithoutGtUserRecNothingHappens) {
  WriteHost(100, 3);
  // Everything else is in place for a deduction, so the missing number file is what stops the run,
  // before its first log line.
  std::filesystem::remove(Host("GT_USER.REC"));
  state.RunOutcome = 1;
  state.RejectedKb = 50;

  UpdateUploadStats(state);

  EXPECT_EQ(Read(Host("USER.CTL")), userCtl);
  EXPECT_FALSE(Exists(state.SysopLogFile));
  EXPECT_FALSE(Exists(state.ActivityLogFile));
}

TEST_F(UploadStatsTest, UserFileThatCannotBeOpenedIsReportedAndNotCreated) {
  // The number itself is valid and names record 0; it is the user file that is missing.
  Write(Host("GT_USER.REC"), std::string("\x00\x00", 2));
  state.RunOutcome = 1;

  UpdateUploadStats(state);

  // Opening for writing must not create the file, or the host would find an empty USER.CTL.
  EXPECT_FALSE(Exists(Host("USER.CTL")));
  EXPECT_EQ(SysopMessages(), std::vector<std::string>{"user CONFLICT found , record NOT updated"});
}

}  // namespace
}  // namespace quarvel
