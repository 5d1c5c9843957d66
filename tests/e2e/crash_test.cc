// Interrupted runs. A long scripted call (uploads of every branch: processed, repacked,
// every problem folder, the virus folder or erased, failed to unpack, plain files, one held
// because its folder cannot be made; both description lists; the caller's USER.CTL record)
// is checked again and again, and each time the run is killed at another moment: by SIGKILL
// as a power cut would, or by SIGINT or SIGTERM as a sysop or the system would. After every
// kill the rules of checked_host.h must hold (no upload and no entry lost), and a clean run
// afterwards must leave what a run that was never interrupted leaves: every upload in one
// place, every entry exactly once, in the list beside its file. The file area lies beside
// the host, or on a tmpfs of its own where every move copies. Ctrl-C at a terminal and SIGTERM end a run the same way: the terminal gets its
// cursor back and no unpacker is left running.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// ---- the scripted call ----

struct ScriptUpload {
  std::string name;
  std::string bytes;
  std::string place;     // where a finished run puts it (folder, from the file area or the root); "" stays
  bool repacked = false;  // replaced by a ZIP of its base name in the file area
  bool infected = false;  // erased when rejects are erased
};

// Built once: the archives come from the real packers.
const std::vector<ScriptUpload>& Script() {
  static const std::vector<ScriptUpload> uploads = [] {
    const FileList good = GoodFiles();
    const std::string readme = good[0].second;
    const std::string eicar = EicarBytes();
    return std::vector<ScriptUpload>{
        {"A1GOOD.ZIP", ZipOf(good), "FILES/"},
        {"A2GOOD.ARJ", ArjOf(good), "FILES/", true},
        {"A3GOOD.7Z", SevenZipOf(good), "FILES/", true},
        {"A4BIG.ZIP", ZipOf({{"README.TXT", readme}, {"BIG.DAT", Incompressible(600000, 9)}}), "FILES/"},
        {"A5GOOD.ARC", ArcOf(good), "FILES/", true},
        {"B1NODOC.ZIP", ZipOf({{"GAME.EXE", Incompressible(4000, 2)}}), "FILES/NODOC/"},
        // Its problem folder cannot be made (a file has the name): held, every run.
        {"B2NOTPD.ARJ", ArjOf({{"README.TXT", "Shareware, send money.\r\n"}, {"GAME.EXE", Incompressible(4000, 3)}}),
         ""},
        {"B3PICTURE.ZIP", ZipOf({{"README.TXT", readme}, {"BABE.GIF", Incompressible(3000, 4)}}), "FILES/IDIOT/"},
        {"B4VIRUS.ZIP", ZipOf({{"README.TXT", readme}, {"EICAR.COM", eicar}}), "VIRUS/", false, true},
        {"B5DAMAGED.ARJ", Incompressible(5000, 5), "FILES/BADFI/"},
        {"B6BIGNODOC.7Z", SevenZipOf({{"DATA.BIN", Incompressible(300000, 6)}}), "FILES/NODOC/"},
        {"C1PLAIN.TXT", "A plain text upload, PUBLIC DOMAIN.\r\n", "FILES/"},
        {"C2PLAIN.GIF", Incompressible(2000, 7), "FILES/IDIOT/"},
    };
  }();
  return uploads;
}

std::string Base(const std::string& name) { return name.substr(0, name.find('.')); }

// The description lists of the call: an entry for every upload and one for a file that is
// not uploaded now, each with a continuation line of its own.
void WriteLists(CheckedHost& checked) {
  for (const char* list : {"Files.bbs", "Files.cbs"}) {
    Lines lines;
    int n = 0;
    for (const ScriptUpload& upload : Script()) {
      lines.push_back(upload.name + "  uploaded today (" + list + ")");
      lines.push_back("  more words, part " + std::to_string(++n) + " of " + list);
    }
    lines.push_back("KEPT.ZIP  an older upload that stays (" + std::string(list) + ")");
    lines.push_back("  it is not part of this call");
    checked.host.WriteFile(checked.host.UploadFile(list), DosText(lines));
  }
}


