// USER.CTL records of any bytes: a record decodes and encodes back to its own 176 bytes,
// its name fits its field, and the statistics update of a run changes at most the upload
// figures of the one record GT_USER.REC names, and only when it is the caller's: every other
// byte of the file, and its size, stay as they were, whole records and a cut-off tail alike.
#include <algorithm>

#include "common/hostuser/user_file.h"
#include "common/test_support/fake_console.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/report/upload_stats.h"

namespace {

int16_t Le16(std::string_view bytes, std::size_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) | (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

}  // namespace

QUARVEL_FUZZ_TARGET(user_ctl) {
  fuzz::Input input(data, size);
  const std::string recordNumberBytes = input.Piece(3);
  const uint8_t flags = input.Byte();
  const int32_t rejectedKb = static_cast<int32_t>(input.Byte() | (input.Byte() << 8) | (input.Byte() << 16));
  const uint16_t rejectedCount = static_cast<uint16_t>(input.Byte() | (input.Byte() << 8));
  const std::string userCtl = input.Rest();

  // Every whole record on its own.
  for (std::size_t offset = 0; offset + common::kUserRecordSize <= userCtl.size(); offset += common::kUserRecordSize) {
    common::UserRecord record;
    const std::string_view bytes = std::string_view(userCtl).substr(offset, common::kUserRecordSize);
    FUZZ_CHECK(common::DecodeUserRecord(bytes, record));
    FUZZ_CHECK(common::EncodeUserRecord(record) == bytes);
    const std::string name = common::RecordUserName(record);
    FUZZ_CHECK(name.size() <= 30 && name.find('\0') == std::string::npos);
  }

  const std::string host = fuzz::FreshScratchDirectory() + "/GT/";
  fuzz::WriteFile(host + "USER.CTL", userCtl);
  if ((flags & 1) != 0) fuzz::WriteFile(host + "GT_USER.REC", recordNumberBytes);

  common::UserFile file;
  FUZZ_CHECK(file.Open(host + "USER.CTL", false).ok());
  uint64_t count = 0;
  FUZZ_CHECK(file.RecordCount(count).ok() && count == userCtl.size() / common::kUserRecordSize);
  file.Close();

  // The caller is the named record's user, or someone else.
  uint16_t recordNumber = 0;
  if (recordNumberBytes.size() >= 2) recordNumber = static_cast<uint16_t>(Le16(recordNumberBytes, 0));
  const std::size_t recordOffset = std::size_t{recordNumber} * common::kUserRecordSize;
  const bool recordExists = recordOffset + common::kUserRecordSize <= userCtl.size();
  common::UserRecord named;
  if (recordExists) common::DecodeUserRecord(std::string_view(userCtl).substr(recordOffset), named);

  common::test_support::FakeConsole console(false);
  quarvel::RunState state;
  state.console = &console;
  state.HostDirectory = host;
  state.ActivityLogFile = host + "quarvel.LOG";
  state.CallerLogFile = host + "quarvel.TMP";
  state.SysopLogFile = host + "quarvel.sop";
  state.CallerFullName = (flags & 2) != 0 && recordExists ? common::RecordUserName(named) : std::string("JOHN SMITH");
  state.RunOutcome = (flags & 4) != 0 ? quarvel::kPassedValue : static_cast<uint8_t>(1u + (flags >> 3) % 31);
  state.RejectedKb = rejectedKb;
  state.RejectedCount = rejectedCount;
  quarvel::UpdateUploadStats(state);

  const std::string after = fuzz::ReadFile(host + "USER.CTL");
  FUZZ_CHECK(after.size() == userCtl.size());
  const bool written = (flags & 1) != 0 && recordNumberBytes.size() >= 2 && recordExists &&
                       common::MatchesCaller(named, state.CallerFullName.str()) &&
                       state.RunOutcome != quarvel::kPassedValue;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool figure = written && i >= recordOffset + 142 && i < recordOffset + 146;
    if (!figure) FUZZ_CHECK(after[i] == userCtl[i]);
  }
  if (written) {
    const int16_t kb = Le16(after, recordOffset + 142), files = Le16(after, recordOffset + 144);
    FUZZ_CHECK(kb == std::max<int64_t>(0, int64_t{named.UploadKb} - rejectedKb));
    FUZZ_CHECK(files == std::max<int64_t>(0, int64_t{named.UploadCount} - rejectedCount));
  }
  return 0;
}
