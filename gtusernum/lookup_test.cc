/*
 * Exercises the caller search, the printed record line, the option answers, the bell signal and
 * the whole run on user files built in memory and written to a temporary folder. Record lays out
 * one record and Records strings many together, so a test knows in advance which record number
 * must come out. Fixture tests of the whole run write the host files first, then call Run, which
 * keeps the console lines, bells and pauses of that run for the checks that follow. The remaining
 * tests call a single function directly.
 */
#include "gtusernum/lookup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_temp_dir.h"

namespace gtusernum {
namespace {

using common::test_support::FakeConsole;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// Offsets 71 to 101 hold the detail and 102 to 112 the short text, both padded with blanks;
// everything else outside the name stays NUL. A detail over 31 characters or a short text over 11
// would make the record longer than kUserRecordSize and shift every record after it.
std::string Record(std::string_view name, std::string_view detail = "", std::string_view shortText = "") {
  std::string b(common::kUserRecordSize, '\0');
  b.replace(1, name.size(), name);
  std::string d(31, ' ');
  d.replace(0, detail.size(), detail);
  b.replace(71, 31, d);
  std::string s(11, ' ');
  s.replace(0, shortText.size(), shortText);
  b.replace(102, 11, s);
  return b;
}

// Record numbers count from 0. The default callerAt, SIZE_MAX, equals no index, so Records(4)
// holds only USER 0 to USER 3 and no caller.
std::string Records(std::size_t count, std::size_t callerAt = SIZE_MAX, std::string_view caller = "JOHN SMITH") {
  std::string bytes;
  bytes.reserve(count * common::kUserRecordSize);
  for (std::size_t i = 0; i < count; ++i) {
    bytes += i == callerAt ? Record(caller, "SPRINGFIELD", "555-1234") : Record("USER " + std::to_string(i));
  }
  return bytes;
}

class LookupTest : public ::testing::Test {
 protected:
  // Each call has its own console, and pauses_ is cleared, so a test may run the program several
  // times in a loop. The delay passed in only notes the milliseconds, so nothing really sleeps.
  int Run(bool terminal = false) {
    FakeConsole console(terminal);
    pauses_.clear();
    int code = RunLookup(dir_.path(), console, [this](unsigned ms) { pauses_.push_back(ms); });
    lines_ = console.lines();
    bells_ = console.bellCount();
    return code;
  }
  std::string RecordNumberFile() { return ReadFileBytes(dir_ / "GT_USER.REC"); }

  ScopedTempDir dir_;
  std::vector<std::string> lines_;
  std::vector<unsigned> pauses_;
  int bells_ = 0;
};

TEST_F(LookupTest, SearchFindsTheCallerAcrossBlockEdges) {
  struct Row { std::size_t count, callerAt; };
  // With blocks of 330 records, 329 is the last of the first block, 330 the first of the second
  // and 660 the first of the third. A file of 330 ends exactly on a block edge, and one of 661
  // leaves a single record in its last block. The number must go on counting from block to block.
  const Row rows[] = {{330, 329}, {331, 330}, {700, 659}, {700, 660}, {700, 662}, {700, 699}, {661, 660}, {1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " records, caller at " + std::to_string(row.callerAt));
    WriteFileBytes(dir_ / "USER.CTL", Records(row.count, row.callerAt));
    common::UserFile file;
    ASSERT_TRUE(file.Open(dir_ / "USER.CTL", false).ok());
    // The records hold the name in capitals, so this also proves that the match ignores case.
    SearchResult result = SearchUserFile(file, "john smith");
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.recordNumber, row.callerAt);
    EXPECT_EQ(common::RecordUserName(result.record), "JOHN SMITH");
  }
}

TEST_F(LookupTest, SearchTakesTheFirstOfTwoAndIgnoresAPartialRecord) {
  // The caller stands in record 3 and again in record 5, followed by a tail of 100 bytes; the
  // search must stop at 3.
  WriteFileBytes(dir_ / "USER.CTL", Records(5, 3) + Record("JOHN SMITH") + Record("X").substr(0, 100));
  common::UserFile file;
  ASSERT_TRUE(file.Open(dir_ / "USER.CTL", false).ok());
  SearchResult result = SearchUserFile(file, "JOHN SMITH");
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.recordNumber, 3u);

  // A caller whose name only fits in the cut-off tail is not found.
  WriteFileBytes(dir_ / "USER.CTL", Records(2) + Record("JANE DOE").substr(0, 175));
  common::UserFile cut;
  ASSERT_TRUE(cut.Open(dir_ / "USER.CTL", false).ok());
  EXPECT_FALSE(SearchUserFile(cut, "JANE DOE").found);
}