// One host with the scripted call, its file area at `fileArea` ("" for the root's FILES),
// rejects erased or not.
struct ScriptedHost {
  ScriptedHost(const std::string& fileArea, bool eraseRejected) {
    const std::string files = fileArea.empty() ? checked.FilesDir() : fileArea + "/FILES/";
    const std::string virus = fileArea.empty() ? checked.VirusDir() : fileArea + "/VIRUS/";
    fs::create_directories(files);
    fs::create_directories(virus);
    checked.host.WriteFile(files + "NOTPD", "a file where B2NOTPD.ARJ's problem folder would be");
    checked.Configure("VirusDirectory = \"" + virus + "\"\n" + (eraseRejected ? "EraseRejected = true\n" : ""), files);
    for (const ScriptUpload& upload : Script()) checked.Upload(upload.name, upload.bytes);
    WriteLists(checked);
    checked.host.WriteGtUserRec(1);
    auto at = [&](const std::string& place) {
      if (fileArea.empty()) return place;
      return fileArea + "/" + place;  // absolute
    };
    std::vector<UploadFate> fates;
    for (const ScriptUpload& upload : Script()) {
      UploadFate fate{upload.name, upload.bytes, {}, ""};
      if (upload.repacked) fate.repackedAs = at("FILES/" + Base(upload.name) + ".ZIP");
      else if (!upload.place.empty()) fate.destinations.push_back(at(upload.place));
      fate.erased = upload.infected && eraseRejected;
      if (fate.erased) fate.destinations.clear();
      fates.push_back(fate);
    }
    before = TakeHostBefore(checked, fates);
    if (!fileArea.empty()) before.otherFolders.push_back(fileArea);
  }
  // The launch of a run of the host's program, as BbsHost::Run makes it.
  LaunchOptions Launch() const {
    LaunchOptions launch;
    launch.env["GTPATH"] = checked.host.HostDir();
    launch.workingDirectory = checked.host.Root();
    return launch;
  }
  CheckedHost checked;
  HostBefore before;
};

// The processes whose current directory lies under `root`: an unpacker or packer that a
// killed run left behind would be one (a run's children work in its work directory).
std::vector<std::string> ProcessesWorkingUnder(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
    if (!unreadable && cwd.string().rfind(root, 0) == 0) found.push_back(pid + " in " + cwd.string());
  }
  return found;
}

// Waits a little for the processes under `root` to go (a killed child needs a moment).
std::vector<std::string> LeftRunning(const std::string& root) {
  std::vector<std::string> left = ProcessesWorkingUnder(root);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    usleep(20000);
    left = ProcessesWorkingUnder(root);
  }
  return left;
}

// The kill moments of a shard: spread over the whole run, a different mix in every shard.
double KillFraction(int shard, int kill, int kills) {
  uint32_t x = static_cast<uint32_t>(shard * 7919 + kill * 104729 + 12345);
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  const double jitter = static_cast<double>(x % 1000) / 1000.0;
  return (static_cast<double>(kill) + jitter) / static_cast<double>(kills);
}

const char* SignalName(int signal) { return signal == SIGKILL ? "KILL" : signal == SIGTERM ? "TERM" : "INT"; }

// Each shard kills until kKillsPerShard kills have come while the run worked (a kill that
// comes after the run's end still checks a whole run and its rerun), at most kMaxAttempts.
// Runs get faster once caches are warm or the machine is less busy, so every kill that
// comes too late shortens the delays of the following ones. Shard n: the file area on a
// tmpfs of its own when n is odd, rejects erased when n / 2 is odd.
constexpr int kShards = 8;
constexpr int kKillsPerShard = 40;
constexpr int kMaxAttempts = 120;

class KilledRuns : public ::testing::TestWithParam<int> {};

