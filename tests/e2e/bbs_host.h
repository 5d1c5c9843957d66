// Temporary BBS hosts for whole-program scenarios, and a runner for the built programs.
//
// A BbsHost is a folder of its own, removed at the end of the test:
//
//   <root>/GT/           the host directory (GTPATH): GT.CNF, GTUSER.BBS, USER.CTL
//   <root>/GT/UPLOAD/    the upload directory named by GT.CNF's "TP=" line
//   <root>/QUARVEL/      the program directory: a link "quarvel" to the built program, its
//                        configuration file "quarvel.CFG" (FirstRun = false) and the
//                        public-domain list PD-LIST.zup
//
// Nothing is written until a Write... call or Make(); Make() writes a complete default host.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"

namespace e2e {

/// The directory of the built programs ($QUARVEL_BIN_DIR), "" when unset.
std::string BinDir();
/// The source tree ($QUARVEL_SOURCE_DIR), "" when unset.
std::string SourceDir();

/// One record of USER.CTL as the host keeps it (176 bytes, little-endian).
struct UserCtlRecord {
  std::string name = "";      ///< offset 1, 31 bytes, ended by a 0 byte (cut to 30)
  int16_t uploadKb = 0;       ///< offset 142
  int16_t uploadCount = 0;    ///< offset 144
  int16_t downloadKb = 0;     ///< offset 146
  int16_t downloadCount = 0;  ///< offset 148
  std::string text71 = "";    ///< offset 71, 31 bytes (blank padded)
  std::string text102 = "";   ///< offset 102, 11 bytes (blank padded)
  uint8_t fill = 0;           ///< value of every byte that is not a field (shows that unused bytes are carried)
};

/// The 176 bytes of a record.
std::string UserCtlBytes(const UserCtlRecord& record);
/// The fields of the 176 bytes at `offset` of `bytes` (name up to its first 0 byte).
UserCtlRecord ParseUserCtl(std::string_view bytes, std::size_t offset = 0);

/// What a run of a program gave.
struct ProgramRun {
  int exitCode = -1;       ///< exit code; 128 + signal when killed; -1 when it could not start
  bool timedOut = false;   ///< killed after the time limit
  std::string out;         ///< standard output
  std::string err;         ///< standard error
  /// Output and error together, for failure messages.
  std::string Both() const { return "stdout:\n" + out + "\nstderr:\n" + err; }
};

/// How to run a program.
struct LaunchOptions {
  std::string workingDirectory = "";                    ///< "" = the test's current directory
  std::map<std::string, std::optional<std::string>> env = {};  ///< set (value) or unset (nullopt) over the test's environment
  unsigned timeLimitSeconds = 60;                       ///< the child's process group is killed after it
  /// Run by root: without root's rights to pass over file modes (CAP_DAC_OVERRIDE and
  /// CAP_DAC_READ_SEARCH, dropped by setpriv), so that a folder without its write bit stops
  /// the program as it stops any other user. Nothing changes for another user.
  bool withoutOverride = false;
};

/// Runs argv[0] (a path, not looked up on PATH unless it has no "/") with the arguments,
/// standard input from /dev/null, output and error captured, in a session of its own (no
/// controlling terminal). LC_ALL is C unless `launch.env` says otherwise.
ProgramRun RunProgram(const std::vector<std::string>& argv, const LaunchOptions& launch = {});

/// The bytes of a DOS text file of these lines: each ends with CR LF.
std::string DosText(const std::vector<std::string>& lines);
/// Lines of a DOS text file's bytes, split at CR LF (a last line without CR LF counts too).
std::vector<std::string> DosLines(std::string_view bytes);

class BbsHost {
 public:
  BbsHost();
  BbsHost(const BbsHost&) = delete;
  BbsHost& operator=(const BbsHost&) = delete;

