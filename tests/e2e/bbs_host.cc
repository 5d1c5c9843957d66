/*
 * Builds a throwaway BBS host on disk and runs programs against it, capturing what they print and
 * how they end. The constructor makes the host, upload and program folders, the Write... methods
 * fill in single files and return the object for chaining, and Run starts a link in the program
 * folder through RunProgram. That runner puts together the child's environment, sends its output
 * to files in a temporary folder, polls until it ends or its time is up, and then reads the files
 * back. USER.CTL records are packed and unpacked by two mirrored functions that must agree on the
 * byte offsets.
 */
#include "tests/e2e/bbs_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/text/dos_lines.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using common::test_support::ReadFileBytes;
using common::test_support::WriteFileBytes;

namespace {

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Going through uint16_t keeps the bit pattern of a negative value: 250 is stored as FA 00, and -2
// as FE FF.
void PutLE16(std::string& bytes, std::size_t offset, int16_t value) {
  auto u = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(u & 0xFF);
  bytes[offset + 1] = static_cast<char>(u >> 8);
}

int16_t GetLE16(std::string_view bytes, std::size_t offset) {
  // Without the cast to uint8_t a byte of 0x80 or more could be sign-extended and spoil the high
  // half of the result.
  auto lo = static_cast<uint8_t>(bytes[offset]);
  auto hi = static_cast<uint8_t>(bytes[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

// Writes exactly `width` bytes, cutting longer text and padding shorter; `bytes` must already
// reach to offset + width.
void PutText(std::string& bytes, std::size_t offset, std::size_t width, std::string_view text, char pad) {
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = i < text.size() ? text[i] : pad;
}

// The environment of the child: the test's own, with `changes` applied.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  // Keyed by name, so a later assignment replaces an earlier one and each variable is passed once.
  // A nullopt stays in the map until the end, where it drops the variable.
  std::map<std::string, std::optional<std::string>> all;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Set before the changes, so that a caller can still choose another locale or unset it.
  all["LC_ALL"] = "C";
  for (const auto& [name, value] : changes) all[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : all)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

}  // namespace

std::string BinDir() { return EnvOr("QUARVEL_BIN_DIR"); }
std::string SourceDir() { return EnvOr("QUARVEL_SOURCE_DIR"); }

std::string UserCtlBytes(const UserCtlRecord& record) {
  std::string bytes(176, static_cast<char>(record.fill));
  // 30 characters in a field of 31 bytes leave room for at least one closing 0 byte.
  std::string name = record.name.substr(0, 30);
  PutText(bytes, 1, 31, name, '\0');
  PutText(bytes, 71, 31, record.text71, ' ');
  PutText(bytes, 102, 11, record.text102, ' ');
  PutLE16(bytes, 142, record.uploadKb);
  PutLE16(bytes, 144, record.uploadCount);
  PutLE16(bytes, 146, record.downloadKb);
  PutLE16(bytes, 148, record.downloadCount);
  return bytes;
}

UserCtlRecord ParseUserCtl(std::string_view bytes, std::size_t offset) {
  UserCtlRecord r;
  // Input too short for a whole record at `offset` gives a record of default values.
  if (bytes.size() < offset + 176) return r;
  std::string_view rec = bytes.substr(offset, 176);
  std::string_view nameField = rec.substr(1, 31);
  auto zero = nameField.find('\0');
  // A name field without a 0 byte is read as an empty name.
  r.name = zero == std::string_view::npos ? std::string() : std::string(nameField.substr(0, zero));
  r.text71 = std::string(rec.substr(71, 31));
  r.text102 = std::string(rec.substr(102, 11));
  r.uploadKb = GetLE16(rec, 142);
  r.uploadCount = GetLE16(rec, 144);
  r.downloadKb = GetLE16(rec, 146);
  r.downloadCount = GetLE16(rec, 148);
  // Byte 0 belongs to no field, so it still holds the filler that UserCtlBytes put there.
  r.fill = static_cast<uint8_t>(rec[0]);
  return r;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const LaunchOptions& launch) {
  ProgramRun result;
  if (argv.empty()) return result;

  // Output and error go to files beside each other in a folder of this run.
  common::test_support::ScopedTempDir capture;
  std::string outPath = capture / "stdout";
  std::string errPath = capture / "stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!launch.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The new session makes the child a group leader, which the kill at the time limit relies on.
  // The empty mask and default handlers keep signals blocked or ignored in the test process from
  // being so in the child.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<std::string> words = argv;
  // setpriv replaces itself with the program, so the pid stays that of the program. As words[0] is
  // now setpriv, a program that cannot be started shows as setpriv's exit code and message, not as
  // a spawn error.
  if (launch.withoutOverride && geteuid() == 0) {
    const std::string caps = "-dac_override,-dac_read_search";
    words.insert(words.begin(), {"/usr/bin/setpriv", "--bounding-set", caps, "--inh-caps", caps, "--"});
  }
  std::vector<char*> args;
  // These pointers refer into `words`, which must not change until the spawn is done.
  for (const auto& a : words) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings = ChildEnvironment(launch.env);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  bool lookUp = words[0].find('/') == std::string::npos;
  int rc = lookUp ? posix_spawnp(&pid, words[0].c_str(), &actions, &attr, args.data(), envp.data())
                  : posix_spawn(&pid, words[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number rather than setting errno; exitCode keeps its -1.
  if (rc != 0) {
    result.err = "cannot start " + words[0] + ": " + std::strerror(rc);
    return result;
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeLimitSeconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);  // the child leads its own session and process group
      // Reaps the killed child and fetches its status, so that a timed-out run normally reports
      // 128 + 9 = 137.
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  // Read before `capture` goes out of scope, as its folder is temporary.
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

std::string DosText(const std::vector<std::string>& lines) { return common::JoinDosLines(lines); }

// "a\r\nb" and "a\r\nb\r\n" both give "a" and "b", since a closing CR LF starts no further line.
// Empty lines in between are kept, and a lone CR or LF stays part of its line.
std::vector<std::string> DosLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

BbsHost::BbsHost() {
  fs::create_directories(HostDir());
  fs::create_directories(UploadDir());
  fs::create_directories(ProgramDir());
}

BbsHost& BbsHost::Make() {
  WriteGtCnfFor();
  WriteCaller("JOHN SMITH");
  // The order gives the record numbers, counted from 0: SYSOP starts at byte 0, JOHN SMITH at 176
  // and MARY JONES at 352.
  WriteUserCtl({{.name = "SYSOP", .uploadKb = 10, .uploadCount = 1},
                {.name = "JOHN SMITH", .uploadKb = 100, .uploadCount = 3, .downloadKb = 250, .downloadCount = 7,
                 .text71 = "SPRINGFIELD, IL", .text102 = "555-0100"},
                {.name = "MARY JONES", .uploadKb = 5, .uploadCount = 2}});
  LinkProgram();
  WriteConfig();
  WritePdList({"PUBLIC DOMAIN", "FREEWARE"});
  return *this;
}

BbsHost& BbsHost::WriteGtCnf(const std::vector<std::string>& lines) {
  return WriteFile(HostFile("GT.CNF"), DosText(lines));
}

BbsHost& BbsHost::WriteGtCnfFor(std::optional<std::string> uploadDir) {
  return WriteGtCnf({"SN=QUARVEL TEST BBS", "SY=SYSOP", "TP=" + uploadDir.value_or(UploadDir()), "DL=" + HostDir()});
}

BbsHost& BbsHost::WriteGtUser(std::string_view firstLine) {
  return WriteFile(HostFile("GTUSER.BBS"), std::string(firstLine) + "\r\n2400,N,8,1\r\n");
}

BbsHost& BbsHost::WriteCaller(std::string_view name) { return WriteGtUser("1 " + std::string(name) + " CITY, ST"); }

BbsHost& BbsHost::WriteUserCtl(const std::vector<UserCtlRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += UserCtlBytes(r);
  return WriteFile(HostFile("USER.CTL"), bytes);
}

BbsHost& BbsHost::WriteGtUserRec(uint16_t recordNumber) {
  // Braces make a string of these two characters; parentheses would select the constructor taking
  // a count and a character. Record 258 gives the bytes 02 01.
  std::string bytes{static_cast<char>(recordNumber & 0xFF), static_cast<char>(recordNumber >> 8)};
  return WriteFile(HostFile("GT_USER.REC"), bytes);
}

BbsHost& BbsHost::AddUpload(std::string_view name, std::string_view bytes, std::optional<int64_t> modified) {
  std::string path = UploadFile(name);
  WriteFile(path, bytes);
  // The time is set after the bytes are written, because writing would change it again.
  if (modified) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(*modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  return *this;
}

BbsHost& BbsHost::LinkProgram(std::string_view program, std::string_view linkName) {
  std::string link = ProgramFile(linkName);
  std::error_code ec;
  // A symbolic link cannot be made over an existing name. The removal takes away the link itself,
  // not the program it points to.
  fs::remove(link, ec);
  fs::create_symlink(BinDir() + "/" + std::string(program), link, ec);
  return *this;
}

BbsHost& BbsHost::WritePdList(const std::vector<std::string>& entries) {
  return WriteFile(ProgramFile("PD-LIST.zup"), DosText(entries));
}

BbsHost& BbsHost::WriteConfig(std::string_view extraToml) {
  // FirstRun comes first because in TOML a key after a table header in `extraToml` would belong to
  // that table.
  std::string bytes = "FirstRun = false\n";
  bytes += extraToml;
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  return WriteConfigBytes(bytes);
}

BbsHost& BbsHost::WriteConfigBytes(std::string_view bytes) { return WriteFile(ProgramFile("quarvel.CFG"), bytes); }

BbsHost& BbsHost::WriteFile(const std::string& path, std::string_view bytes) {
  WriteFileBytes(path, bytes);
  return *this;
}

std::string BbsHost::Read(const std::string& path) const { return ReadFileBytes(path); }

bool BbsHost::Exists(const std::string& path) const {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still exists here. A path
  // that cannot be examined counts as missing.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

ProgramRun BbsHost::Run(const std::vector<std::string>& args, LaunchOptions launch, std::string_view linkName) const {
  // An entry of nullopt counts as present, so a test can run the program with GTPATH unset.
  if (!launch.env.count("GTPATH")) launch.env["GTPATH"] = HostDir();
  if (launch.workingDirectory.empty()) launch.workingDirectory = Root();
  std::vector<std::string> argv{ProgramFile(linkName)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, launch);
}

}  // namespace e2e
