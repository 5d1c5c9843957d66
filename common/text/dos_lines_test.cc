/*
 * Pins the line rules of DOS text with whole texts in memory, then with a source that delivers
 * small pieces or fails at its end. The pieces matter because the reader must remember a CR from
 * one read to the next. The last test joins lines and splits them again, which ties the two
 * directions together.
 */
#include "common/text/dos_lines.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace common {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitDosLines, LineRules) {
  struct Row { std::string bytes; Lines lines; const char* note; };
  // The row with a zero byte gives its length, 5, since a string built from the bare literal would
  // stop after "a".
  const Row rows[] = {
      {"", {}, "empty file"},
      {"abc", {"abc"}, "no line end"},
      {"abc\r\n", {"abc"}, "CR LF"},
      {"abc\r\ndef\r\n", {"abc", "def"}, "two lines"},
      {"abc\ndef\n", {"abc", "def"}, "lone LF from a Linux editor"},
      {"abc\rdef", {"abc", "def"}, "lone CR"},
      {"abc\r\n\r\n", {"abc", ""}, "empty last line"},
      {"\r\n", {""}, "one empty line"},
      {"abc\r\r\n", {"abc", ""}, "CR CR LF: the LF belongs to the second CR"},
      {"abc\n\r", {"abc", ""}, "LF CR"},
      {"abc\x1a" "def\r\n", {"abc"}, "character 26 ends the file"},
      {"abc\r\n\x1a", {"abc"}, "character 26 after the last line"},
      {"\x1a", {}, "character 26 alone"},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}, "zero bytes are kept"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(SplitDosLines(row.bytes), row.lines);
  }
}

TEST(SplitDosLines, LongLinesAreCutAndTheRestSkipped) {
  std::string longLine(300, 'x');
  Lines lines = SplitDosLines(longLine + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
  // With a limit of 3, "def" is skipped up to the LF and does not turn up as a line of its own.
  EXPECT_EQ(SplitDosLines("abcdef\nxy", 3), (Lines{"abc", "xy"}));
}

// Hands out its bytes in pieces of a fixed size, then optionally fails.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string bytes, std::size_t chunk, bool failAtEnd = false)
      : bytes_(std::move(bytes)), chunk_(chunk), failAtEnd_(failAtEnd) {}
  long Read(char* buf, std::size_t n) override {
    // The failure comes only after the last byte was handed out, so a test can see that the text
    // before it is still delivered.
    if (pos_ >= bytes_.size()) {
      if (failAtEnd_) {
        error_ = EIO;
        return -1;
      }
      return 0;
    }
    // Never more than `n`, the room in the caller's buffer, however large the piece size is.
    std::size_t count = std::min({n, chunk_, bytes_.size() - pos_});
    std::memcpy(buf, bytes_.data() + pos_, count);
    pos_ += count;
    return static_cast<long>(count);
  }
  int LastError() const override { return error_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  bool failAtEnd_;
  std::size_t pos_ = 0;
  int error_ = 0;
};

TEST(DosLineReader, LineEndSplitAcrossReads) {
  // A CR at the end of one read and its LF at the start of the next is one line end.
  for (std::size_t chunk : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(chunk);
    ChunkedSource source("ab\r\ncd\r\n", chunk);
    DosLineReader reader(source);
    Lines lines;
    while (!reader.Eof()) lines.push_back(reader.ReadLine());
    EXPECT_EQ(lines, (Lines{"ab", "cd"}));
    EXPECT_EQ(reader.Error(), 0);
  }
}

TEST(DosLineReader, ReadErrorEndsTheFileAndIsKept) {
  // The reads are "one", "\r\nt" and "w", then the failure. The second line is thus cut short by
  // the error and still returned as "tw"; only Error() tells it from a line that ended normally.
  ChunkedSource source("one\r\ntw", 3, /*failAtEnd=*/true);
  DosLineReader reader(source);
  EXPECT_EQ(reader.ReadLine(), "one");
  EXPECT_EQ(reader.ReadLine(), "tw");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.Error(), EIO);
  // The end is final after an error: further calls give empty lines.
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST(DosLineReader, ReadingPastTheEndGivesEmptyLines) {
  MemoryByteSource source("x");
  DosLineReader reader(source);
  // The end of the bytes closes a line without a line end, so "x" counts as a line.
  EXPECT_EQ(reader.ReadLine(), "x");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST(JoinDosLines, EveryLineEndsWithCrLfAndSplitsBackTheSame) {
  struct Row {
    Lines lines;
    std::string bytes;
  };
  const Row rows[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"abc", "", "d"}, "abc\r\n\r\nd\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(JoinDosLines(row.lines), row.bytes);
    // The way back is exact because no line here holds a CR, an LF or character 26, or is longer
    // than the 255 characters that SplitDosLines keeps.
    EXPECT_EQ(SplitDosLines(row.bytes), row.lines);
  }
}

}  // namespace
}  // namespace common
