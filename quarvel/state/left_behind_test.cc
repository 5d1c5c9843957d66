#include "quarvel/state/left_behind.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/run_state.h"

namespace quarvel {
namespace {

using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// Packed as DOS directory times are: the high word 0x1795 holds the date (year 1980 + 11, month
// 12, day 21) and the low word 0x53C0 the time (10 << 11 plus 30 << 5, with seconds 0).
constexpr uint32_t kTime = 0x179553C0u;  // 21 December 1991, 10:30:00

// A host with an upload directory, and one run of the program over it after another.
class LeftBehind : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so `uploads` can be used here.
  // SetProgramLocation and SetHostDirectory fill the directory texts in the state from which the
  // ledger's path and the log names of the tests follow.
  LeftBehind() {
    std::string message;
    SetProgramLocation(state, dir / "PROG/quarvel", message);
    common::MakeDirectory(dir / "PROG");
    SetHostDirectory(state, dir / "GT/", message);
    common::MakeDirectory(dir / "GT");
    common::MakeDirectory(uploads);
    state.console = &console;
    state.CallerFullName = "JOHN SMITH";
  }
  // An upload lying in the upload directory, with the fixed time.
  void Upload(const std::string& name, std::string_view bytes) {
    // The time is set after the bytes, because writing the file would stamp it with the present
    // time. With one fixed time, two uploads of the same name differ in their size alone.
    WriteFileBytes(common::JoinHost(uploads, name), bytes);
    common::SetFileTime(common::JoinHost(uploads, name), kTime);
  }
  // A new run by `caller`: the ledger loaded, the walk's candidates marked.
  void StartRun(const std::string& caller) {
    // The caller has to be in place before MarkCallInProgress, since the new entries are entered
    // under that name. Removing both logs first lets a test read just the lines of this run.
    state.CallerFullName = caller;
    state.SysopLogFile = dir / "PROG/quarvel.sop";
    state.CallerLogFile = dir / "PROG/quarvel.TMP";
    common::RemoveFile(state.SysopLogFile);
    common::RemoveFile(state.CallerLogFile);
    LoadLeftBehind(state, uploads);
    std::vector<common::DirEntry> entries;
    common::SearchDirectory(uploads, "*.*", entries);
    MarkCallInProgress(state, entries);
  }
  // The walk hands on the upload `name`: the result of BeginLeftBehindCheck.
  bool Begin(const std::string& name) {
    // Stands in for the walk by filling the per-upload values by hand. UploadName and
    // UploadHostPath keep the case of the name as given, while CurrentUpload is the upper-case
    // path text. UploadTime matches what Upload stamped on the file.
    state.UploadName = name;
    state.CurrentUpload = common::UpperCase(uploads + "/" + name);
    state.UploadHostPath = common::JoinHost(uploads, name);
    state.UploadTime = kTime;
    return BeginLeftBehindCheck(state);
  }
  // Reads the file itself rather than the ledger in the state, so a test sees what the next run
  // would load. It also checks that the ledger names the upload directory it was made for.
  std::vector<LeftBehindUpload> OnDisk() {
    std::string directory;
    std::vector<LeftBehindUpload> entries = ParseLeftBehind(ReadFileBytes(LeftBehindPath(state)), directory);
    EXPECT_EQ(directory, uploads);
    return entries;
  }
  // Puts the kind's own character before each name, so one comparison covers kind and order:
  // "HSUNSET.GIF" is a held SUNSET.GIF, "CGOOD.ZIP" a cut-off GOOD.ZIP.
  std::vector<std::string> NamesOnDisk() {
    std::vector<std::string> names;
    for (const LeftBehindUpload& entry : OnDisk()) names.push_back(std::string(1, static_cast<char>(entry.kind)) + entry.name);
    return names;
  }

  // The order of the members matters: `uploads` is made from `dir`, and `state`, which points at
  // `console`, is destroyed before it. The temporary directory goes last.
  ScopedTempDir dir;
  const std::string uploads = dir / "GT/UPLOAD";
  common::test_support::FakeConsole console;
  RunState state;
};

// The fields are kind, size, time, date, caller, name and reason, one entry to a line with tabs
// between them. The caller's CR, LF and tab each come back as "?", so "EVIL\r\nH\t1" keeps its
// nine characters but cannot start a line of its own. The byte 0x81 is no such character and
// survives in the name.
TEST(LeftBehindText, EveryFieldComesBackAndControlCharactersCannotBreakALine) {
  std::vector<LeftBehindUpload> entries(2);
  entries[0] = {LeftBehindUpload::Kind::Held, 1234, kTime, "12/21/91", "JOHN SMITH", "my game\x81.zip",
                "not moved to /srv/files (Permission denied)"};
  entries[1] = {LeftBehindUpload::Kind::CutOff, 0, 0, "12/22/91", "EVIL\r\nH\t1", "B.ARJ", ""};
  std::string directory;
  const std::vector<LeftBehindUpload> back = ParseLeftBehind(LeftBehindText("/srv/gt/upload", entries), directory);
  EXPECT_EQ(directory, "/srv/gt/upload");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "my game\x81.zip");
  EXPECT_EQ(back[0].size, 1234u);
  EXPECT_EQ(back[0].dosTime, kTime);
  EXPECT_EQ(back[0].reason, "not moved to /srv/files (Permission denied)");
  EXPECT_EQ(back[1].kind, LeftBehindUpload::Kind::CutOff);
  EXPECT_EQ(back[1].caller, "EVIL??H?1");  // a caller's name cannot forge an entry
}