  /// The folder holding everything, without a trailing "/".
  const std::string& Root() const { return temp_.path(); }
  /// Host directory, upload directory and program directory, each ending with "/".
  std::string HostDir() const { return Root() + "/GT/"; }
  std::string UploadDir() const { return Root() + "/GT/UPLOAD/"; }
  std::string ProgramDir() const { return Root() + "/QUARVEL/"; }
  /// The path of a file in one of them.
  std::string HostFile(std::string_view name) const { return HostDir() + std::string(name); }
  std::string UploadFile(std::string_view name) const { return UploadDir() + std::string(name); }
  std::string ProgramFile(std::string_view name) const { return ProgramDir() + std::string(name); }

  /// Writes a default host: GT.CNF naming UploadDir(), GTUSER.BBS naming "JOHN SMITH",
  /// USER.CTL with three records (JOHN SMITH is record 1), the upload directory, the
  /// program link, a configuration file with FirstRun = false and a PD-LIST.zup holding
  /// "PUBLIC DOMAIN" and "FREEWARE".
  BbsHost& Make();

  /// GT.CNF with these lines (CR LF each).
  BbsHost& WriteGtCnf(const std::vector<std::string>& lines);
  /// GT.CNF with a few host lines and "TP=" + `uploadDir` (default: UploadDir()).
  BbsHost& WriteGtCnfFor(std::optional<std::string> uploadDir = std::nullopt);
  /// GTUSER.BBS whose first line is `firstLine` (then one further host line).
  BbsHost& WriteGtUser(std::string_view firstLine);
  /// GTUSER.BBS for a caller: "1 " + name + " CITY, ST" and a second line.
  BbsHost& WriteCaller(std::string_view name);
  /// USER.CTL made of these records.
  BbsHost& WriteUserCtl(const std::vector<UserCtlRecord>& records);
  /// GT_USER.REC holding `recordNumber` (2 bytes, low byte first).
  BbsHost& WriteGtUserRec(uint16_t recordNumber);
  /// An upload file with these bytes; `modified` (seconds since 1970, UTC) sets its time.
  BbsHost& AddUpload(std::string_view name, std::string_view bytes,
                     std::optional<int64_t> modified = std::nullopt);
  /// Links `program` (a name in BinDir()) into the program directory as `linkName`.
  BbsHost& LinkProgram(std::string_view program = "quarvel", std::string_view linkName = "quarvel");
  /// The public-domain list PD-LIST.zup in the program directory, one entry a line.
  BbsHost& WritePdList(const std::vector<std::string>& entries);
  /// The configuration file "quarvel.CFG": "FirstRun = false" and `extraToml` after it.
  BbsHost& WriteConfig(std::string_view extraToml = "");
  /// The configuration file with exactly these bytes.
  BbsHost& WriteConfigBytes(std::string_view bytes);
  /// Any file, by full path, with these bytes (directories made on the way).
  BbsHost& WriteFile(const std::string& path, std::string_view bytes);

  /// The bytes of a file ("" when missing).
  std::string Read(const std::string& path) const;
  bool Exists(const std::string& path) const;

  /// The activity log, caller log and sysop log of the program "quarvel".
  std::string ActivityLog() const { return ProgramFile("quarvel.LOG"); }
  std::string CallerLog() const { return ProgramFile("quarvel.TMP"); }
  std::string SysopLog() const { return ProgramFile("quarvel.sop"); }
  /// The work root that a run makes in the host directory.
  std::string WorkRoot() const { return HostDir() + "S.zup"; }

  /// Runs the linked program (ProgramFile(linkName)) with `args`, GTPATH = HostDir() unless
  /// `launch.env` sets it, working directory Root() unless `launch.workingDirectory` is set.
  ProgramRun Run(const std::vector<std::string>& args = {}, LaunchOptions launch = {},
                 std::string_view linkName = "quarvel") const;

 private:
  common::test_support::ScopedTempDir temp_;
};

}  // namespace e2e
