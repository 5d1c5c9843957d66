// Faults around a run: a second run of the same installation at the same time, and writes
// that fail (a file-size limit on the run, a full file area, a work root that runs out of
// room). Each case is a real run on a temporary BBS with the real archivers and says what
// must hold afterwards; the rules of checked_host.h hold throughout, and a clean run after
// the fault finishes the call.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/run_guard.h"
#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Base(const std::string& name) { return name.substr(0, name.find('.')); }

// The fates of the uploads now in the upload directory: moved to `files` (a ZIP) or
// replaced by a ZIP there (any other type).
HostBefore Before(const CheckedHost& checked, const std::string& files, std::vector<std::string> otherFolders = {}) {
  std::vector<UploadFate> fates;
  for (const std::string& name : checked.Names(checked.host.UploadDir())) {
    if (AsciiUpper(name).starts_with("FILES.")) continue;
    const bool zip = AsciiUpper(name).ends_with(".ZIP");
    fates.push_back({name, checked.host.Read(checked.host.UploadFile(name)), zip ? Lines{files} : Lines{},
                     zip ? "" : files + Base(name) + ".ZIP"});
  }
  HostBefore before = TakeHostBefore(checked, fates);
  before.otherFolders = std::move(otherFolders);
  return before;
}

void WriteEntries(CheckedHost& checked, const Lines& names) {
  Lines lines;
  for (const std::string& name : names) {
    lines.push_back(name + "  uploaded today");
    lines.push_back("  the description of " + Base(name) + " goes on");
  }
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText(lines));
}

// ---- one run at a time ----

TEST(RunLock, ASecondRunWaitsItsBoundThenEndsWith255TouchingNothing) {
  CheckedHost checked;
  checked.Configure("RunWaitLimit = 1\n");
  checked.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  WriteEntries(checked, {"GAME.ZIP"});
  checked.host.WriteGtUserRec(1);
  const std::string listBefore = checked.host.Read(checked.host.UploadFile("Files.bbs"));
  const std::string userCtlBefore = checked.host.Read(checked.host.HostFile("USER.CTL"));

  common::FileLock other;  // the run of another node
  bool taken = false;
  ASSERT_TRUE(other.TryLock(checked.host.ProgramFile("quarvel.LCK"), taken).ok() && taken);
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_NE(run.err.find("another run still holds " + checked.host.ProgramFile("quarvel.LCK") + " after 1 s"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs", "GAME.ZIP"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), listBefore);
  EXPECT_EQ(checked.host.Read(checked.host.HostFile("USER.CTL")), userCtlBefore);
  EXPECT_FALSE(checked.host.Exists(checked.host.ActivityLog()));
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot()));
  EXPECT_FALSE(checked.host.Exists(checked.host.ProgramFile("LETTER.zup")));
  EXPECT_TRUE(checked.Names(checked.FilesDir()).empty());

  other.Release();
  ProgramRun next = checked.Check();
  EXPECT_EQ(next.exitCode, 32) << next.Both();
}

TEST(RunLock, AWaitingRunGoesOnOnceTheOtherEnds) {
  CheckedHost checked;
  checked.Configure("RunWaitLimit = 30\n");
  checked.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  common::FileLock other;
  bool taken = false;
  ASSERT_TRUE(other.TryLock(checked.host.ProgramFile("quarvel.LCK"), taken).ok() && taken);
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    other.Release();
  });
  ProgramRun run = checked.Check();
  ender.join();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_NE(run.err.find("waiting for it up to 30 s"), std::string::npos) << run.err;
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "GAME.ZIP"));
}

