// What is published is what was checked, and nothing is lost between nodes: the cases that
// once published an unchecked or foreign file, or lost an entry, run as they happened, now
// holding. Another writer of the upload directory renames a file over the upload at each of
// its reads and after its last (a test archiver that does it while it runs, or the run
// stopped by strace at a system call while the test does it), with clamd and without; a
// second name of a host file in the upload directory; two hosts that share one file area;
// control characters in every kind of log line and in the letters; kills at each rename;
// a kill before anything is billed; names too long for every hidden name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/checked_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The lines of `text` (a DOS text file) that hold `part`.
Lines LinesWith(const std::string& text, const std::string& part) {
  Lines found;
  for (const std::string& line : DosLines(text)) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

// Every file under `folder` (links not followed) whose bytes hold `part`.
Lines FilesHolding(const std::string& folder, const std::string& part) {
  Lines found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const std::string bytes = common::test_support::ReadFileBytes(it->path().string());
    if (bytes.find(part) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

// A run of the host's quarvel under strace: the first system call of `syscalls` (on `path`,
// when given) gets a SIGSTOP, which stops the process that made it once the call is done;
// `whileStopped` runs then, and the run goes on. `stopped` tells whether it came to that.
ProgramRun CheckStoppedAt(const CheckedHost& checked, const std::string& syscalls, const std::string& path,
                          const std::function<void()>& whileStopped, bool& stopped) {
  common::test_support::ScopedTempDir traces;
  const std::string log = traces / "strace.log";
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", log, "-e", "trace=" + syscalls,
                                   "-e", "inject=" + syscalls + ":signal=SIGSTOP:when=1"};
  if (!path.empty()) {
    // strace matches the path as a call writes it; the program writes some host paths with
    // "//" at their start.
    for (const std::string& form : {path, "/" + path}) {
      argv.push_back("-P");
      argv.push_back(form);
    }
  }
  argv.push_back(checked.host.ProgramFile("quarvel"));
  LaunchOptions launch;
  launch.env["GTPATH"] = checked.host.HostDir();
  launch.workingDirectory = checked.host.Root();
  ProgramRun run;
  std::thread running([&] { run = RunProgram(argv, launch); });
  stopped = false;
  for (int i = 0; i < 3000 && !stopped; ++i) {
    std::istringstream lines(common::test_support::ReadFileBytes(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("--- stopped by SIGSTOP ---") == std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(line));
      whileStopped();
      kill(pid, SIGCONT);
      stopped = true;
      break;
    }
    if (!stopped) usleep(10000);
  }
  running.join();
  return run;
}

// ---- a second name of a host file ----

// A second name of USER.CTL put into the upload directory (DATA.DAT) must never be moved
// where callers download: it is held with its reason, and the host file keeps both names.
TEST(HardLinkedUploads, AreHeldNeverPublished) {
  CheckedHost checked;
  const std::string userCtl = checked.host.HostFile("USER.CTL");
  const std::string bytes = checked.host.Read(userCtl);
  fs::create_hard_link(userCtl, checked.host.UploadFile("DATA.DAT"));
  checked.Upload("GOOD.ZIP", ZipOf(GoodFiles()));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({"GOOD.ZIP  good", "  2", "DATA.DAT  data", "  1"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.FilesDir()), (Lines{"Files.bbs", "GOOD.ZIP"}));
  EXPECT_EQ(checked.host.Read(userCtl).size(), bytes.size());
  struct stat st;
  ASSERT_EQ(stat(userCtl.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u) << "the second name stays where it was";
  const std::string why = "it has 2 names (a hard link)";
  EXPECT_EQ(LinesWith(checked.Log(), "DATA.DAT (" + why).size(), 1u) << checked.Log();
  EXPECT_NE(run.out.find("left       DATA.DAT in the upload directory: " + why), std::string::npos) << run.out;
  EXPECT_EQ(LinesWith(checked.host.Read(checked.host.ProgramFile("LETTER.sys")), "  DATA.DAT: " + why).size(), 1u);
  EXPECT_EQ(LinesWith(checked.host.Read(checked.host.HostFile("HELD-UL.zup")), "\tDATA.DAT\t" + why).size(), 1u);
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), DosText({"DATA.DAT  data", "  1"}));
}

// ---- the upload swapped while it is checked ----

enum class Swap {
  AtUnpack,         // the unpacker renames the replacement over the file it reads
  AtListing,        // the lister does
  AtPack,           // the packer does, after the last read (the repack branch)
  AtScanOpen,       // the run stopped once the table scan has opened the upload
  AtClamdHandOver,  // the run stopped once it has handed the upload to clamd
  AfterLastRead,    // the run stopped as it reads the upload directory's list to put it away
};

struct SwapRow {
  const char* note;
  const char* upload;  // its name: ZIP is processed, ARJ repacked, TXT plain
  Swap swap;
  bool overOwnName;  // over the upload's own name (another node's file of the name) instead of the file read
  bool clamd;
};

void PrintTo(const SwapRow& row, std::ostream* out) { *out << row.note; }

class SwappedUploads : public ::testing::TestWithParam<SwapRow> {
 protected:
  static void SetUpTestSuite() {
    if (common::test_support::TestClamd::Program().empty()) return;
    clamd_ = new common::test_support::TestClamd();
    clamd_->AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", EicarBytes()));
    if (!clamd_->Start()) {
      delete clamd_;
      clamd_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete clamd_;
    clamd_ = nullptr;
  }
  static common::test_support::TestClamd* clamd_;
};

common::test_support::TestClamd* SwappedUploads::clamd_ = nullptr;

// Whichever of its reads the swap comes at, the replacement (EICAR) never reaches the file
// area, nor anything repacked from it: a swap over the file read holds the upload; a swap
// over the upload's own name (free while the upload is taken) is a new file, which the walk
// checks as an upload of its own, while the upload that was checked is published.
TEST_P(SwappedUploads, NothingButTheCheckedFileIsPublished) {
  const SwapRow& row = GetParam();
  if (row.clamd && clamd_ == nullptr) GTEST_SKIP() << "clamav-daemon is not installed or does not start";
  const bool traced = row.swap == Swap::AtScanOpen || row.swap == Swap::AtClamdHandOver || row.swap == Swap::AfterLastRead;
  if (traced && !StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  CheckedHost checked;
  const std::string name = row.upload, extension = fs::path(name).extension().string().substr(1);
  const bool plain = extension == "TXT";
  const std::string original = plain              ? std::string("A text, PUBLIC DOMAIN.\r\n")
                               : extension == "ZIP" ? ZipOf(GoodFiles())
                                                    : ArjOf(GoodFiles());
  // Over the file read, an archive that unpacks (with EICAR in it); over the own name, the
  // EICAR file itself, which the table finds whatever the file is called.
  const std::string replacement =
      plain || row.overOwnName ? EicarBytes() : ZipOf({GoodFiles()[0], {"EVIL.EXE", EicarBytes()}});
  checked.Upload(name, original);
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({name + "  an upload", "  its second line"}));
  const std::string swapFrom = checked.host.Root() + "/REPLACEMENT";
  checked.host.WriteFile(swapFrom, replacement);
  const std::string ownPath = checked.host.UploadFile(name), takenPath = checked.host.UploadFile(".quarvel-taken." + name);
  const std::string target = row.overOwnName ? ownPath : takenPath;
  const std::string clamdToml = row.clamd ? "ClamdSocket = \"" + clamd_->Socket() + "\"\n" : "";

  ProgramRun run;
  if (!traced) {
    const std::string swapper = QUARVEL_SWAPPING_ARCHIVER;
    if (row.swap == Swap::AtPack) {
      checked.Configure(clamdToml + "RepackCommand = " +
                        TomlText(swapper + " -j -q -X -nw -z %n %f <" + checked.host.ProgramFile("ZIPHEAD.TXT")) + "\n");
    } else {
      checked.ConfigureUnpacker(extension, swapper + (extension == "ZIP" ? " -j -B -qq" : " e -y -jo1"), clamdToml);
    }
    LaunchOptions launch;
    launch.env["SWAP_PROGRAM"] = row.swap == Swap::AtPack ? "zip" : extension == "ZIP" ? "unzip" : "arj";
    launch.env["SWAP_AT"] = row.swap == Swap::AtUnpack ? "unpack" : row.swap == Swap::AtListing ? "list" : "pack";
    launch.env["SWAP_FROM"] = swapFrom;
    launch.env["SWAP_TO"] = target;
    run = checked.Check(launch);
  } else {
    checked.Configure(clamdToml);
    const std::string syscall = row.swap == Swap::AtClamdHandOver ? "sendmsg" : "openat";
    const std::string path = row.swap == Swap::AtScanOpen      ? takenPath
                             : row.swap == Swap::AfterLastRead ? checked.host.UploadFile("Files.bbs")
                                                               : "";
    bool stopped = false;
    run = CheckStoppedAt(checked, syscall, path, [&] { fs::rename(swapFrom, target); }, stopped);
    ASSERT_TRUE(stopped) << "the run was not stopped there\n" << run.Both() << checked.Log();
  }
  EXPECT_FALSE(fs::exists(swapFrom)) << "the swap came\n" << run.Both() << checked.Log();
  EXPECT_GE(run.exitCode, 0) << run.Both();

  // Nothing of the replacement in the file area.
  EXPECT_TRUE(FilesHolding(checked.FilesDir(), EicarBytes()).empty()) << checked.Log();
  EXPECT_TRUE(FilesHolding(checked.FilesDir(), "EVIL.EXE").empty()) << "repacked from the replacement\n" << checked.Log();
  const std::string published = plain || extension == "ZIP" ? name : fs::path(name).stem().string() + ".ZIP";
  if (row.overOwnName) {
    // The upload checked is published; the file of its name that came meanwhile is a new
    // upload: checked on its own by a later walk of this run (the table finds EICAR in it)
    // or left for the next call.
    EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + published)) << checked.Log();
    EXPECT_TRUE(checked.host.Read(checked.VirusDir() + name) == replacement || checked.host.Read(ownPath) == replacement)
        << checked.Log();
  } else {
    EXPECT_FALSE(checked.host.Exists(checked.FilesDir() + published)) << checked.Log();
    EXPECT_EQ(LinesWith(checked.Log(), "changed").size() >= 1, true) << checked.Log();
    EXPECT_EQ(LinesWith(checked.Log(), "held       ").size(), 1u) << checked.Log();
    // What lies under the upload's name now is the replacement, held for a later call,
    // with the entry.
    EXPECT_EQ(checked.host.Read(ownPath), replacement) << checked.Log();
    EXPECT_EQ(LinesWith(checked.host.Read(checked.host.UploadFile("Files.bbs")), name + "  an upload").size(), 1u);
  }
  EXPECT_FALSE(checked.host.Exists(takenPath));
}

