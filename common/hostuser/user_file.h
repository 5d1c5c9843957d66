// The host's user files, as both programs use them:
//   GTUSER.BBS  text; its first line names the caller of the call that has just ended;
//   USER.CTL    the user file: records of exactly 176 bytes, no header, numbered from 0
//               (record n starts at byte 176 x n); a trailing partial record does not count;
//   GT_USER.REC the system's own: 2 bytes, the caller's record number in USER.CTL as an
//               unsigned 16-bit number, low byte first.
// Records are decoded from and encoded into their bytes explicitly (little-endian), never
// by overlaying a struct. File access goes through common/platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "common/platform/disk_interface.h"

namespace common {

inline constexpr std::string_view kCallerFileName = "GTUSER.BBS";
inline constexpr std::string_view kUserFileName = "USER.CTL";
inline constexpr std::string_view kRecordNumberFileName = "GT_USER.REC";

// Layout of one USER.CTL record:
//   offset width  field
//        0     1  not used
//        1    31  UserName: the characters up to the first 0 byte; no 0 byte reads as empty
//       32    39  not used
//       71    31  a text gtusernum shows after the name, trimmed (codes up to 32) at both ends
//      102    11  a text gtusernum shows as stored, all 11 bytes
//      113    29  not used
//      142     2  UploadKb       signed 16-bit: kilobytes uploaded
//      144     2  UploadCount    signed 16-bit: files uploaded
//      146     2  DownloadKb     signed 16-bit: kilobytes downloaded
//      148     2  DownloadCount  signed 16-bit: files downloaded
//      150    26  not used
inline constexpr std::size_t kUserRecordSize = 176;
namespace user_record_layout {
inline constexpr std::size_t kNameOffset = 1, kNameWidth = 31;
inline constexpr std::size_t kDetailOffset = 71, kDetailWidth = 31;
inline constexpr std::size_t kShortOffset = 102, kShortWidth = 11;
inline constexpr std::size_t kUploadKbOffset = 142, kUploadCountOffset = 144;
inline constexpr std::size_t kDownloadKbOffset = 146, kDownloadCountOffset = 148;
}  // namespace user_record_layout

/// One USER.CTL record: the 176 bytes as read (so that a write carries every field it does
/// not change) and the four counters decoded from them. EncodeUserRecord puts the counters
/// back into the bytes.
struct UserRecord {
  std::array<unsigned char, kUserRecordSize> bytes{};
  int16_t UploadKb = 0;
  int16_t UploadCount = 0;
  int16_t DownloadKb = 0;
  int16_t DownloadCount = 0;
};
static_assert(sizeof(UserRecord::bytes) == kUserRecordSize, "a USER.CTL record has 176 bytes");

/// Decodes the first 176 bytes of `bytes` into `record`; false (record untouched) when
/// fewer than 176 bytes are given.
bool DecodeUserRecord(std::string_view bytes, UserRecord& record);
/// The 176 bytes of the record: its bytes with the four counters written in (little-endian).
std::string EncodeUserRecord(const UserRecord& record);

/// The UserName field: the characters before the first 0 byte of the 31, "" when none is 0.
std::string RecordUserName(const UserRecord& record);
/// The 31-byte text at offset 71, trimmed of codes up to 32 at both ends.
std::string RecordDetailText(const UserRecord& record);
/// The 11 bytes at offset 102 as stored (0 bytes included).
std::string RecordShortText(const UserRecord& record);

/// The caller's name cut from the first line of GTUSER.BBS: the first two characters are
/// skipped; in the rest (positions from 1) a blank is searched from position 4 on, then the
/// next blank after it; the name is everything before that second blank. So
/// "1 JOHN SMITH more" gives "JOHN SMITH" and "xxAL SMITH JONES 1" gives "AL SMITH JONES".
/// When a blank is not found the name runs to the end of the line ("xxJOHN SMITH" gives
/// "JOHN SMITH"; an empty line gives "").
std::string ParseCallerLine(std::string_view firstLine);

/// True when the record is the caller's: RecordUserName and `callerName`, both upper-cased
/// by UpperCase, are equal (blanks significant). An empty caller name matches no record.
bool MatchesCaller(const UserRecord& record, std::string_view callerName);

/// Number of whole records in a USER.CTL of `fileSize` bytes.
uint64_t UserRecordCount(uint64_t fileSize);

/// USER.CTL opened for reading (and writing when asked); closed by the destructor.
class UserFile {
 public:
  /// Opens the path text; Missing when it does not exist.
  FileResult Open(std::string_view path, bool writable);
  /// Opens the path text through `disk`, as Open does.
  FileResult Open(Disk& disk, std::string_view path, bool writable);
  bool IsOpen() const { return file_.IsOpen(); }
  /// The number of whole records of the open file.
  FileResult RecordCount(uint64_t& count);
  /// Reads record n. Missing when the file holds no whole record n (record untouched).
  FileResult ReadRecord(uint64_t n, UserRecord& record);
  /// Writes the whole record (EncodeUserRecord) as record n.
  FileResult WriteRecord(uint64_t n, const UserRecord& record);
  /// Reads the next whole records from the current position (the start after Open) into
  /// `buffer`, at most `maxRecords` (buffer holds maxRecords x 176 bytes); `got` is the number
  /// of whole records read, 0 at the end. A trailing partial record is not counted.
  FileResult ReadRecords(char* buffer, std::size_t maxRecords, std::size_t& got);
  FileResult Close();

 private:
  File file_;
  std::string path_;
};

/// Reads the first line of the caller file (DOS line rules, at most 255 characters) into
/// `line`; Missing when it does not exist ("" for an empty file).
FileResult ReadCallerFileLine(std::string_view path, std::string& line);

/// Reads GT_USER.REC: its first 2 bytes, low byte first. Missing when it does not exist;
/// Failed (error 0) when it holds fewer than 2 bytes.
FileResult ReadRecordNumberFile(std::string_view path, uint16_t& number);
/// Creates or truncates GT_USER.REC and writes `number` as 2 bytes, low byte first.
FileResult WriteRecordNumberFile(std::string_view path, uint16_t number);

}  // namespace common
