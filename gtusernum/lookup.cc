#include "gtusernum/lookup.h"

#include <vector>

#include "common/platform/dos_path.h"
#include "common/text/program_info.h"
#include "common/text/text.h"

namespace gtusernum {

namespace {

// GT_USER.REC holds an unsigned 16-bit number.
constexpr uint64_t kLargestRecordNumber = 0xFFFF;

}  // namespace

std::string InfoAnswer(const std::vector<std::string>& arguments) {
  return common::InfoAnswerFirst(arguments, kHelp, "gtusernum", kVersion);
}

SearchResult SearchUserFile(common::UserFile& file, std::string_view callerName) {
  SearchResult result;
  std::vector<char> buffer(kBlockRecords * common::kUserRecordSize);
  uint64_t number = 0;
  for (;;) {
    std::size_t got = 0;
    common::FileResult read = file.ReadRecords(buffer.data(), kBlockRecords, got);
    for (std::size_t i = 0; i < got; ++i, ++number) {
      common::UserRecord record;
      common::DecodeUserRecord(std::string_view(buffer.data() + i * common::kUserRecordSize,
                                                common::kUserRecordSize),
                               record);
      if (common::MatchesCaller(record, callerName)) {
        result.found = true;
        result.recordNumber = number;
        result.record = record;
        return result;
      }
    }
    if (!read.ok() || got < kBlockRecords) return result;
  }
}

std::string RecordLine(uint64_t found, int64_t last, const common::UserRecord& record) {
  return "User  " + common::Decimal(static_cast<long long>(found)) + " of " + common::Decimal(last) + " " +
         common::RecordUserName(record) + " " + common::RecordDetailText(record) + " " +
         common::RecordShortText(record);
}

void SoundSignal(common::Console& console, const std::function<void(unsigned)>& delay) {
  if (!console.IsTerminal()) return;
  for (unsigned pause : {50u, 100u, 50u}) {
    console.Bell();
    delay(pause);
  }
}

int RunLookup(std::string_view gtpath, common::Console& console, const std::function<void(unsigned)>& delay) {
  console.WriteLine(kTitle);
  console.WriteLine(kSubtitle);
  console.WriteLine("");

  const std::string host = common::EnsureTrailingSeparator(gtpath);

  const std::string callerPath = host + std::string(common::kCallerFileName);
  std::string firstLine;
  if (!common::ReadCallerFileLine(callerPath, firstLine).ok()) {
    console.WriteLine(callerPath + " not found, aborted");
    return 0;
  }
  const std::string callerName = common::ParseCallerLine(firstLine);

  const std::string userPath = host + std::string(common::kUserFileName);
  common::UserFile userFile;
  if (!userFile.Open(userPath, false).ok()) {
    console.WriteLine(userPath + " not found, aborted");
    return 0;
  }
  uint64_t count = 0;
  userFile.RecordCount(count);
  // -1 for an empty file, so that "not found" (record 0) is never taken for the last record.
  const int64_t lastRecordNumber = static_cast<int64_t>(count) - 1;

  SearchResult search = SearchUserFile(userFile, callerName);
  if (search.found) console.WriteLine(RecordLine(search.recordNumber, lastRecordNumber, search.record));
  userFile.Close();

  const int64_t foundRecordNumber = static_cast<int64_t>(search.recordNumber);
  const bool isLast = foundRecordNumber == lastRecordNumber;
  if (isLast) SoundSignal(console, delay);

  // A record number GT_USER.REC cannot hold is written as 0, as for a caller not found:
  // record 0 is then not the caller's (the first match would have been there), so quarvel's
  // name check refuses it instead of changing another user's record.
  uint16_t stored = search.recordNumber <= kLargestRecordNumber ? static_cast<uint16_t>(search.recordNumber) : 0;
  common::WriteRecordNumberFile(host + std::string(common::kRecordNumberFileName), stored);  // not reported

  return isLast ? 1 : 0;
}

}  // namespace gtusernum
