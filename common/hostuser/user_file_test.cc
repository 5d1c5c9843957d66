/*
 * Checks the record codec, the caller name rules and the file functions against bytes built by
 * hand. RecordBytes makes a record image and Decoded turns it into a UserRecord; the name and
 * matching rules then run through tables of rows, with SCOPED_TRACE naming the row that fails. The
 * UserFileTest cases write real files into a temporary directory, call the code, and compare
 * results or the bytes left on disk.
 */
#include "common/hostuser/user_file.h"

#include <gtest/gtest.h>

#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ReadFileBytes;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;

// A 176-byte record built byte by byte, with every unused byte set to a marker so that a
// write that does not carry them shows.
std::string RecordBytes(std::string_view name, int16_t upKb = 0, int16_t upCount = 0, int16_t dnKb = 0,
                        int16_t dnCount = 0) {
  std::string b(kUserRecordSize, '\x5a');
  std::string field(31, '\0');
  // The name is cut at 31 bytes and padded with 0 bytes. A name of 31 characters leaves no 0 byte,
  // so it would read back as empty.
  field.replace(0, std::min<std::size_t>(name.size(), 31), name.substr(0, 31));
  b.replace(1, 31, field);
  auto put = [&b](std::size_t at, int16_t v) {
    b[at] = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
    b[at + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
  };
  // The offsets are written as plain numbers instead of the layout constants, so a constant
  // changed by mistake makes the tests fail.
  put(142, upKb);
  put(144, upCount);
  put(146, dnKb);
  put(148, dnCount);
  return b;
}

UserRecord Decoded(const std::string& bytes) {
  UserRecord r;
  // EXPECT is needed because the ASSERT macros return without a value and work only in void
  // functions. On failure the default record is returned and the test goes on.
  EXPECT_TRUE(DecodeUserRecord(bytes, r));
  return r;
}

TEST(UserRecord, DecodesCountersLittleEndianAndSigned) {
  // The values cover byte order (0x1234), a small negative number (-2 is stored as FE FF) and both
  // limits of a signed 16-bit counter.
  UserRecord r = Decoded(RecordBytes("JOHN SMITH", 0x1234, -2, 32767, -32768));
  EXPECT_EQ(r.UploadKb, 0x1234);
  EXPECT_EQ(r.UploadCount, -2);
  EXPECT_EQ(r.DownloadKb, 32767);
  EXPECT_EQ(r.DownloadCount, -32768);
  EXPECT_EQ(static_cast<unsigned char>(r.bytes[142]), 0x34);  // low byte first
}

TEST(UserRecord, EncodeChangesOnlyTheCounters) {
  std::string original = RecordBytes("JOHN SMITH", 100, 7, 5, 3);
  // The first and last bytes get values other than the filler, so the comparison also covers both
  // edges of the record.
  original[0] = '\x01';
  original[175] = '\x7f';
  UserRecord r = Decoded(original);
  // Encoding a record that was not changed must give back exactly the bytes it was decoded from.
  EXPECT_EQ(EncodeUserRecord(r), original);
  r.UploadKb = 90;
  r.UploadCount = 6;
  std::string changed = EncodeUserRecord(r);
  ASSERT_EQ(changed.size(), kUserRecordSize);
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    // Bytes 142 to 145 hold the two upload counters changed above. The download counters from 146
    // on stay in the comparison.
    if (i >= 142 && i < 146) continue;
    ASSERT_EQ(changed[i], original[i]) << "byte " << i;
  }
  EXPECT_EQ(Decoded(changed).UploadKb, 90);
  EXPECT_EQ(Decoded(changed).UploadCount, 6);
  EXPECT_EQ(Decoded(changed).DownloadKb, 5);
}

TEST(UserRecord, ShortBytesDoNotDecode) {
  // 175 bytes is one short of a record; the 11 shows that a refused decode leaves the record as it
  // was.
  UserRecord r;
  r.UploadKb = 11;
  EXPECT_FALSE(DecodeUserRecord(std::string(175, 'x'), r));
  EXPECT_EQ(r.UploadKb, 11);
}

TEST(UserRecord, NameAndShownTexts) {
  std::string b = RecordBytes("john smith");
  // Two blanks, 15 characters and 14 blanks fill the 31 bytes exactly, so replace keeps the record
  // at 176 bytes and later fields stay in place.
  b.replace(71, 31, "  SPRINGFIELD, OR" + std::string(14, ' '));
  // The length 11 is given because a string built from the literal alone would stop at the first 0
  // byte and lose the four at the end.
  b.replace(102, 11, std::string("503-555\0\0\0\0", 11));
  UserRecord r = Decoded(b);
  EXPECT_EQ(RecordUserName(r), "john smith");
  EXPECT_EQ(RecordDetailText(r), "SPRINGFIELD, OR");
  EXPECT_EQ(RecordShortText(r), std::string("503-555\0\0\0\0", 11));

  std::string full = RecordBytes("");
  full.replace(1, 31, std::string(31, 'A'));  // no 0 byte in the name field
  EXPECT_EQ(RecordUserName(Decoded(full)), "");
  // 30 characters leave one 0 byte in the field, the longest name that can be read.
  std::string thirty = RecordBytes(std::string(30, 'B'));
  EXPECT_EQ(RecordUserName(Decoded(thirty)), std::string(30, 'B'));
}

