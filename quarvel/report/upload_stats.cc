/*
 * Takes the rejected uploads of a run off the caller's record in the host's user file and logs the
 * figures. Control runs from the record number to the user file, to the record and to the name
 * check, and nothing is changed before that check succeeds. A failure on the way ends in a
 * conflict line.
 */
#include "quarvel/report/upload_stats.h"

#include <algorithm>
#include <string>

#include "common/hostuser/user_file.h"
#include "common/text/picture.h"
#include "common/text/text.h"

namespace quarvel {

namespace {

void LogConflict(RunState& state, std::string_view recordName) {
  LogActivity(state, " user CONFLICT found " + common::UpperCase(recordName) + ", record NOT updated");
}

/// `figure` less `deduction`, never below 0.
int16_t Deduct(int16_t figure, int64_t deduction) {
  // Subtracting in 64 bits keeps large totals from wrapping: 10 less 2000000 is -1999990, which
  // becomes 0.
  return static_cast<int16_t>(std::max<int64_t>(0, int64_t{figure} - deduction));
}

std::string Trimmed(double value, std::string_view picture) {
  return common::Trim(common::FormatPicture(value, picture));
}

}  // namespace

void UpdateUploadStats(RunState& state) {
  uint16_t recordNumber = 0;
  const common::FileResult numberRead =
      common::ReadRecordNumberFile(state.HostDirectory + std::string(common::kRecordNumberFileName), recordNumber);
  // Only a missing number file ends silently; one that exists but cannot be used is logged as a
  // conflict below.
  if (numberRead.status == common::FileResult::Status::Missing) return;

  // Without a record number, a user file or record n there is no record to compare with the
  // caller: the sysop learns that nothing was updated, and nothing is written.
  common::UserFile userFile;
  common::UserRecord record;
  if (!numberRead.ok() ||
      !userFile.Open(*state.disk, state.HostDirectory + std::string(common::kUserFileName), /*writable=*/true).ok() ||
      !userFile.ReadRecord(recordNumber, record).ok()) {
    LogConflict(state, "");
    return;
  }
  if (!common::MatchesCaller(record, state.CallerFullName)) {
    LogConflict(state, common::RecordUserName(record));
    return;
  }

  if ((state.RunOutcome & (1u << Passed)) == 0) {
    // Logs the full rejected total, even where the floor at 0 takes off less.
    LogActivity(state, " Deducted   " + Trimmed(state.RejectedKb, "###") + " Kb uploads");
    LogActivity(state, " Deducted   " + Trimmed(state.RejectedCount, "###") + " File upload ");
    // Changes the record in memory, so the "stats Up" line below shows the reduced figures.
    record.UploadKb = Deduct(record.UploadKb, state.RejectedKb);
    record.UploadCount = Deduct(record.UploadCount, state.RejectedCount);
    userFile.WriteRecord(recordNumber, record);
  }

  LogActivity(state, " stats Up   " + common::FormatPicture(record.UploadCount, "######") + " u/l  " +
                         Trimmed(record.UploadKb, "######") + " Kb");
  LogActivity(state, " stats Dn   " + common::FormatPicture(record.DownloadCount, "######") + " d/l  " +
                         Trimmed(record.DownloadKb, "######") + " Kb");
  userFile.Close();
}

}  // namespace quarvel
