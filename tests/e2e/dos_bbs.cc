/*
 * Runs a DOS BBS inside DOSBox for tests and looks after the processes that takes. DosBbs writes
 * the host's files into a temporary folder mounted as drive C:, has quarvel-setup install there,
 * edits the resulting quarvel.CFG, then starts the bridge and the emulator on the same tree.
 * Programs meet only through that tree and one shared environment, so results come back as files
 * and log text. Make comes first, since SetKey, UnpackZipWith and StartBridge work on the
 * installation it leaves. BackgroundProgram owns one child in its own session and reaps it exactly
 * once.
 */
#include "tests/e2e/dos_bbs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/upload_files.h"

extern char** environ;

namespace e2e {

namespace {

namespace fs = std::filesystem;

// Later writes win: the inherited variables, then LC_ALL=C, then `changes`, which may therefore
// override LC_ALL too. A name mapped to nullopt is dropped from the result, which is how a caller
// unsets an inherited variable.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::optional<std::string>> all;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    // Splits at the first "=", so a value that holds "=" itself stays whole.
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  all["LC_ALL"] = "C";
  for (const auto& [name, value] : changes) all[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : all)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

// A file that cannot be opened reads as "", which lets callers poll a log or a list of pids that
// does not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// A status_ of 0 or more means the child was already reaped and its pid may belong to another
// process, so nothing is killed then. The negative pid addresses the whole group, which has the
// child's pid because SETSID made it a leader; waitpid then leaves no zombie.
BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0 && status_ < 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool BackgroundProgram::Start(const std::vector<std::string>& argv,
                              const std::map<std::string, std::optional<std::string>>& env,
                              const std::string& logPath, const std::string& workingDirectory) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added: descriptor 1 must be the log before it is
  // copied to 2. The change of directory comes last, so a relative logPath is resolved from the
  // caller's directory.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals survive an exec; the empty mask and default handlers keep the test
  // runner's settings from making the child deaf to Signal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings = EnvironmentWith(env);
  std::vector<char*> envp;
  // These pointers reach into envStrings, which must neither change nor go away before the spawn.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A bare name such as "dosbox" is looked up in PATH; a name with a slash is taken as a path.
  const int rc = argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp.data())
                     : posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  status_ = -1;
  // After a failed spawn the pid has no defined value; -1 turns Running, Signal, Wait and the
  // destructor into no-ops.
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

// Polls once through Wait, so it also reaps a child that has ended and keeps its status.
bool BackgroundProgram::Running() { return pid_ > 0 && Wait(0) < 0; }

void BackgroundProgram::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

// The status is kept, so later calls return it at once: exit code 3 gives 3, death by SIGKILL (9)
// gives 137. A program that was never started gives -1, like one still running.
int BackgroundProgram::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (status_ < 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Helpers the program left in its group end with it; when none are left the call merely
      // fails.
      kill(-pid_, SIGKILL);
      break;
    }
    // Tested after waitpid, so a wait of 0 seconds still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

DosBbs::DosBbs() = default;

// The body runs before the members are destroyed, so the list of pids still exists; then bridge_
// goes before temp_, so the bridge is dead when its folder is removed.
DosBbs::~DosBbs() { KillStubbornUnpackers(); }

void DosBbs::KillStubbornUnpackers() {
  std::istringstream pids(Read(Root() + "/stubborn.pids"));
  for (std::string line; std::getline(pids, line);) {
    // Only lines made wholly of digits count: others would make stoi throw, or with a minus sign
    // address a process group.
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) kill(std::stoi(line), SIGKILL);
  }
}

std::string DosBbs::Make() {
  for (const std::string& dir : {Host(), Upload(), OnDrive("FILES"), OnDrive("VIRUS")}) fs::create_directories(dir);
  Write(Host() + "/GT.CNF", DosText({"SN=QUARVEL DOS BBS", "SY=Dos Sysop", "TP=C:\\GT\\UPLOAD"}));
  Write(Host() + "/GTUSER.BBS", DosText({"1 JOHN SMITH SPRINGFIELD, IL", "2400,N,8,1"}));
  UserCtlRecord sysop{.name = "DOS SYSOP", .text71 = "THE BBS", .text102 = "555-0000"};
  UserCtlRecord john{.name = "JOHN SMITH", .uploadKb = 100, .uploadCount = 3, .text71 = "M\x9A" "NCHEN",
                     .text102 = "555-0100"};
  Write(Host() + "/USER.CTL", UserCtlBytes(sysop) + UserCtlBytes(john));
  // The keys below are set only after setup succeeded, because SetKey edits lines that are already
  // in quarvel.CFG.
  ProgramRun setup = RunProgram({BinDir() + "/quarvel-setup", "--no-clamd", Install()}, {.env = Environment()});
  if (setup.exitCode != 0) return "quarvel-setup: " + setup.Both();
  SetKey("SysopName", "\"Dos Sysop\"");
  // Escaped twice, for C++ and for TOML: the file gets "C:\\FILES\\", which TOML reads as
  // C:\FILES\.
  SetKey("DestinationDirectory", "\"C:\\\\FILES\\\\\"");
  SetKey("VirusDirectory", "\"C:\\\\VIRUS\\\\\"");
  SetKey("EraseRejected", "false");
  SetKey("VerboseLog", "false");
  return "";
}