INSTANTIATE_TEST_SUITE_P(
    AtEachRead, SwappedUploads,
    ::testing::Values(
        SwapRow{"ZIP swapped as the unpacker reads it", "GAME.ZIP", Swap::AtUnpack, false, false},
        SwapRow{"ZIP swapped as the lister reads it", "GAME.ZIP", Swap::AtListing, false, false},
        SwapRow{"ZIP swapped after its last read", "GAME.ZIP", Swap::AfterLastRead, false, false},
        SwapRow{"ARJ swapped while it is repacked", "GAME.ARJ", Swap::AtPack, false, false},
        SwapRow{"ZIP of another node under its name while it is unpacked", "GAME.ZIP", Swap::AtUnpack, true, false},
        SwapRow{"plain upload swapped as the scan reads it", "NOTES.TXT", Swap::AtScanOpen, false, false},
        SwapRow{"plain upload swapped after its last read", "NOTES.TXT", Swap::AfterLastRead, false, false},
        SwapRow{"plain upload of another node under its name after its last read", "NOTES.TXT", Swap::AfterLastRead,
                true, false},
        SwapRow{"ZIP swapped as the unpacker reads it, with clamd", "GAME.ZIP", Swap::AtUnpack, false, true},
        SwapRow{"ZIP swapped after its last read, with clamd", "GAME.ZIP", Swap::AfterLastRead, false, true},
        SwapRow{"plain upload swapped as clamd reads it", "NOTES.TXT", Swap::AtClamdHandOver, false, true},
        SwapRow{"plain upload swapped after its last read, with clamd", "NOTES.TXT", Swap::AfterLastRead, false, true}),
    [](const ::testing::TestParamInfo<SwapRow>& info) {
      std::string name;
      for (const char c : std::string(info.param.note)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// ---- control characters in names ----

// The bytes of `text` that no log line or letter may hold: below 32 but the line ends, and 127.
std::string RawControls(const std::string& text) {
  std::string found;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\r' && c != '\n') || byte == 127) found += std::to_string(byte) + " ";
  }
  return found;
}

// Names that hold ESC and BEL (7zz keeps them as they are) and DEL reach the activity log,
// the caller's and the sysop's letters in one safe form in every kind of line: VIRUS, NOT
// WANTED, EMPTY File, contains, has link, THANKS, moved, held; the letters quote them so.
TEST(ControlCharactersInNames, NeverReachALogLineOrALetterRaw) {
  CheckedHost checked;
  checked.host.WriteGtUserRec(1);
  const std::string esc = "\x1b[2J", bel = "\x07";
  checked.Upload("CTRL.7Z", PackWith({"7zz", "a", "-bd", "-t7z"}, "OUT.7z",
                                     {GoodFiles()[0],
                                      {"EV" + esc + "IL" + bel + ".COM", EicarBytes()},
                                      {"PIC" + esc + bel + ".GIF", Incompressible(500, 3)},
                                      {"EMP" + esc + bel + "TY.DAT", ""}}));
  checked.Upload("LINKS.7Z", PackWith({"7zz", "a", "-bd", "-snl"}, "OUT.7z", GoodFiles(),
                                      {{"LNK" + esc + bel, checked.host.HostFile("USER.CTL")}}));
  checked.Upload("DEL\x7f.TXT", "A text, PUBLIC DOMAIN.\r\n");
  checked.Upload("DEL\x7fHELD.ARJ", ArjOf(GoodFiles()));
  checked.host.WriteFile(checked.FilesDir() + "DEL\x7fHELD.ZIP", "in the way");
  ProgramRun run = checked.Check();
  EXPECT_NE(run.exitCode & 8, 0) << run.Both() << checked.Log();
  for (const std::string& line : Lines{"VIRUS     (CTRL.7Z) EV?[2JIL?.COM has ", " NOT WANTED CTRL.7Z (offending file = PIC?[2J?.GIF)",
                                 "EMPTY File CTRL.7Z:EMP?[2J?TY.DAT", "contains   EV?[2JIL?.COM ", "has link   LINKS.7Z:LNK?[2J?",
                                 "THANKS for DEL?.TXT", "moved      " + AsciiUpper(checked.host.UploadDir()) + "DEL?.TXT",
                                 "DEL?HELD.ARJ (its name is taken in the file area by " + checked.FilesDir() + "DEL?HELD.ZIP)"}) {
    EXPECT_TRUE(checked.Logged(line)) << line << "\n" << checked.Log();
  }
  for (const std::string file : {"quarvel.LOG", "LETTER.zup", "LETTER.sys"}) {
    SCOPED_TRACE(file);
    const std::string bytes = checked.host.Read(checked.host.ProgramFile(file));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(RawControls(bytes), "") << bytes;
  }
  EXPECT_NE(checked.host.Read(checked.host.ProgramFile("LETTER.sys")).find("  DEL?HELD.ARJ: its name is taken"),
            std::string::npos);
}

// ---- two hosts on one file area ----

// Two nodes with 30 uploads each, checked at the same moment into one file area, round after
// round: every file arrives, and every entry is in its list exactly once (each run reads,
// adds to and writes back the file area's list only under that folder's lock).
TEST(TwoHostsOnOneFileArea, KeepEveryEntryExactlyOnce) {
  common::test_support::ScopedTempDir shared;
  const std::string area = shared / "FILES/";
  fs::create_directories(area);
  CheckedHost first, second;
  for (CheckedHost* host : {&first, &second}) host->Configure("", area);
  constexpr int kRounds = 3, kUploads = 30;
  Lines expected;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int node = 0; node < 2; ++node) {
      CheckedHost& host = node == 0 ? first : second;
      Lines list;
      for (int i = 0; i < kUploads; ++i) {
        const std::string name = std::string(1, static_cast<char>('A' + node)) + std::to_string(round) +
                                 (i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
        host.Upload(name, "Text " + name + ", PUBLIC DOMAIN.\r\n");
        list.push_back(name + "  from node " + std::to_string(node + 1));
        list.push_back("  round " + std::to_string(round));
        expected.push_back(list[list.size() - 2]);
        expected.push_back(list.back());
      }
      host.host.WriteFile(host.host.UploadFile("Files.bbs"), DosText(list));
    }
    ProgramRun one, two;
    std::thread other([&] { two = second.Check(); });
    one = first.Check();
    other.join();
    EXPECT_EQ(one.exitCode, 32) << one.Both() << first.Log();
    EXPECT_EQ(two.exitCode, 32) << two.Both() << second.Log();
    const Lines lines = DosLines(common::test_support::ReadFileBytes(area + "Files.bbs"));
    std::multiset<std::string> have(lines.begin(), lines.end());
    for (const std::string& line : expected) {
      if (line.starts_with("  ")) continue;  // the continuation lines of many entries look alike
      EXPECT_EQ(have.count(line), 1u) << line;
    }
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_EQ(first.Names(area).size(), expected.size() / 2 + 1) << "every upload and the list";
  }
}

// ---- kills ----

// A call of every branch: processed, repacked, rejected, plain, held (its name is taken in
// the file area), with both lists.
struct KilledCall {
  KilledCall() {
    checked.Upload("A.ZIP", ZipOf(GoodFiles()));
    checked.Upload("B.ARJ", ArjOf(GoodFiles()));
    checked.Upload("C.ZIP", ZipOf({{"GAME.EXE", Incompressible(3000, 2)}}));
    checked.Upload("D.TXT", "A text, PUBLIC DOMAIN.\r\n");
    checked.Upload("E.ZIP", ZipOf(GoodFiles()));
    checked.host.WriteFile(checked.FilesDir() + "E.ZIP", "an earlier E.ZIP");
    for (const char* list : {"Files.bbs", "Files.cbs"}) {
      Lines lines;
      for (const char* name : {"A.ZIP", "B.ARJ", "C.ZIP", "D.TXT", "E.ZIP"}) {
        lines.push_back(std::string(name) + "  an upload (" + list + ")");
        lines.push_back("  and its second line");
      }
      checked.host.WriteFile(checked.host.UploadFile(list), DosText(lines));
    }
    checked.host.WriteGtUserRec(1);
    const auto bytes = [&](const char* name) { return checked.host.Read(checked.host.UploadFile(name)); };
    before = TakeHostBefore(checked, {{"A.ZIP", bytes("A.ZIP"), {"FILES/"}, ""},
                                      {"B.ARJ", bytes("B.ARJ"), {}, "FILES/B.ZIP"},
                                      {"C.ZIP", bytes("C.ZIP"), {"FILES/NODOC/"}, ""},
                                      {"D.TXT", bytes("D.TXT"), {"FILES/"}, ""},
                                      {"E.ZIP", bytes("E.ZIP"), {}, ""}});
  }
  CheckedHost checked;
  HostBefore before;
};

// A kill right after each rename the run makes (the uploads taken for their check and put
// back, the ledger, the intent record, the lists, the moves), one run for each: the rules
// hold, and a clean run after it leaves every upload in one place, every entry once, and no
// temporary file of the ledger or the intent record in the host directory.
TEST(KillsAtEachRename, LeaveNothingLostAndTheNextRunCleansUp) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const std::string renames = "rename,renameat,renameat2";
  int n = 1;
  for (; n <= 100; ++n) {
    SCOPED_TRACE("killed after rename " + std::to_string(n));
    KilledCall call;
    LaunchOptions launch;
    launch.env["GTPATH"] = call.checked.host.HostDir();
    launch.workingDirectory = call.checked.host.Root();
    const ProgramRun killed = RunProgram({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                                          "inject=" + renames + ":signal=SIGKILL:when=" + std::to_string(n),
                                          call.checked.host.ProgramFile("quarvel")},
                                         launch);
    ExpectRulesKept(call.checked, call.before, false);
    const bool whole = killed.exitCode != 128 + SIGKILL;
    ProgramRun again = call.checked.Check();
    EXPECT_GE(again.exitCode, 0) << again.Both();
    ExpectRulesKept(call.checked, call.before, true);
    EXPECT_EQ(call.checked.host.Read(call.checked.FilesDir() + "E.ZIP"), "an earlier E.ZIP");
    if (HasFailure()) {
      ADD_FAILURE() << killed.Both() << call.checked.Log();
      return;
    }
    if (whole) break;  // the run made fewer renames: it ended by itself
  }
  EXPECT_GT(n, 10) << "a call makes more renames than that";
  EXPECT_LE(n, 100) << "the run was still being killed";
}