TEST(RecordLine, Layout) {
  common::UserRecord r;
  ASSERT_TRUE(common::DecodeUserRecord(Record("John Smith", "  SPRINGFIELD, OR ", "503-555-12"), r));
  // The detail loses its blanks at both ends, but the short text keeps its full 11 bytes:
  // "503-555-12" has 10 characters, hence the one blank at the end.
  EXPECT_EQ(RecordLine(662, 699, r), "User  662 of 699 John Smith SPRINGFIELD, OR 503-555-12 ");
  EXPECT_EQ(RecordLine(0, 0, r), "User  0 of 0 John Smith SPRINGFIELD, OR 503-555-12 ");
}

TEST(InfoAnswer, HelpAndVersionFirstOnlyAndExactly) {
  struct Row {
    std::vector<std::string> arguments;
    std::string_view starts;  // "" for a normal run
  };
  const Row rows[] = {
      {{"--help"}, "usage: gtusernum"},
      {{"-h"}, "usage: gtusernum"},
      {{"--version"}, "gtusernum 1.01\npart of quarvel 1.21"},
      {{"--version", "--help"}, "gtusernum 1.01"},
      {{}, ""},
      {{"--HELP"}, ""},
      {{"/?"}, ""},
      {{"anything", "--version"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.empty() ? "(none)" : row.arguments[0]);
    const std::string answer = InfoAnswer(row.arguments);
    // An expected "" needs its own comparison, since starts_with("") holds for every answer and
    // would prove nothing.
    if (row.starts.empty()) EXPECT_EQ(answer, "");
    else EXPECT_TRUE(answer.starts_with(row.starts)) << answer;
  }
}

TEST(SoundSignal, BellsAndPausesOnATerminalOnly) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    FakeConsole console(terminal);
    // Noting the bell count at each pause checks the order too: every bell must sound before its
    // pause, which final totals could not show.
    std::vector<std::string> trace;  // bells rung so far at each pause
    SoundSignal(console, [&](unsigned ms) {
      trace.push_back(std::to_string(console.bellCount()) + " bells, " + std::to_string(ms) + " ms");
    });
    if (terminal) {
      EXPECT_EQ(trace, (std::vector<std::string>{"1 bells, 50 ms", "2 bells, 100 ms", "3 bells, 50 ms"}));
    } else {
      EXPECT_TRUE(trace.empty());
      EXPECT_EQ(console.bellCount(), 0);
    }
  }
}