// The header did not tell what the D line is: the sysop reads the ledger too. Every kind of
// line the ledger holds is told by a comment line before it.
TEST(LeftBehindText, TheHeaderTellsEveryKindOfLineItHolds) {
  LeftBehindUpload held, cutOff;
  held.name = "A.ZIP";
  cutOff.kind = LeftBehindUpload::Kind::CutOff;
  cutOff.name = "B.ZIP";
  const std::vector<std::string> lines = common::SplitDosLines(LeftBehindText("/srv/gt/upload", {held, cutOff}));
  std::string comments;
  std::size_t told = 0;
  for (const std::string& line : lines) {
    if (line.starts_with(";")) {
      comments += line + "\n";
      ++told;
      continue;
    }
    if (line.empty()) continue;
    EXPECT_GT(told, 0u) << "a line before the header: " << line;
    const char kind = line[0];
    const std::string telling = kind == 'D' ? "D: the upload directory" : kind == 'H' ? "H held" : "C run cut off";
    EXPECT_NE(comments.find(telling), std::string::npos) << line << " is not told by:\n" << comments;
  }
}

// An entry needs its seven fields, though the last may be empty: "C 5 7 d c GOOD.ZIP" followed by
// a tab counts, while the "H" line ending right after A.ZIP has six and is dropped. The skipped
// lines come before the good one, which shows that a bad line does not end the reading.
TEST(LeftBehindText, LinesThatAreNoEntriesAreSkipped) {
  std::string directory;
  const std::vector<LeftBehindUpload> entries = ParseLeftBehind(
      "; a comment\r\nD\t/up\r\nH\t12\tx\t\t\tA.ZIP\twhy\r\nH\t12\t0\t\t\t\twhy\r\nX\t1\t2\t\t\tB\t\r\n"
      "H\t12\t0\t\t\tA.ZIP\r\nC\t5\t7\td\tc\tGOOD.ZIP\t\r\n",
      directory);
  ASSERT_EQ(entries.size(), 1u);  // a bad number, no name, an unknown kind, a short line
  EXPECT_EQ(entries[0].name, "GOOD.ZIP");
}