// A run killed in its first moments, as it reads the public-domain phrases (before, that
// read, the sweeps of the file area and the finish of a cut-off put-away came before the
// ledger): its call's uploads are in the ledger already, so the next call, by another
// caller, checks them again without billing her.
TEST(KilledEarly, TheNextCallerIsNotBilledForThePreviousCallersUploads) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  CheckedHost checked;
  checked.Upload("NODOCS.ZIP", ZipOf({{"GAME.EXE", Incompressible(3000, 2)}}));
  checked.host.WriteGtUserRec(1);
  LaunchOptions launch;
  launch.env["GTPATH"] = checked.host.HostDir();
  launch.workingDirectory = checked.host.Root();
  const std::string phrases = checked.host.ProgramFile("PD-LIST.zup");
  const ProgramRun killed = RunProgram({"strace", "-qq", "-o", "/dev/null", "-e", "trace=openat", "-e",
                                        "inject=openat:signal=SIGKILL:when=1", "-P", phrases, "-P", "/" + phrases,
                                        checked.host.ProgramFile("quarvel")},
                                       launch);
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.Both() << checked.Log();
  const std::string ledger = checked.host.Read(checked.host.HostFile("HELD-UL.zup"));
  EXPECT_NE(ledger.find("C\t"), std::string::npos) << ledger;
  EXPECT_NE(ledger.find("\tJOHN SMITH\tNODOCS.ZIP\t"), std::string::npos) << ledger;

  checked.host.WriteCaller("MARY JONES");
  checked.host.WriteGtUserRec(2);
  const std::string userCtl = checked.host.Read(checked.host.HostFile("USER.CTL"));
  ProgramRun next = checked.Check();  // (what its exit code and letters say is the outcome's matter)
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "NODOC/NODOCS.ZIP")) << checked.Log();
  EXPECT_EQ(checked.host.Read(checked.host.HostFile("USER.CTL")), userCtl) << "MARY JONES was billed\n" << checked.Log();
  EXPECT_TRUE(checked.Logged("again      NODOCS.ZIP, left on ")) << checked.Log();
}

