/*
 * Checks reading and writing of DOS text files against real files in a temporary folder, comparing
 * whole lines or exact bytes. The reading tests write raw bytes and collect lines until Eof; the
 * writing tests write through the class and read the raw bytes back. Several tests name one file
 * in two cases, so they also depend on paths being matched without regard to case.
 */
#include "common/platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ReadFileBytes;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;

std::vector<std::string> ReadAllLines(const std::string& path, std::size_t maxLine = kMaxLine) {
  TextFileReader reader;
  std::vector<std::string> lines;
  // A marker line instead of an empty list: otherwise a failed open would pass as the empty file,
  // whose row expects no lines.
  if (!reader.Open(path, maxLine).ok()) return {"<not opened>"};
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST(TextFileReading, LineRulesOnDisk) {
  ScopedTempDir temp;
  struct Row {
    std::string bytes;
    std::vector<std::string> lines;
    const char* note;
  };
  const std::string longLine = std::string(255, 'a') + "TAIL";
  const Row rows[] = {
      {"one\r\ntwo\r\n", {"one", "two"}, "CR LF"},
      {"one\ntwo\n", {"one", "two"}, "lone LF (edited on Linux)"},
      {"one\rtwo", {"one", "two"}, "lone CR, no end at the last line"},
      {"one\r\n\r\nthree", {"one", "", "three"}, "empty line kept"},
      {"one\r\n\x1atwo\r\n", {"one"}, "character 26 ends the file"},
      {"on\x1a" "e\r\n", {"on"}, "character 26 inside a line"},
      {longLine + "\r\nnext\r\n", {std::string(255, 'a'), "next"}, "cut to 255, rest skipped"},
      {"", {}, "empty file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    WriteFileBytes(temp / "T.TXT", row.bytes);
    EXPECT_EQ(ReadAllLines(temp / "t.txt"), row.lines);
  }
  WriteFileBytes(temp / "T.TXT", "abcdef\r\nxy\r\n");
  // With a limit of 3, "abcdef" gives "abc" and "def" is dropped, not returned as a line of its
  // own.
  EXPECT_EQ(ReadAllLines(temp / "T.TXT", 3), (std::vector<std::string>{"abc", "xy"}));
}

TEST(TextFileReading, LinesLongerThanOneReadBlockStayWhole) {
  ScopedTempDir temp;
  std::string bytes;
  // Lines take 8 to 11 bytes with their CR LF, 31890 bytes in all.
  for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  WriteFileBytes(temp / "BIG", bytes);
  std::vector<std::string> lines = ReadAllLines(temp / "BIG");
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines[1234], "line 1234");
  EXPECT_EQ(lines.back(), "line 2999");
}

TEST(TextFileReading, MissingFileAndReadErrors) {
  ScopedTempDir temp;
  TextFileReader reader;
  FileResult result = reader.Open(temp / "NOPE");
  EXPECT_EQ(result.status, FileResult::Status::Missing);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(), "");

  // A directory is no text file: it does not open.
  result = reader.Open(temp.path());
  EXPECT_EQ(result.error, EISDIR);
  EXPECT_FALSE(reader.IsOpen());

  // A file that opens but cannot be read (the process's own memory at address 0): the file
  // ends and the error is kept.
  ASSERT_TRUE(reader.Open("/proc/self/mem").ok());
  // Open has reported success, so only Error, asked after Eof, tells this file from an empty one.
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.Error(), EIO);
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
}

TEST(TextFileWriting, LinesEndWithCarriageReturnLineFeed) {
  ScopedTempDir temp;
  TextFileWriter writer;
  ASSERT_TRUE(writer.Open(temp / "OUT.TXT", TextFileWriter::Mode::CreateTruncate).ok());
  ASSERT_TRUE(writer.WriteLine("first").ok());
  ASSERT_TRUE(writer.Write("raw\n").ok());
  ASSERT_TRUE(writer.WriteLine("").ok());
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(ReadFileBytes(temp / "OUT.TXT"), "first\r\nraw\n\r\n");

  // The lower-case name must reach the existing OUT.TXT. If a second file were made instead, the
  // comparison below would still find the old bytes.
  ASSERT_TRUE(writer.Open(temp / "out.txt", TextFileWriter::Mode::Append).ok());
  ASSERT_TRUE(writer.WriteLine("\xcd\xcd end").ok());
  writer.Close();
  EXPECT_EQ(ReadFileBytes(temp / "OUT.TXT"), "first\r\nraw\n\r\n\xcd\xcd end\r\n");

  // Opening in this mode empties the file by itself, with no write needed.
  ASSERT_TRUE(writer.Open(temp / "OUT.TXT", TextFileWriter::Mode::CreateTruncate).ok());
  writer.Close();
  EXPECT_EQ(ReadFileBytes(temp / "OUT.TXT"), "");
}

TEST(TextFileWriting, AppendLineCreatesAndAppends) {
  ScopedTempDir temp;
  ASSERT_TRUE(AppendLine(temp / "QUARVEL.LOG", "one").ok());
  ASSERT_TRUE(AppendLine(temp / "quarvel.log", "two").ok());
  EXPECT_EQ(ReadFileBytes(temp / "QUARVEL.LOG"), "one\r\ntwo\r\n");
  // The exact spelling is asked here: the second call must have appended to QUARVEL.LOG, not made
  // a file beside it.
  EXPECT_FALSE(std::filesystem::exists(temp / "quarvel.log"));
  // Only the file is created when missing, not its folder.
  EXPECT_EQ(AppendLine(temp / "nodir/X.LOG", "x").status, FileResult::Status::Missing);
}

}  // namespace
}  // namespace common