void DosBbs::PutDemoUploads() {
  const std::string readme = DosText({"GAME - a small game.", "This program is hereby released to the public domain."});
  const std::string game = "MZ\x90" + std::string(4000, 'g');
  const std::string tool = "MZ\x90" + std::string(3000, 't');
  const std::string whole = ZipArchive({{"README.TXT", readme}, {"GAME.EXE", game}});
  Write(Upload() + "/GAME.ZIP", whole);
  Write(Upload() + "/NODOCS.ZIP", ZipArchive({{"GAME.EXE", game}}));
  Write(Upload() + "/FASTDISK.ZIP",
        ZipArchive({{"FASTDISK.DOC", DosText({"FASTDISK - makes your disk faster.", "Copyright 1991."})},
                    {"FASTDISK.EXE", tool}}));
  Write(Upload() + "/EICAR.ZIP", ZipArchive({{"README.TXT", readme}, {"EICAR.COM", EicarBytes()}}));
  // A ZIP keeps its central directory at the end, so the first half has lost it.
  Write(Upload() + "/BROKEN.ZIP", whole.substr(0, whole.size() / 2));
  Write(Upload() + "/SUNSET.GIF", "GIF89a" + std::string(2000, 's'));
  Write(Upload() + "/NOTES.TXT", DosText({"Notes on the game."}));
  Write(Upload() + "/TOOL.EXE", "MZ\x90" + std::string(2000, 'p'));
  // Each name is padded to 13 characters, the longest DOS name (12) and a space, so the
  // descriptions line up.
  Write(Upload() + "/Files.bbs",
        DosText({"GAME.ZIP     A small public-domain game", "NODOCS.ZIP   A program without documentation",
                 "FASTDISK.ZIP A disk tool", "EICAR.ZIP    A test file", "BROKEN.ZIP   An archive cut off",
                 "SUNSET.GIF   A picture", "NOTES.TXT    Some notes", "TOOL.EXE     A small tool"}));
}

// `tomlValue` goes in as it stands, so strings must bring their own quotes. A key that has no line
// is not added, and the caller is not told.
void DosBbs::SetKey(std::string_view key, std::string_view tomlValue) {
  const std::string path = Install() + "/quarvel.CFG";
  std::istringstream in(Read(path));
  std::string out, line;
  while (std::getline(in, line)) {
    // The match includes " = " and starts at the line's beginning, so a longer key with the same
    // start is left alone.
    if (line.rfind(std::string(key) + " = ", 0) == 0) line = std::string(key) + " = " + std::string(tomlValue);
    out += line + "\n";
  }
  Write(path, out);
}

// Looks for the exact quoted preset command; without it the configuration stays as it was. A
// second call no longer finds the text it replaced, so the first mode stays.
void DosBbs::UnpackZipWith(std::string_view mode) {
  const std::string path = Install() + "/quarvel.CFG";
  std::string text = Read(path);
  const std::string preset = "\"unzip -j -B -qq\"";
  const std::size_t at = text.find(preset);
  if (at == std::string::npos) return;
  text.replace(at, preset.size(), "\"" + std::string(QUARVEL_STUBBORN_UNPACKER) + " " + std::string(mode) + "\"");
  Write(path, text);
}

// DOSDRIVE_C is a Linux folder while GTPATH is a DOS path on that drive. The dummy SDL drivers let
// DOSBox run without a screen or sound device, and STUBBORN_PID_FILE must name the file
// KillStubbornUnpackers reads.
std::map<std::string, std::optional<std::string>> DosBbs::Environment() const {
  return {{"DOSDRIVE_C", Drive()}, {"GTPATH", "C:\\GT"}, {"HOME", Root()}, {"SDL_VIDEODRIVER", "dummy"},
          {"SDL_AUDIODRIVER", "dummy"}, {"STUBBORN_PID_FILE", Root() + "/stubborn.pids"}};
}