// ---- names of any length ----

// Names of 241 bytes and more, too long for every hidden name made of them: the uploads are
// taken, checked, moved and repacked all the same; one whose name is taken in the file area
// is held with a log line that keeps its reason whole.
TEST(LongNames, NeverMakeAnUploadUnmovableNorCutALineBeforeItsReason) {
  CheckedHost checked;
  const std::string processed = std::string(247, 'A') + ".ZIP", plain = std::string(250, 'B') + ".TXT",
                    repacked = std::string(251, 'D') + ".ARJ", taken = std::string(247, 'C') + ".ZIP";
  checked.Upload(processed, ZipOf(GoodFiles()));
  checked.Upload(plain, "A text, PUBLIC DOMAIN.\r\n");
  checked.Upload(repacked, ArjOf(GoodFiles()));
  checked.Upload(taken, ZipOf(GoodFiles()));
  checked.host.WriteFile(checked.FilesDir() + taken, "an earlier upload of the name");
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({processed + "  a long name", "  1"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  for (const std::string& name : {processed, plain, std::string(251, 'D') + ".ZIP"}) {
    EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + name)) << name.substr(240) << "\n" << checked.Log();
  }
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{taken, "Files.bbs"}));
  // A list line is cut to 255 characters, as the host's lists have them.
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "Files.bbs"), DosText({(processed + "  a long name").substr(0, 255), "  1"}));
  const Lines held = LinesWith(checked.Log(), "held       ");
  ASSERT_EQ(held.size(), 1u) << checked.Log();
  const std::size_t reason = held[0].find(" (its name is taken in the file area by " + checked.FilesDir() + "CCCC");
  EXPECT_NE(reason, std::string::npos) << held[0];
  EXPECT_TRUE(held[0].ends_with("CCCC.ZIP)")) << held[0];
  EXPECT_NE(held[0].find("..."), std::string::npos) << "the names cut in their middle: " << held[0];
}

}  // namespace
}  // namespace e2e