TEST_P(KilledRuns, KeepEveryUploadAndEntryAndTheNextRunWorks) {
  const int shard = GetParam();
  const bool erase = (shard / 2) % 2 == 1;
  ScopedFolder areas(fs::temp_directory_path().string(), "crash");
  std::optional<ScopedTmpfs> tmpfs;
  if (shard % 2 == 1) {
    tmpfs.emplace(areas.path(), "64m");
    if (!tmpfs->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs->why() << ")";
  }
  auto areaOf = [&](int n) { return tmpfs ? areas.path() + "/area" + std::to_string(n) : std::string(); };

  // A run that nobody interrupts: what every clean run must leave, and how long it takes.
  double fullSeconds = 0;
  int exitCode = 0;
  {
    ScriptedHost scripted(areaOf(0), erase);
    const Clock::time_point start = Clock::now();
    ProgramRun run = scripted.checked.Check();
    fullSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    exitCode = run.exitCode;
    ASSERT_EQ(run.exitCode, 31) << run.Both() << scripted.checked.Log();  // every problem bit
    ExpectRulesKept(scripted.checked, scripted.before, true);
    ASSERT_FALSE(HasFailure());
  }

  int landed = 0, kill = 0;
  double scale = 0.95;
  for (; kill < kMaxAttempts && landed < kKillsPerShard; ++kill) {
    const int signal = kill % 5 == 3 ? SIGINT : kill % 5 == 4 ? SIGTERM : SIGKILL;
    const double seconds = std::max(0.001, scale * fullSeconds * KillFraction(shard, landed, kKillsPerShard));
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.4f", seconds);
    SCOPED_TRACE(std::string("kill ") + std::to_string(kill) + ": SIG" + SignalName(signal) + " after " + delay + " s");
    ScriptedHost scripted(areaOf(kill + 1), erase);

    ProgramRun killed = RunProgram({"timeout", std::string("--signal=") + SignalName(signal), delay,
                                    scripted.checked.host.ProgramFile("quarvel")},
                                   scripted.Launch());
    // timeout's 124 or 128 + 9: the signal came before the run's end.
    const bool interrupted = killed.exitCode == 124 || killed.exitCode == 137;
    if (interrupted) {
      ++landed;
    } else {
      EXPECT_EQ(killed.exitCode, exitCode) << killed.Both();
      scale *= 0.6;
    }
    const std::vector<std::string> left = LeftRunning(scripted.checked.host.Root());
    EXPECT_TRUE(left.empty()) << "an archiver outlived the killed run: " << left.front();
    ExpectRulesKept(scripted.checked, scripted.before, false);

    ProgramRun again = scripted.checked.Check();
    EXPECT_GE(again.exitCode, 0) << again.Both();
    EXPECT_LE(again.exitCode, 32) << again.Both() << scripted.checked.Log();
    EXPECT_TRUE(scripted.checked.Logged("end of run Ver. ")) << scripted.checked.Log();
    ExpectRulesKept(scripted.checked, scripted.before, true);
    if (HasFailure()) {
      ADD_FAILURE() << scripted.checked.Log();
      return;  // one broken moment is enough to read
    }
    std::error_code ignored;
    if (tmpfs) fs::remove_all(areaOf(kill + 1), ignored);  // room on the tmpfs for the next one
  }
  std::printf("[ crash    ] shard %d: %d kills, %d of them while the run worked, each followed by a clean run "
              "(a whole run takes %.3f s; file area %s; rejects %s)\n",
              shard, kill, landed, fullSeconds, tmpfs ? "on a tmpfs of its own" : "beside the host",
              erase ? "erased" : "moved");
  EXPECT_EQ(landed, kKillsPerShard) << "too few kills came while the run worked";
}

INSTANTIATE_TEST_SUITE_P(Shards, KilledRuns, ::testing::Range(0, kShards));

// A run killed while zip gave a processed upload its comment, just after zip deleted the
// upload to put its new archive in its place: the upload lives on in its hidden copy, and
// the next run puts it back. A run cut off after the command but before it flushed the
// file area leaves the copy beside a new archive that may not be on the disk: the copy wins.
TEST(InterruptedRepackCommand, TheNextRunPutsTheUploadBackUnderItsName) {
  CheckedHost checked;
  const std::string bytes = ZipOf(GoodFiles());
  checked.host.WriteFile(checked.FilesDir() + ".LOST.ZIP.quarvel-keep", bytes);
  checked.host.WriteFile(checked.FilesDir() + "ziAbCdEf", bytes);  // zip's new archive, never renamed
  checked.host.WriteFile(checked.FilesDir() + "DONE.ZIP", "the new archive");
  checked.host.WriteFile(checked.FilesDir() + ".DONE.ZIP.quarvel-keep", "the old one");
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "LOST.ZIP"), bytes);
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "DONE.ZIP"), "the old one");
  EXPECT_EQ(checked.Names(checked.FilesDir()), (Lines{"DONE.ZIP", "LOST.ZIP", "ziAbCdEf"}));
  EXPECT_TRUE(checked.Logged("restored   " + checked.FilesDir() + "LOST.ZIP")) << checked.Log();
  EXPECT_TRUE(checked.Logged("restored   " + checked.FilesDir() + "DONE.ZIP")) << checked.Log();
}