// Two nodes' batch files start quarvel at the same moment: one run checks the call, the
// other waits and then finds nothing left to do; no upload is handled twice and the
// activity log holds the two runs one after the other.
TEST(RunLock, TwoRunsStartedTogetherTakeTurns) {
  CheckedHost checked;
  // About 0.5 s per upload; a test program with no lister, taken at its word.
  checked.ConfigureUnpacker("ZIP", std::string(QUARVEL_STUBBORN_UNPACKER) + " slow", "TrustUnlistedUnpackers = true\n");
  for (const char* name : {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"}) checked.Upload(name, ZipOf(GoodFiles()));
  WriteEntries(checked, {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"});
  const HostBefore before = Before(checked, "FILES/");

  ProgramRun first, second;
  std::thread other([&] { second = checked.Check(); });
  first = checked.Check();
  other.join();
  EXPECT_EQ(std::min(first.exitCode, second.exitCode), 0) << first.Both() << second.Both();
  EXPECT_EQ(std::max(first.exitCode, second.exitCode), 32) << first.Both() << second.Both();
  EXPECT_NE((first.exitCode == 0 ? first : second).err.find("waiting for it"), std::string::npos);
  EXPECT_EQ(checked.Names(checked.FilesDir()), (Lines{"Files.bbs", "ONE.ZIP", "THREE.ZIP", "TWO.ZIP"}));
  const std::string log = checked.Log();
  const std::size_t end = log.find("end of run");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_EQ(log.find("unpacked   ", end), std::string::npos) << "the runs overlapped:\n" << log;
  ExpectRulesKept(checked, before, true);
}

// ---- writes that fail ----


// The run under a file-size limit ("ulimit -f"), through prlimit(1).
ProgramRun CheckWithFileSizeLimit(const CheckedHost& checked, uint64_t bytes) {
  LaunchOptions launch;
  launch.env["GTPATH"] = checked.host.HostDir();
  launch.workingDirectory = checked.host.Root();
  return RunProgram({"prlimit", "--fsize=" + std::to_string(bytes), checked.host.ProgramFile("quarvel")}, launch);
}

// Under a file-size limit the copy to a file area on another file system and the repacked
// archive cannot be written: those uploads stay with their entries, the next upload is
// checked and moved, and the run ends with its exit code. A run without the limit then
// finishes the call.
TEST(WriteFailures, AFileSizeLimitKeepsTheUploadAndItsEntryAndTheRunGoesOn) {
  const std::string other = OtherFileSystemFolder();
  ScopedFolder area(other.empty() ? fs::temp_directory_path().string() : other, "faults");
  CheckedHost checked;
  const std::string files = area.path() + "/FILES/";
  fs::create_directories(files);
  checked.Configure("", files);
  // Unpacked, every file is below the limit; the archive as a whole is over it.
  FileList parts = {GoodFiles()[0]};
  for (int i = 0; i < 4; ++i) parts.push_back({"PART" + std::to_string(i) + ".DAT", Incompressible(80000, 21 + i)});
  checked.Upload("BIG.ZIP", ZipOf(parts));
  checked.Upload("HUGE.ARJ", ArjOf(parts));
  checked.Upload("SMALL.ZIP", ZipOf(GoodFiles()));
  WriteEntries(checked, {"BIG.ZIP", "HUGE.ARJ", "SMALL.ZIP"});
  const HostBefore before = Before(checked, files, {area.path()});

  ProgramRun run = CheckWithFileSizeLimit(checked, 100000);
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.host.UploadFile("HUGE.ARJ")));
  EXPECT_TRUE(checked.Logged("re-packing error (00")) << checked.Log();
  EXPECT_FALSE(checked.host.Exists(files + "HUGE.ZIP"));
  EXPECT_TRUE(checked.host.Exists(files + "SMALL.ZIP"));
  EXPECT_FALSE(checked.host.Exists(checked.host.UploadFile("SMALL.ZIP")));
  if (!other.empty()) {
    EXPECT_TRUE(checked.host.Exists(checked.host.UploadFile("BIG.ZIP")));
    EXPECT_TRUE(checked.Logged("not moved  ")) << checked.Log();
    EXPECT_FALSE(checked.host.Exists(files + "BIG.ZIP")) << "a partial copy stays in the file area";
    const std::string list = checked.host.Read(checked.host.UploadFile("Files.bbs"));
    EXPECT_NE(list.find("BIG.ZIP  uploaded today"), std::string::npos) << list;
  }
  ExpectRulesKept(checked, before, false);

  // Only the uploads held by the first call are left: checked again, they pass, but they
  // are an earlier call's, so this call checked none of its own (0, and no letter to thank).
  ProgramRun again = checked.Check();
  EXPECT_EQ(again.exitCode, 0) << again.Both() << checked.Log();
  EXPECT_TRUE(checked.host.Exists(files + "BIG.ZIP"));
  EXPECT_TRUE(checked.host.Exists(files + "HUGE.ZIP"));
  ExpectRulesKept(checked, before, true);
}

// A description list too big to be rewritten under the limit stays as it was; the entry is
// not lost (it is in the destination's list and still in the upload directory's), and the
// next run finishes the change.
TEST(WriteFailures, AListThatCannotBeRewrittenStaysWhole) {
  CheckedHost checked;
  checked.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  Lines lines = {"GAME.ZIP  a game", "  by a caller"};
  for (int i = 0; i < 3000; ++i) lines.push_back("OLD" + std::to_string(i) + ".ZIP  an older file of the area");
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText(lines));
  const std::string listBefore = checked.host.Read(checked.host.UploadFile("Files.bbs"));
  ASSERT_GT(listBefore.size(), 100000u);
  const HostBefore before = Before(checked, "FILES/");

  ProgramRun run = CheckWithFileSizeLimit(checked, 100000);
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "GAME.ZIP"));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), listBefore);
  EXPECT_TRUE(checked.Logged("unchanged  ")) << checked.Log();
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "Files.bbs"), DosText({"GAME.ZIP  a game", "  by a caller"}));
  EXPECT_TRUE(checked.host.Exists(checked.host.HostFile("PUTAWAY.zup"))) << "kept for the next run";
  ExpectRulesKept(checked, before, false);

  // The next run, with room again, takes the entry out of the upload directory's list.
  ProgramRun again = checked.Check();
  EXPECT_EQ(again.exitCode, 0) << again.Both() << checked.Log();
  EXPECT_TRUE(checked.Logged("finished   move of ")) << checked.Log();
  lines.erase(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), DosText(lines));
  ExpectRulesKept(checked, before, true);
}

