/*
 * Checks the packed DOS times against fixed values and the directory search against real files in
 * a temporary directory. The time tests set TZ and call tzset before converting, because the
 * conversion uses local time. The main search test compares the snapshot with a table, then looks
 * up each entry again by its path to show that SearchDirectory and LookAtEntry agree.
 */
#include "common/platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <filesystem>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ScopedEnvironment;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;
namespace fs = std::filesystem;

class DosTimeTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the C library picks up the UTC0 that zone_ has just set.
  void SetUp() override { tzset(); }
  // Declared first so that it runs last, after TZ is back as it was.
  struct ZoneReset {
    ~ZoneReset() { tzset(); }
  } reset_;
  ScopedEnvironment zone_{"TZ", "UTC0"};
};

// Builds the expected value without calling PackDosTime. Halving drops the odd second, so 30 and
// 31 give the same result.
constexpr uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16) |
         static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
}

TEST_F(DosTimeTest, PacksLocalTimeClampedToTheDosRange) {
  struct Row {
    int64_t unixTime;
    uint32_t packed;
    const char* note;
  };
  const Row rows[] = {
      {774193531, Packed(1994, 7, 14, 13, 45, 30), "odd seconds round down"},
      {315532800, Packed(1980, 1, 1, 0, 0, 0), "first DOS second"},
      {315532799, Packed(1980, 1, 1, 0, 0, 0), "1979 clamps up"},
      {0, Packed(1980, 1, 1, 0, 0, 0), "1970"},
      {-5000000000LL, Packed(1980, 1, 1, 0, 0, 0), "before 1970"},
      {4354819199LL, Packed(2107, 12, 31, 23, 59, 58), "last DOS second"},
      {4354819200LL, Packed(2107, 12, 31, 23, 59, 58), "2108 clamps down"},
      {INT64_MAX, Packed(2107, 12, 31, 23, 59, 58), "beyond the C library"},
      {INT64_MIN, Packed(1980, 1, 1, 0, 0, 0), "before the C library"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(PackDosTime(row.unixTime), row.packed);
  }
  // The round trip loses the odd second: 774193531 was packed as 13:45:30 and comes back as
  // 774193530.
  EXPECT_EQ(UnpackDosTime(Packed(1994, 7, 14, 13, 45, 30)), 774193530);
}

TEST_F(DosTimeTest, UsesTheLocalTimeZone) {
  ScopedEnvironment eastern("TZ", "EST5");
  // localtime_r need not look at TZ again by itself, so the change has to be announced. EST5 is
  // five hours behind UTC, which turns 13:45 into 08:45.
  tzset();
  EXPECT_EQ(PackDosTime(774193531), Packed(1994, 7, 14, 8, 45, 30));
  EXPECT_EQ(PackDosTime(315532800), Packed(1980, 1, 1, 0, 0, 0));  // 1979 there
  EXPECT_EQ(UnpackDosTime(Packed(1994, 7, 14, 8, 45, 30)), 774193530);
}

class SearchTest : public ::testing::Test {
 protected:
  ScopedTempDir temp_;
};

TEST_F(SearchTest, ReturnsASortedSnapshotWithAttributes) {
  WriteFileBytes(temp_ / "b.zip", "12345");
  WriteFileBytes(temp_ / "B.ZIP", "1");
  WriteFileBytes(temp_ / "A.TXT", "");
  WriteFileBytes(temp_ / ".hidden", "xy");
  WriteFileBytes(temp_ / "RO.DOC", "z");
  chmod((temp_ / "RO.DOC").c_str(), 0444);
  fs::create_directories(temp_ / "SUB");
  fs::create_symlink("A.TXT", temp_ / "LINK");
  fs::create_directory_symlink(temp_ / "SUB", temp_ / "DIRLINK");
  // A second name for the same inode raises the link count of b.zip to 2. As it lies in SUB, it
  // also shows that the search does not descend: HARD.ZIP is absent from the table.
  fs::create_hard_link(temp_ / "b.zip", temp_ / "SUB/HARD.ZIP");
  ASSERT_EQ(mkfifo((temp_ / "PIPE").c_str(), 0644), 0);

  std::vector<DirEntry> entries;
  ASSERT_TRUE(SearchDirectory(temp_.path(), "*.*", entries).ok());
  using enum EntryType;
  struct Expected {
    const char* name;
    uint8_t attributes;
    uint64_t size;
    EntryType type;
    uint64_t linkCount;
  };
  // Byte order puts the dot before capitals and capitals before small letters, so b.zip comes
  // last. A link's size is the length of its target text: 5 for "A.TXT", and the temporary path
  // plus 4 for "/SUB". Names without a dot, such as PIPE, match "*.*" too.
  const Expected expected[] = {
      {".hidden", kHidden, 2, Regular, 1},
      {"A.TXT", 0, 0, Regular, 1},
      {"B.ZIP", 0, 1, Regular, 1},
      {"DIRLINK", kSystem, temp_.path().size() + 4, SymbolicLink, 1},
      {"LINK", kSystem, 5, SymbolicLink, 1},
      {"PIPE", kSystem, 0, Other, 1},
      {"RO.DOC", kReadOnly, 1, Regular, 1},
      {"SUB", kDirectory, 0, Directory, 2},
      {"b.zip", 0, 5, Regular, 2},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].attributes, expected[i].attributes);
    EXPECT_EQ(entries[i].type, expected[i].type);
    // A directory's size and link count depend on the file system, so the table's figures for SUB
    // are not compared.
    if ((expected[i].attributes & kDirectory) == 0) {
      EXPECT_EQ(entries[i].size, expected[i].size);
      EXPECT_EQ(entries[i].linkCount, expected[i].linkCount);
    }
    // Even the earliest DOS time has month 1 and day 1 and is not zero; zero would mean the field
    // was never filled in.
    EXPECT_NE(entries[i].dosTime, 0u);
    // One entry looked at by its path is what the search gave for it.
    DirEntry one;
    ASSERT_TRUE(LookAtEntry(temp_ / expected[i].name, one).ok());
    EXPECT_EQ(one.name, entries[i].name);
    EXPECT_EQ(one.attributes, entries[i].attributes);
    EXPECT_EQ(one.type, entries[i].type);
    EXPECT_EQ(one.size, entries[i].size);
    EXPECT_EQ(one.linkCount, entries[i].linkCount);
  }

  // The pattern ignores case, and the reused vector must shrink from nine entries to two.
  ASSERT_TRUE(SearchDirectory(temp_.path(), "*.zip", entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "B.ZIP");
  EXPECT_EQ(entries[1].name, "b.zip");
}

TEST_F(SearchTest, DirectoryTextsMayUseAnyCaseAndStyle) {
  WriteFileBytes(temp_ / "Upload/GAME.ZIP", "x");
  std::vector<DirEntry> entries;
  // Mixes separators, ends in a backslash and spells Upload in capitals; the path conversion has
  // to find the directory all the same.
  ASSERT_TRUE(SearchDirectory(temp_.path() + "\\UPLOAD\\", "*.*", entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "GAME.ZIP");
}

TEST_F(SearchTest, MissingDirectoryGivesMissingAndNoEntries) {
  // Starts with three entries so that an empty vector afterwards proves the search cleared it.
  std::vector<DirEntry> entries(3);
  FileResult result = SearchDirectory(temp_ / "NOPE", "*.*", entries);
  EXPECT_EQ(result.status, FileResult::Status::Missing);
  EXPECT_TRUE(entries.empty());
  // A path that names a file makes opendir fail with ENOTDIR, which counts as Missing just as
  // ENOENT does.
  WriteFileBytes(temp_ / "FILE", "x");
  EXPECT_EQ(SearchDirectory(temp_ / "FILE", "*.*", entries).status, FileResult::Status::Missing);
}

}  // namespace
}  // namespace common
