/*
 * Converts between the bytes of the host's user files and values the programs can work with.
 * UserFile finds record n at byte n x 176, reads or writes it whole, and leaves the conversion to
 * DecodeUserRecord and EncodeUserRecord. A caller is recognised by cutting a name from a text line
 * with ParseCallerLine and comparing it with a record through MatchesCaller. Reads go through
 * ReadFully, which reports the end of the file as a short count and not as an error, so its
 * callers check how much arrived.
 */
#include "common/hostuser/user_file.h"

#include <cstring>

#include "common/platform/text_file.h"
#include "common/text/text.h"

namespace common {

namespace {

namespace L = user_record_layout;

// The bytes are unsigned, so the low one cannot spread a sign into the high half: FE FF gives
// 0xFFFE, which is -2.
int16_t GetInt16(const std::array<unsigned char, kUserRecordSize>& bytes, std::size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)));
}

// Splits the value as unsigned, the reverse of GetInt16: -2 is stored as FE FF. The string must
// already reach offset + 1, as nothing is appended.
void PutInt16(std::string& bytes, std::size_t offset, int16_t value) {
  auto u = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(u & 0xFF);
  bytes[offset + 1] = static_cast<char>(u >> 8);
}

std::string Field(const UserRecord& record, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(record.bytes.data()) + offset, width);
}

// Reads until `n` bytes are in or the file ends; `got` is what arrived.
FileResult ReadFully(File& file, char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    std::size_t part = 0;
    FileResult r = file.Read(buf + got, n - got, part);
    if (!r.ok()) return r;
    // A successful read of 0 bytes is the end of the file; without this break the loop would never
    // finish.
    if (part == 0) break;
    got += part;
  }
  return FileResult{};
}

FileResult Missing(std::string message) {
  FileResult r;
  r.status = FileResult::Status::Missing;
  r.message = std::move(message);
  return r;
}

}  // namespace

bool DecodeUserRecord(std::string_view bytes, UserRecord& record) {
  // Checked before anything is copied, which is what leaves the record untouched on false.
  if (bytes.size() < kUserRecordSize) return false;
  std::memcpy(record.bytes.data(), bytes.data(), kUserRecordSize);
  record.UploadKb = GetInt16(record.bytes, L::kUploadKbOffset);
  record.UploadCount = GetInt16(record.bytes, L::kUploadCountOffset);
  record.DownloadKb = GetInt16(record.bytes, L::kDownloadKbOffset);
  record.DownloadCount = GetInt16(record.bytes, L::kDownloadCountOffset);
  return true;
}

std::string EncodeUserRecord(const UserRecord& record) {
  // Starting from the stored bytes carries the unused fields through. The counters are written
  // last, so a change made directly to bytes 142 to 149 of record.bytes is lost; change the
  // members instead.
  std::string bytes(reinterpret_cast<const char*>(record.bytes.data()), kUserRecordSize);
  PutInt16(bytes, L::kUploadKbOffset, record.UploadKb);
  PutInt16(bytes, L::kUploadCountOffset, record.UploadCount);
  PutInt16(bytes, L::kDownloadKbOffset, record.DownloadKb);
  PutInt16(bytes, L::kDownloadCountOffset, record.DownloadCount);
  return bytes;
}

std::string RecordUserName(const UserRecord& record) {
  std::string field = Field(record, L::kNameOffset, L::kNameWidth);
  std::size_t end = field.find('\0');
  // A full field without a 0 byte counts as no name, so MatchesCaller can never pick such a
  // record.
  if (end == std::string::npos) return "";
  return field.substr(0, end);
}

std::string RecordDetailText(const UserRecord& record) {
  return Trim(Field(record, L::kDetailOffset, L::kDetailWidth));
}

std::string RecordShortText(const UserRecord& record) {
  return Field(record, L::kShortOffset, L::kShortWidth);
}

std::string ParseCallerLine(std::string_view firstLine) {
  // With "xxAL SMITH JONES 1" the rest is "AL SMITH JONES 1". Its blank at index 2 lies before the
  // search start, so the first blank found is at 8 and the second at 14, giving "AL SMITH JONES".
  std::string_view rest = firstLine.size() > 2 ? firstLine.substr(2) : std::string_view();
  // Position 4 (counted from 1) is index 3.
  std::size_t first = rest.size() > 3 ? rest.find(' ', 3) : std::string_view::npos;
  if (first == std::string_view::npos) return std::string(rest);
  std::size_t second = rest.find(' ', first + 1);
  // When there is no second blank, `second` is npos and substr runs to the end of the line.
  return std::string(rest.substr(0, second));
}