// ---- signals at a terminal ----


int CountLines(const std::string& path) {
  const std::string text = common::test_support::ReadFileBytes(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Reads what the terminal shows for up to `ms` milliseconds, or until `done` says so.
template <typename Done>
void ReadTerminal(int master, std::string& screen, int ms, Done&& done) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until && !done()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return;  // the terminal's other side is closed: the program ended
    screen.append(buffer, static_cast<std::size_t>(got));
  }
}

class TerminalSignals : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignals, EndTheRunWithTheCursorBackAndNoUnpackerLeft) {
  const int signal = GetParam();
  CheckedHost checked;
  checked.ConfigureUnpacker("ARJ", std::string(QUARVEL_STUBBORN_UNPACKER) + " hang", "ProgramTimeLimit = 600\n");
  checked.Upload("A1GOOD.ZIP", ZipOf(GoodFiles()));  // scanned first: the signatures load, the cursor hides
  checked.Upload("B2STUCK.ARJ", ArjOf(GoodFiles()));
  const HostBefore before = TakeHostBefore(
      checked, {{"A1GOOD.ZIP", checked.host.Read(checked.host.UploadFile("A1GOOD.ZIP")), {"FILES/"}, ""},
                {"B2STUCK.ARJ", checked.host.Read(checked.host.UploadFile("B2STUCK.ARJ")), {}, "FILES/B2STUCK.ZIP"}});
  const std::string pids = checked.host.Root() + "/pids";
  const std::string program = checked.host.ProgramFile("quarvel");

  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(checked.host.Root().c_str()) != 0) _exit(126);
    setenv("GTPATH", checked.host.HostDir().c_str(), 1);
    setenv("STUBBORN_PID_FILE", pids.c_str(), 1);
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  // The unpacker and its helper are up: the run hangs in the unpack.
  ReadTerminal(master, screen, 20000, [&] { return CountLines(pids) >= 2; });
  ASSERT_GE(CountLines(pids), 2) << "the stubborn unpacker never started\n" << screen;
  if (signal == SIGINT) {
    ASSERT_EQ(write(master, "\x03", 1), 1);  // Ctrl-C at the terminal
  } else {
    kill(pid, signal);
  }
  int status = 0;
  bool ended = false;
  ReadTerminal(master, screen, 10000, [&] { return ended = waitpid(pid, &status, WNOHANG) == pid; });
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(20000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the run did not end on the signal";
  }
  ReadTerminal(master, screen, 1000, [] { return false; });  // what it wrote last, until the terminal closes
  close(master);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
  const std::size_t hidden = screen.rfind("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos) << "the cursor was never hidden";
  EXPECT_NE(screen.find("\x1b[?25h", hidden), std::string::npos) << "the cursor stays hidden";
  EXPECT_TRUE(AllEnd(pids)) << "the unpacker or its helper outlived the run";
  ExpectRulesKept(checked, before, false);

  // The next run, with a working unpacker, finishes the call.
  checked.UsePresetUnpackers();
  ProgramRun again = checked.Check();
  EXPECT_EQ(again.exitCode, 32) << again.Both() << checked.Log();
  ExpectRulesKept(checked, before, true);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "CtrlC" : "SIGTERM");
                         });

}  // namespace
}  // namespace e2e