// Three calls follow one picture: the first caller's run holds it, the second caller's run fails
// to move it again, and the third gets rid of it. The ledger has to keep the first caller's name
// through the second run.
TEST_F(LeftBehind, AnUploadHeldByOneCallIsAnEarlierOneForTheNextCallUntilItIsHandled) {
  Upload("SUNSET.GIF", "picture");
  Upload("GOOD.ZIP", "archive");
  StartRun("MARY JONES");
  // Marking alone already writes the ledger, with both files entered as cut off before either is
  // handled. If the run died here, the next one would still know whose they were.
  EXPECT_EQ(NamesOnDisk(), (std::vector<std::string>{"CGOOD.ZIP", "CSUNSET.GIF"}));
  EXPECT_FALSE(Begin("SUNSET.GIF"));  // her own
  HoldUpload(state, "not moved to /srv/files (Permission denied)");
  EXPECT_TRUE(IsHeldThisRun(state, "SUNSET.GIF"));
  // Held names are compared exactly, since on a host whose file names depend on case "sunset.gif"
  // may be another file.
  EXPECT_FALSE(IsHeldThisRun(state, "sunset.gif"));
  EXPECT_TRUE(console.HasLine("left       SUNSET.GIF in the upload directory: not moved to /srv/files (Permission denied)"));
  EXPECT_FALSE(Begin("GOOD.ZIP"));
  common::RemoveFile(common::JoinHost(uploads, "GOOD.ZIP"));  // moved away
  // The end of the walk drops GOOD.ZIP, which is no longer in the directory, and keeps SUNSET.GIF,
  // which HoldUpload has turned from "C" into "H".
  EndLeftBehindWalk(state);
  EXPECT_EQ(NamesOnDisk(), (std::vector<std::string>{"HSUNSET.GIF"}));
  EXPECT_EQ(OnDisk()[0].caller, "MARY JONES");

  // The next call, by another caller: the picture is Mary's, checked again.
  StartRun("JOHN SMITH");
  // True means that the upload belongs to an earlier call. Until EndLeftBehindCheck, SetOutcome
  // and LogActivity then treat it as not this caller's.
  EXPECT_TRUE(Begin("SUNSET.GIF"));
  LogActivity(state, "KILLED  UL SUNSET.GIF 1 Kb");
  // UnwantedFile is bit 4, so FileOutcome becomes 1 << 4 = 16, while RunOutcome keeps its 0.
  SetOutcome(state, UnwantedFile);
  EXPECT_EQ(state.FileOutcome, 16);
  EXPECT_EQ(state.RunOutcome, 0);  // not John's problem
  // The same line must reach the sysop's log and stay out of the caller's, or John would read
  // about a file he never sent.
  EXPECT_EQ(ReadFileBytes(state.CallerLogFile), "");
  EXPECT_NE(ReadFileBytes(state.SysopLogFile).find("KILLED  UL SUNSET.GIF 1 Kb"), std::string::npos);
  HoldUpload(state, "not moved to /srv/files/IDIOT (Permission denied)");
  EndLeftBehindCheck(state);
  EndLeftBehindWalk(state);
  ASSERT_EQ(OnDisk().size(), 1u);
  EXPECT_EQ(OnDisk()[0].caller, "MARY JONES");  // still hers, with the new reason
  EXPECT_EQ(OnDisk()[0].reason, "not moved to /srv/files/IDIOT (Permission denied)");

  // A third call moves it at last: the ledger goes.
  StartRun("ANN LEE");
  EXPECT_TRUE(Begin("SUNSET.GIF"));
  common::RemoveFile(common::JoinHost(uploads, "SUNSET.GIF"));
  EndLeftBehindWalk(state);
  // With no entry left the ledger file is removed rather than written empty.
  EXPECT_FALSE(common::FileExists(LeftBehindPath(state)));
}

// Marking at the start of a run is what makes this work: the "C" entry is on disk before the run
// is killed. A cut-off upload counts as the caller's own when the same caller returns, and as an
// earlier one for anybody else.
TEST_F(LeftBehind, ACutOffRunLeavesItsCallsUploadsToItsOwnCallerOnly) {
  Upload("GAME.ZIP", "archive");
  StartRun("MARY JONES");  // and then the run is killed: no EndLeftBehindWalk
  struct Case {
    const char* note;
    const char* caller;
    bool earlier;
  };
  const Case cases[] = {
      {"Mary calls again: her own upload", "MARY JONES", false},
      {"another caller: Mary's upload", "JOHN SMITH", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    state.CallerFullName = c.caller;
    // Loads the ledger without the marking that StartRun adds, so no entry is made for the caller
    // of this case before Begin looks.
    LoadLeftBehind(state, uploads);
    EXPECT_EQ(Begin("GAME.ZIP"), c.earlier);
  }
}

// Name and time are the same for both uploads, as Upload stamps kTime each time. The size tells
// them apart: "archive" has 7 bytes, the new text 23. Without that comparison John's file would be
// taken for Mary's.
TEST_F(LeftBehind, ANewUploadUnderAnEarlierNameIsTheNewCallersOwn) {
  Upload("GAME.ZIP", "archive");
  StartRun("MARY JONES");
  Begin("GAME.ZIP");
  HoldUpload(state, "re-packing error (0001)");
  EndLeftBehindWalk(state);
  Upload("GAME.ZIP", "another archive, longer");  // the host wrote a new upload over it
  StartRun("JOHN SMITH");
  EXPECT_FALSE(Begin("GAME.ZIP"));
  EXPECT_EQ(NamesOnDisk(), (std::vector<std::string>{"CGAME.ZIP"}));  // John's now
}

// The entry fits the upload in name, time and size (7 bytes), so the directory named in the ledger
// is the one thing that keeps it from being matched.
TEST_F(LeftBehind, ALedgerAboutAnotherFolderIsNotUsed) {
  Upload("GAME.ZIP", "archive");
  std::vector<LeftBehindUpload> entries(1);
  entries[0] = {LeftBehindUpload::Kind::Held, 7, kTime, "12/21/91", "MARY JONES", "GAME.ZIP", "why"};
  // Has to be written before StartRun, which loads it.
  WriteFileBytes(LeftBehindPath(state), LeftBehindText(dir / "PROG", entries));
  StartRun("JOHN SMITH");
  EXPECT_FALSE(Begin("GAME.ZIP"));
}

}  // namespace
}  // namespace quarvel