TEST(ParseCallerLine, Cases) {
  struct Row { std::string line, name; const char* note; };
  // The search for the first blank starts at index 3 after the two skipped characters. "( for
  // sysop) and more" has blanks at 1, 5 and 12: the one at 1 is passed over, the one at 5 is the
  // first and the one at 12 ends the name. In "JOHN  SMITH x" the blanks at 4 and 5 are first and
  // second, so the name keeps one trailing blank.
  const Row rows[] = {
      {"1 JOHN SMITH and more text", "JOHN SMITH", "usual line"},
      {"xxAL SMITH JONES 123", "AL SMITH JONES", "a first word of two letters runs on"},
      {"xx( for sysop) and more", "( for sysop)", "the sysop's own call"},
      {"xxJOHN SMITH", "JOHN SMITH", "no text after the name"},
      {"xxJOHN SMITH ", "JOHN SMITH", "a blank at the end"},
      {"xxMADONNA", "MADONNA", "a single word"},
      {"xxAB", "AB", "shorter than four characters"},
      {"x", "", "one character"},
      {"", "", "empty line"},
      {"1 JOHN  SMITH x", "JOHN ", "two blanks: the second one ends the name"},
      {std::string("\x01\x02\xff\x00\x01 \x80 \x81\x82", 10), std::string("\xff\x00\x01 \x80", 5), "binary"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(ParseCallerLine(row.line), row.name);
  }
}

TEST(MatchesCaller, Rule) {
  struct Row { std::string stored, caller; bool match; const char* note; };
  const Row rows[] = {
      {"john smith", "JOHN SMITH", true, "case differs"},
      {"JOHN SMITH", "JOHN SMITH", true, "same"},
      {"JOHN SMITH", "JOHN  SMITH", false, "two blanks"},
      {"JOHN SMITH ", "JOHN SMITH", false, "trailing blank counts"},
      {"JOHN SMITH", "JOHN SMIT", false, "prefix"},
      {"J\x81RGEN", "J\x9aRGEN", true, "code page 437 umlaut"},
      {"J\x81RGEN", "JURGEN", false, "no accent folding beyond the table"},
      {"", "", false, "an empty name matches nobody"},
      {"", "JOHN", false, "empty record name"},
      {std::string(30, 'a'), std::string(30, 'A'), true, "30 characters"},
      {std::string(30, 'a'), std::string(31, 'A'), false, "caller longer than any record name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(MatchesCaller(Decoded(RecordBytes(row.stored)), row.caller), row.match);
  }
  std::string full = RecordBytes("");
  full.replace(1, 31, std::string(31, 'A'));
  // The full field reads as an empty name, so even the same 31 letters do not match.
  EXPECT_FALSE(MatchesCaller(Decoded(full), std::string(31, 'A')));
  // Both names are empty here; only the early return in MatchesCaller keeps them from comparing
  // equal.
  EXPECT_FALSE(MatchesCaller(Decoded(full), ""));
}

class UserFileTest : public ::testing::Test {
 protected:
  // Must stay above ctl_, whose initializer uses it: members are initialized in the order they are
  // declared. Each test gets its own fixture object.
  ScopedTempDir dir_;
  std::string ctl_ = dir_ / "USER.CTL";
};

TEST_F(UserFileTest, ReadRecordNAndTrailingPartialRecord) {
  // The file has 3 x 176 + 7 = 535 bytes, and 535 / 176 gives 3 whole records.
  WriteFileBytes(ctl_, RecordBytes("ZERO") + RecordBytes("ONE", 1) + RecordBytes("TWO", 2) + "partial");
  UserFile file;
  ASSERT_TRUE(file.Open(ctl_, false).ok());
  uint64_t count = 0;
  ASSERT_TRUE(file.RecordCount(count).ok());
  EXPECT_EQ(count, 3u);
  UserRecord r;
  ASSERT_TRUE(file.ReadRecord(2, r).ok());
  EXPECT_EQ(RecordUserName(r), "TWO");
  // Going back from record 2 to record 0 shows that each read seeks for itself.
  ASSERT_TRUE(file.ReadRecord(0, r).ok());
  EXPECT_EQ(RecordUserName(r), "ZERO");
  // A value that no record in the file holds, so a failed read that wrote into `r` would show.
  r.UploadKb = 77;
  EXPECT_EQ(file.ReadRecord(3, r).status, FileResult::Status::Missing);  // only the partial one
  EXPECT_EQ(r.UploadKb, 77);
  EXPECT_EQ(file.ReadRecord(500, r).status, FileResult::Status::Missing);
}

TEST_F(UserFileTest, WriteRecordChangesOnlyThatRecord) {
  std::string before = RecordBytes("A", 1) + RecordBytes("B", 2) + RecordBytes("C", 3);
  WriteFileBytes(ctl_, before);
  {
    UserFile file;
    ASSERT_TRUE(file.Open(ctl_, true).ok());
    UserRecord r;
    ASSERT_TRUE(file.ReadRecord(1, r).ok());
    r.UploadKb = -5;
    ASSERT_TRUE(file.WriteRecord(1, r).ok());
    // Closed explicitly so that its result is checked, and before the file is read back.
    ASSERT_TRUE(file.Close().ok());
  }
  std::string after = ReadFileBytes(ctl_);
  // An equal size shows that the record was overwritten in place, with nothing appended or cut
  // off.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 176), before.substr(0, 176));
  // Record 2 starts at byte 352. Together with the check of record 0 this leaves only bytes 176 to
  // 351 free to change.
  EXPECT_EQ(after.substr(352), before.substr(352));
  // UploadKb of record 1 lies at byte 318; -5 is 0xFFFB, stored as FB FF.
  EXPECT_EQ(after.substr(176 + 142, 2), std::string("\xfb\xff", 2));
}

TEST_F(UserFileTest, ReadRecordsInBlocks) {
  std::string bytes;
  for (int i = 0; i < 7; ++i) bytes += RecordBytes("U" + std::to_string(i));
  // The 100 extra bytes are less than a record, so they must not appear in any block.
  WriteFileBytes(ctl_, bytes + std::string(100, 'x'));
  UserFile file;
  ASSERT_TRUE(file.Open(ctl_, false).ok());
  std::string buffer(3 * kUserRecordSize, '\0');
  std::vector<std::size_t> blocks;
  std::vector<std::string> names;
  for (;;) {
    std::size_t got = 0;
    ASSERT_TRUE(file.ReadRecords(buffer.data(), 3, got).ok());
    // The third call takes the last record and the stray bytes, so the fourth finds nothing and
    // ends the loop.
    if (got == 0) break;
    blocks.push_back(got);
    for (std::size_t i = 0; i < got; ++i) {
      UserRecord r;
      // The view runs to the end of the buffer, but decoding takes only its first 176 bytes.
      ASSERT_TRUE(DecodeUserRecord(std::string_view(buffer).substr(i * kUserRecordSize), r));
      names.push_back(RecordUserName(r));
    }
  }
  EXPECT_EQ(blocks, (std::vector<std::size_t>{3, 3, 1}));
  EXPECT_EQ(names, (std::vector<std::string>{"U0", "U1", "U2", "U3", "U4", "U5", "U6"}));
}

TEST_F(UserFileTest, MissingFile) {
  UserFile file;
  EXPECT_EQ(file.Open(ctl_, false).status, FileResult::Status::Missing);
  std::string line = "old";
  EXPECT_EQ(ReadCallerFileLine(dir_ / "GTUSER.BBS", line).status, FileResult::Status::Missing);
  uint16_t n = 9;
  EXPECT_EQ(ReadRecordNumberFile(dir_ / "GT_USER.REC", n).status, FileResult::Status::Missing);
}

TEST_F(UserFileTest, CallerFileFirstLine) {
  struct Row { std::string bytes, line; };
  // Besides the line endings, the rows cover the DOS end-of-file byte 0x1A, which ends the text at
  // once, and the cut at 255 characters. The 0x1A literal is split in two because the following
  // "1" would otherwise be read as part of the hex escape.
  const Row rows[] = {
      {"1 JOHN SMITH x\r\nsecond\r\n", "1 JOHN SMITH x"},
      {"1 JOHN SMITH x", "1 JOHN SMITH x"},
      {"1 JOHN SMITH x\nsecond\n", "1 JOHN SMITH x"},
      {"", ""},
      {"\x1a" "1 JOHN", ""},
      {std::string(300, 'y'), std::string(255, 'y')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    WriteFileBytes(dir_ / "GTUSER.BBS", row.bytes);
    std::string line;
    EXPECT_TRUE(ReadCallerFileLine(dir_ / "GTUSER.BBS", line).ok());
    EXPECT_EQ(line, row.line);
  }
}

TEST_F(UserFileTest, RecordNumberFile) {
  std::string path = dir_ / "GT_USER.REC";
  // Longer than two bytes, so the check after the write also proves that the old content was cut
  // off.
  WriteFileBytes(path, "stale content that is longer");
  ASSERT_TRUE(WriteRecordNumberFile(path, 0x1234).ok());
  EXPECT_EQ(ReadFileBytes(path), std::string("\x34\x12", 2));
  uint16_t n = 0;
  ASSERT_TRUE(ReadRecordNumberFile(path, n).ok());
  EXPECT_EQ(n, 0x1234);

  // Only the first two bytes count: 05 00 is 5 and the FF after them is ignored.
  WriteFileBytes(path, std::string("\x05\x00\xff", 3));
  ASSERT_TRUE(ReadRecordNumberFile(path, n).ok());
  EXPECT_EQ(n, 5);

  WriteFileBytes(path, "\x05");
  // A sentinel: the single byte 05 must neither be taken as a number nor change `n`.
  n = 77;
  EXPECT_EQ(ReadRecordNumberFile(path, n).status, FileResult::Status::Failed);
  EXPECT_EQ(n, 77);
}

}  // namespace
}  // namespace common