TEST_F(LookupTest, Outcomes) {
  // The explicit length is needed because a string built from the literal alone would end at its
  // first NUL. The number is stored low byte first, so record 2 is the bytes 02 00.
  const std::string two("\x02\x00", 2), zero("\x00\x00", 2);
  struct Row {
    std::string users; int exitCode; std::string recordLine; std::string recFile; bool signal; const char* note;
  };
  // The exit code compares numbers only. With one record that is not the caller's, the search
  // leaves 0 and the last record is also 0, so the code is 1 and the signal sounds though no
  // record line is printed. With no whole record the last number is -1, which 0 never equals.
  const Row rows[] = {
      {Records(3, 2), 1, "User  2 of 2 JOHN SMITH SPRINGFIELD 555-1234   ", two, true, "caller in the last record"},
      {Records(3, 1), 0, "User  1 of 2 JOHN SMITH SPRINGFIELD 555-1234   ", std::string("\x01\x00", 2), false,
       "caller in another record"},
      {Records(1, 0), 1, "User  0 of 0 JOHN SMITH SPRINGFIELD 555-1234   ", zero, true, "one record, the caller's"},
      {Records(1), 1, "", zero, true, "one record, not the caller's"},
      {Records(4), 0, "", zero, false, "caller not found"},
      {"", 0, "", zero, false, "empty user file"},
      {std::string(100, 'x'), 0, "", zero, false, "only a partial record"},
      {Records(2) + Record("JOHN SMITH").substr(0, 150), 0, "", zero, false, "the caller only in a partial record"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    WriteFileBytes(dir_ / "GTUSER.BBS", "1 JOHN SMITH 1200 baud\r\n");
    WriteFileBytes(dir_ / "USER.CTL", row.users);
    // Five bytes of old content, so the comparison with two bytes below also shows that the file
    // is replaced and not just overwritten at its start.
    WriteFileBytes(dir_ / "GT_USER.REC", "stale");
    EXPECT_EQ(Run(/*terminal=*/true), row.exitCode);
    std::vector<std::string> expected = {std::string(kTitle), std::string(kSubtitle), ""};
    if (!row.recordLine.empty()) expected.push_back(row.recordLine);
    EXPECT_EQ(lines_, expected);
    EXPECT_EQ(RecordNumberFile(), row.recFile);
    EXPECT_EQ(bells_, row.signal ? 3 : 0);
    EXPECT_EQ(pauses_.size(), row.signal ? 3u : 0u);
  }
}

TEST_F(LookupTest, FilesThatCannotBeReadAbortWithoutTouchingTheRecordNumberFile) {
  // A folder or a fifo where a host file belongs is no file: the same stop as a missing one
  // (a fifo must not even make the program wait for a writer).
  enum class Kind { Missing, File, Folder, Fifo };
  struct Row { Kind caller, users; const char* stopsAt; const char* note; };
  const Row rows[] = {
      {Kind::Missing, Kind::File, "GTUSER.BBS", "caller file missing"},
      {Kind::Folder, Kind::File, "GTUSER.BBS", "caller file is a folder"},
      {Kind::Fifo, Kind::File, "GTUSER.BBS", "caller file is a fifo"},
      {Kind::File, Kind::Missing, "USER.CTL", "user file missing"},
      {Kind::File, Kind::Folder, "USER.CTL", "user file is a folder"},
      {Kind::File, Kind::Fifo, "USER.CTL", "user file is a fifo"},
  };
  // The path is removed first because the row before may have left a file, folder or fifo there;
  // Kind::Missing then needs no further step.
  auto make = [this](Kind kind, const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    std::filesystem::remove_all(path);
    if (kind == Kind::File) WriteFileBytes(path, bytes);
    if (kind == Kind::Folder) std::filesystem::create_directory(path);
    if (kind == Kind::Fifo) {
      // A failed ASSERT_EQ returns from the lambda only, not from the test, and it compiles only
      // while the lambda returns nothing.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    make(row.caller, "GTUSER.BBS", "1 JOHN SMITH x\r\n");
    make(row.users, "USER.CTL", Records(3, 2));
    WriteFileBytes(dir_ / "GT_USER.REC", std::string("\x07\x00", 2));
    EXPECT_EQ(Run(), 0);
    // Three banner lines and the abort message; a search that went on would add a different line
    // or change the number 7 stored above.
    ASSERT_EQ(lines_.size(), 4u);
    EXPECT_EQ(lines_[3], dir_.path() + "/" + row.stopsAt + " not found, aborted");
    EXPECT_EQ(RecordNumberFile(), std::string("\x07\x00", 2));
  }
}

TEST_F(LookupTest, AwkwardCallerFiles) {
  // None of these names a user; the search finds nobody, also not a record with an empty name.
  const std::string lines[] = {"", "\x1a", std::string("\0\0\0\0\0\0", 6), "\xff\xfe\x01\x02\x03\x04\x05",
                               std::string(5000, 'Q')};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.size());
    WriteFileBytes(dir_ / "GTUSER.BBS", line);
    // Three records make 2 the last number, so the 0 of a failed search is not taken for the last
    // record and the exit code stays 0.
    WriteFileBytes(dir_ / "USER.CTL", Record("") + Record(std::string(31, 'A')) + Record("JOHN SMITH"));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(lines_.size(), 3u);
    EXPECT_EQ(RecordNumberFile(), std::string("\x00\x00", 2));
  }
}

TEST_F(LookupTest, NameWithoutLineEndAndOneLetterWord) {
  WriteFileBytes(dir_ / "GTUSER.BBS", "xxAL SMITH");
  WriteFileBytes(dir_ / "USER.CTL", Records(3) + Record("al smith") + Records(2));
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(lines_.size(), 4u);
  // The name is printed as the record stores it, in small letters, not as the caller file writes
  // it. The comparison stops after 21 characters, before the detail and short text.
  EXPECT_EQ(lines_[3].substr(0, 21), "User  3 of 5 al smith");
  EXPECT_EQ(RecordNumberFile(), std::string("\x03\x00", 2));
}

TEST_F(LookupTest, RecordNumbersBeyondWhatTheFileCanHold) {
  // 65,537 records: the caller's record number 65,536 does not fit in GT_USER.REC's two
  // bytes; writing its low 16 bits would name record 0 of another user.
  const std::size_t count = 65537;
  // Records 0 to 65,535 belong to others, so the record appended next is number 65,536.
  std::string bytes = Records(count - 1);
  bytes += Record("JOHN SMITH");
  WriteFileBytes(dir_ / "GTUSER.BBS", "1 JOHN SMITH\r\n");
  WriteFileBytes(dir_ / "USER.CTL", bytes);
  // The exit code compares the full numbers, 65,536 with 65,536, and is 1 even though the stored
  // number falls back to 0.
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_[3].substr(0, 32), "User  65536 of 65536 JOHN SMITH ");
  EXPECT_EQ(RecordNumberFile(), std::string("\x00\x00", 2));

  // Not found in such a file: record 0 is not the last one, whatever 16 bits would say.
  WriteFileBytes(dir_ / "GTUSER.BBS", "1 NOBODY HERE\r\n");
  // The low 16 bits of the last number, 65,536, are 0, the same as the number of a failed search;
  // a comparison cut to 16 bits would return 1 here.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(lines_.size(), 3u);
}

}  // namespace
}  // namespace gtusernum