bool DosBbs::StartBridge(const std::vector<std::string>& options) {
  std::vector<std::string> argv{BinDir() + "/quarvel-bridge"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(Install());
  if (!bridge_.Start(argv, Environment(), Root() + "/bridge.log", Root())) return false;
  // A started process is not yet a ready one: success means the log names the installation within
  // 10 seconds. On false the bridge may still run, and Bridge() still controls it.
  return WaitForLog("serving " + Install(), 10);
}

std::string DosBbs::BridgeLog() const { return Read(Root() + "/bridge.log"); }

// Reads the whole log anew every 20 ms, so text logged before the call matches at once.
bool DosBbs::WaitForLog(std::string_view part, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (BridgeLog().find(part) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Each call gets its own configuration (dosbox-1.conf, dosbox-2.conf), but the batch file is
// overwritten: emulators running side by side need different batch names.
std::string DosBbs::WriteEmulatorFiles(const std::vector<std::string>& batch,
                                       const std::vector<std::string>& dosEnvironment, std::string_view batchName) {
  Write(OnDrive(batchName), DosText(batch));
  std::string config =
      "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[cpu]\ncycles=max\n"
      "[autoexec]\nmount c \"" + Drive() + "\"\nc:\nSET PATH=C:\\QUARVEL\n";
  // Set after PATH, so a test may replace PATH as well.
  for (const std::string& line : dosEnvironment) config += "SET " + line + "\n";
  // DOS does not come back from a batch file started without "call", so "exit" would not be
  // reached and the emulator would stay open.
  config += "cd \\GT\ncall C:\\" + std::string(batchName) + "\nexit\n";
  const std::string path = Root() + "/dosbox-" + std::to_string(++configs_) + ".conf";
  Write(path, config);
  return path;
}

ProgramRun DosBbs::RunEmulator(const std::vector<std::string>& batch, const std::vector<std::string>& dosEnvironment,
                               std::string_view batchName) {
  const std::string config = WriteEmulatorFiles(batch, dosEnvironment, batchName);
  return RunProgram({"dosbox", "-conf", config, "-noconsole"},
                    {.workingDirectory = Root(), .env = Environment(), .timeLimitSeconds = 120});
}

// Returns once the process is spawned, not when the batch has run, and sets no time limit; the
// caller waits on `program`, which must outlive the run.
bool DosBbs::StartEmulator(BackgroundProgram& program, const std::vector<std::string>& batch,
                           const std::vector<std::string>& dosEnvironment, std::string_view batchName,
                           const std::string& logPath) {
  const std::string config = WriteEmulatorFiles(batch, dosEnvironment, batchName);
  return program.Start({"dosbox", "-conf", config, "-noconsole"}, Environment(), logPath, Root());
}

// The "bin" format writes bare bytes with no header, as a .COM file needs; the source sets its own
// origin. The .asm file stays outside the drive.
std::string DosBbs::Assemble(std::string_view name, std::string_view source) {
  const std::string asmPath = Root() + "/" + std::string(name) + ".asm";
  Write(asmPath, source);
  ProgramRun run = RunProgram({"nasm", "-f", "bin", "-o", OnDrive(name), asmPath});
  return run.exitCode == 0 ? "" : run.Both();
}

std::vector<std::string> DosBbs::Names(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code makes a missing folder an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string DosBbs::Read(const std::string& path) const { return ReadFile(path); }

void DosBbs::Write(const std::string& path, std::string_view bytes) const {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// For code 4 only "IF ERRORLEVEL 4 IF NOT ERRORLEVEL 5" holds, so one line is written. It is
// appended, so several labels can share a file.
std::vector<std::string> SaveErrorlevel(std::string_view label, std::string_view dosFile) {
  // ERRORLEVEL n holds for every code from n up: the code is the one n that holds while
  // n + 1 does not.
  std::vector<std::string> lines;
  for (int n = 255; n >= 0; --n) {
    const std::string echo = "ECHO " + std::string(label) + "=" + std::to_string(n) + " >> " + std::string(dosFile);
    // 255 is the highest code, so it needs no upper test.
    lines.push_back(n == 255 ? "IF ERRORLEVEL 255 " + echo
                             : "IF ERRORLEVEL " + std::to_string(n) + " IF NOT ERRORLEVEL " + std::to_string(n + 1) +
                                   " " + echo);
  }
  return lines;
}

// The first line starting with the label decides.
int SavedErrorlevel(std::string_view bytes, std::string_view label) {
  const std::string key = std::string(label) + "=";
  for (const std::string& line : DosLines(bytes)) {
    if (line.rfind(key, 0) != 0) continue;
    const std::string value = line.substr(key.size());
    // Without a leading digit stoi could throw; with one it stops at the first other character,
    // such as a space ECHO put before ">>".
    if (value.empty() || value[0] < '0' || value[0] > '9') return -1;
    return std::stoi(value);
  }
  return -1;
}

}  // namespace e2e