bool MatchesCaller(const UserRecord& record, std::string_view callerName) {
  // An empty name identifies nobody: it must not pick a record whose name field is empty.
  if (callerName.empty()) return false;
  return UpperCase(RecordUserName(record)) == UpperCase(callerName);
}

// The division drops a trailing part: 400 bytes are 2 records, with 48 bytes left over.
uint64_t UserRecordCount(uint64_t fileSize) { return fileSize / kUserRecordSize; }

FileResult UserFile::Open(std::string_view path, bool writable) {
  // Kept for RecordCount, which needs the path again, and for the message of ReadRecord.
  path_ = std::string(path);
  return file_.Open(path, writable ? File::Mode::ReadWrite : File::Mode::Read);
}

FileResult UserFile::Open(Disk& disk, std::string_view path, bool writable) {
  path_ = std::string(path);
  return disk.OpenFile(file_, path, writable ? File::Mode::ReadWrite : File::Mode::Read);
}

FileResult UserFile::RecordCount(uint64_t& count) {
  count = 0;
  uint64_t size = 0;
  // Asked by path, so the position from which ReadRecords continues does not move.
  FileResult r = FileSize(path_, size);
  if (r.ok()) count = UserRecordCount(size);
  return r;
}

FileResult UserFile::ReadRecord(uint64_t n, UserRecord& record) {
  // This moves the position shared with ReadRecords, which would go on after record n.
  FileResult r = file_.Seek(n * kUserRecordSize);
  if (!r.ok()) return r;
  char buf[kUserRecordSize];
  std::size_t got = 0;
  r = ReadFully(file_, buf, sizeof buf, got);
  if (!r.ok()) return r;
  // Also reached for a partial record: in a file of 400 bytes, record 2 starts at 352 and only 48
  // bytes arrive.
  if (got < kUserRecordSize) return Missing("read " + path_ + ": no record " + Decimal(static_cast<long long>(n)));
  // The result needs no check, since the buffer holds exactly one full record here.
  DecodeUserRecord(std::string_view(buf, sizeof buf), record);
  return r;
}

FileResult UserFile::WriteRecord(uint64_t n, const UserRecord& record) {
  FileResult r = file_.Seek(n * kUserRecordSize);
  if (!r.ok()) return r;
  // All 176 bytes are replaced without reading the file again, so the record should come from a
  // recent ReadRecord; otherwise older values overwrite newer ones.
  std::string bytes = EncodeUserRecord(record);
  return file_.Write(bytes.data(), bytes.size());
}

FileResult UserFile::ReadRecords(char* buffer, std::size_t maxRecords, std::size_t& got) {
  got = 0;
  std::size_t bytes = 0;
  FileResult r = ReadFully(file_, buffer, maxRecords * kUserRecordSize, bytes);
  // Set even when the read fails, to the whole records that arrived before the error. Bytes of a
  // partial record may lie in the buffer after the counted ones.
  got = bytes / kUserRecordSize;
  return r;
}

FileResult UserFile::Close() { return file_.Close(); }

FileResult ReadCallerFileLine(std::string_view path, std::string& line) {
  line.clear();
  TextFileReader reader;
  FileResult r = reader.Open(path);
  if (!r.ok()) return r;
  line = reader.ReadLine();
  reader.Close();
  return r;
}

FileResult ReadRecordNumberFile(std::string_view path, uint16_t& number) {
  File file;
  FileResult r = file.Open(path, File::Mode::Read);
  if (!r.ok()) return r;
  unsigned char buf[2];
  std::size_t got = 0;
  r = ReadFully(file, reinterpret_cast<char*>(buf), 2, got);
  if (!r.ok()) return r;
  // A short file is not an error to ReadFully, so it is turned into one here; `number` keeps its
  // old value.
  if (got < 2) {
    r.status = FileResult::Status::Failed;
    r.message = "read " + std::string(path) + ": shorter than 2 bytes";
    return r;
  }
  // Low byte first: 2C 01 gives 300.
  number = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
  return r;
}

FileResult WriteRecordNumberFile(std::string_view path, uint16_t number) {
  File file;
  // The old number is gone from here on, even if the write below fails.
  FileResult r = file.Open(path, File::Mode::CreateTruncate);
  if (!r.ok()) return r;
  const char bytes[2] = {static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
  r = file.Write(bytes, 2);
  FileResult closed = file.Close();
  // The file is closed in either case; a write error takes precedence, and a close error is
  // returned only after a good write.
  return r.ok() ? closed : r;
}

}  // namespace common
