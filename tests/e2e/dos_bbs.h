// A BBS that runs in a DOS emulator, for the scenarios of quarvel-bridge: a folder shown as
// drive C: of Debian's DOSBox (headless), holding the host and an installation made by the
// built quarvel-setup; the bridge started in the background; the emulator run with a batch
// file of the test's and a configuration the test writes.
//
//   <root>/C/GT/        the host directory (GTPATH = C:\GT): GT.CNF (TP=C:\GT\UPLOAD),
//                       GTUSER.BBS, USER.CTL; GT/UPLOAD/ the upload directory
//   <root>/C/QUARVEL/   the installation (quarvel-setup with DOSDRIVE_C set), with
//                       QUARVEL.COM and GTUSERNU.COM; the file area C:\FILES\, the virus
//                       folder C:\VIRUS\, rejects kept, the short log
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {

/// A program started in the background in a session of its own, its standard error (and
/// output) into a file; killed with its group at the end of the scope.
class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  /// Starts argv with the test's environment and `env` over it; output to `logPath`.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
             const std::string& logPath, const std::string& workingDirectory = "");
  pid_t Pid() const { return pid_; }
  bool Running();
  /// Sends `signal` to the program itself.
  void Signal(int signal);
  /// Waits up to `seconds` for the end: the exit code, 128 + signal, or -1 when it still runs.
  int Wait(double seconds);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

class DosBbs {
 public:
  DosBbs();
  /// Kills what the stubborn unpacker left (KillStubbornUnpackers).
  ~DosBbs();
  DosBbs(const DosBbs&) = delete;
  DosBbs& operator=(const DosBbs&) = delete;

  /// The drive folder (C:) and folders in it, without a trailing "/".
  const std::string& Root() const { return temp_.path(); }
  std::string Drive() const { return Root() + "/C"; }
  std::string Host() const { return Drive() + "/GT"; }
  std::string Upload() const { return Drive() + "/GT/UPLOAD"; }
  std::string Install() const { return Drive() + "/QUARVEL"; }
  std::string OnDrive(std::string_view relative) const { return Drive() + "/" + std::string(relative); }

  /// Writes the host (caller JOHN SMITH, the last of two records: gtusernum ends with 1;
  /// his record's town holds the code page 437 letter 0x9A) and the installation. Empty on
  /// success, else what failed.
  std::string Make();
  /// The uploads of the demo: a good game, one without documentation, one not public
  /// domain, one holding the EICAR test file, a cut-off archive, a picture, two plain files,
  /// with Files.bbs.
  void PutDemoUploads();
  /// Replaces the line of `key` in quarvel.CFG by `key = tomlValue`.
  void SetKey(std::string_view key, std::string_view tomlValue);
  /// Makes ZIP uploads be unpacked by the stubborn unpacker in `mode` ("hang", "slow").
  void UnpackZipWith(std::string_view mode);

  /// Kills every stubborn unpacker (and helper of one) that was started under this host.
  void KillStubbornUnpackers();

  /// The environment of the bridge and of a Linux call: DOSDRIVE_C, GTPATH, HOME, and the
  /// stubborn unpacker's file of pids.
  std::map<std::string, std::optional<std::string>> Environment() const;
  /// Starts quarvel-bridge on the installation folder; its log in BridgeLog().
  bool StartBridge(const std::vector<std::string>& options = {});
  BackgroundProgram& Bridge() { return bridge_; }
  std::string BridgeLog() const;
  /// Waits up to `seconds` until the bridge's log holds `part`.
  bool WaitForLog(std::string_view part, double seconds) const;

  /// Runs the emulator once: [autoexec] mounts Drive() as C:, sets PATH=C:\QUARVEL and
  /// `dosEnvironment` (NAME=VALUE), goes to C:\GT and calls C:\TEST.BAT made of `batch`.
  ProgramRun RunEmulator(const std::vector<std::string>& batch, const std::vector<std::string>& dosEnvironment = {},
                         std::string_view batchName = "TEST.BAT");
  /// Starts the emulator as RunEmulator does, in the background (the log in `logPath`).
  bool StartEmulator(BackgroundProgram& program, const std::vector<std::string>& batch,
                     const std::vector<std::string>& dosEnvironment, std::string_view batchName,
                     const std::string& logPath);

  /// Assembles `source` (nasm) into the .COM file `name` on the drive; empty or the error.
  std::string Assemble(std::string_view name, std::string_view source);

  /// The names in a folder of the drive (sorted; "" for a missing folder).
  std::vector<std::string> Names(const std::string& folder) const;
  std::string Read(const std::string& path) const;
  void Write(const std::string& path, std::string_view bytes) const;

 private:
  std::string WriteEmulatorFiles(const std::vector<std::string>& batch, const std::vector<std::string>& dosEnvironment,
                                 std::string_view batchName);
  common::test_support::ScopedTempDir temp_;
  BackgroundProgram bridge_;
  int configs_ = 0;
};

/// Batch lines that write `label` + "=" + the ERRORLEVEL (0 to 255) as a line of the DOS
/// file `dosFile`, by IF ERRORLEVEL tests from the highest down as DOS needs them.
std::vector<std::string> SaveErrorlevel(std::string_view label, std::string_view dosFile);
/// The value that SaveErrorlevel wrote for `label` into the bytes of that file; -1 if none.
int SavedErrorlevel(std::string_view bytes, std::string_view label);

}  // namespace e2e