// A file area on a full file system (a tmpfs of 1 MiB): the upload that does not fit stays
// with its entry, the one that fits is moved, a destination list that cannot grow stays
// whole, and the run goes on to its end.
TEST(WriteFailures, AFullFileAreaKeepsWhatDoesNotFit) {
  CheckedHost checked;
  const std::string files = checked.host.Root() + "/AREA/";
  ScopedTmpfs tmpfs(files, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs.why() << ")";
  checked.Configure("", files);
  checked.Upload("BIG.ZIP", ZipOf({GoodFiles()[0], {"BIG.DAT", Incompressible(1500000, 22)}}));
  checked.Upload("SMALL.ZIP", ZipOf(GoodFiles()));
  WriteEntries(checked, {"BIG.ZIP", "SMALL.ZIP"});
  const HostBefore before = Before(checked, files);

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.host.UploadFile("BIG.ZIP")));
  EXPECT_FALSE(checked.host.Exists(files + "BIG.ZIP")) << "a partial copy stays on the full disk";
  EXPECT_TRUE(checked.host.Exists(files + "SMALL.ZIP"));
  EXPECT_TRUE(checked.Logged("not moved  ")) << checked.Log();
  EXPECT_TRUE(checked.Logged("end of run")) << checked.Log();
  ExpectRulesKept(checked, before, false);
}

// The work root on a small file system (a tmpfs of 80 MiB): an upload that unpacks into
// more than the free space the system keeps (64 MiB) is stopped, however large
// UnpackSizeLimit is, and counts as failed to unpack; the next upload is checked.
TEST(WriteFailures, AnUnpackIsStoppedBeforeTheDiskFills) {
  CheckedHost checked;
  ScopedTmpfs tmpfs(checked.host.WorkRoot(), "80m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs.why() << ")";
  checked.Configure("UnpackSizeLimit = 0\n");
  checked.Upload("BOMB.ZIP", ZipOf({GoodFiles()[0], {"ZEROS.DAT", std::string(60 << 20, '\0')}}));
  checked.Upload("GOOD.ZIP", ZipOf(GoodFiles()));

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.Logged("stopped    unzip: disk space low")) << checked.Log();
  EXPECT_TRUE(checked.Logged("Un-packing error (00FF) BOMB.ZIP")) << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/BOMB.ZIP"));
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "GOOD.ZIP"));
  EXPECT_TRUE(checked.Names(checked.host.WorkRoot()).empty()) << "the unpacked files stay on the small disk";
}

// An upload unpacked while the one before it still has its files on the small work root
// may be stopped for low free space where it would fit alone: it is unpacked again in its
// turn, and only what that unpack gives counts. Here A's 34 MiB stay while A is scanned and
// repacked, long enough for B's 8 MiB to pass the margin; alone, each fits.
TEST(WriteFailures, AnEarlyUnpackStoppedForSpaceIsDoneAgainAlone) {
  CheckedHost checked;
  ScopedTmpfs tmpfs(checked.host.WorkRoot(), "100m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs.why() << ")";
  checked.Configure("UnpackSizeLimit = 0\n");
  checked.Upload("A.ZIP", ZipOf({GoodFiles()[0], {"NOISE.DAT", Incompressible(34 << 20, 5)}}));
  checked.Upload("B.ZIP", ZipOf({GoodFiles()[0], {"ZEROS.DAT", std::string(8 << 20, '\0')}}));

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  EXPECT_FALSE(checked.Logged("stopped    ")) << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "A.ZIP"));
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "B.ZIP"));
  EXPECT_TRUE(checked.Names(checked.host.WorkRoot()).empty());
}


// ---- a stop in the middle of the walk ----

// The signature file is loaded at the first file scanned: a damaged one stops the run while
// the first archive lies unpacked in its work directory and the next one is being unpacked
// early. The run still ends its own way: nothing of either is left, the work root goes, and
// the uploads stay as they came.
TEST(StopInTheWalk, ADamagedSignatureFileLeavesNoWorkDirectoryAndTouchesNoUpload) {
  CheckedHost checked;
  checked.Configure();
  const std::string signatures = checked.host.ProgramFile("quarvel.SIG");
  std::string bytes = checked.host.Read(signatures);
  ASSERT_GT(bytes.size(), 10u);
  bytes[bytes.size() - 5] = bytes[bytes.size() - 5] == 'A' ? 'B' : 'A';
  checked.host.WriteFile(signatures, bytes);
  checked.Upload("A.ZIP", ZipOf(GoodFiles()));
  checked.Upload("B.ZIP", ZipOf(GoodFiles()));
  const std::string a = checked.host.Read(checked.host.UploadFile("A.ZIP"));

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_NE(run.out.find(" Data File Corrupted, program stopped."), std::string::npos) << run.Both();
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot())) << run.Both();
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("A.ZIP")), a);
  EXPECT_TRUE(checked.Names(checked.FilesDir()).empty());
}

}  // namespace
}  // namespace e2e
