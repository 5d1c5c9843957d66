/*
 * Turns the state of the host's two user files into two lines of the check, the caller file's
 * first, each either ok or a problem with its consequence and remedy. Both paths are HostDirectory
 * with a file name put straight after it, so the directory must end in a slash. Each helper stops
 * at its first problem, but a bad caller file does not keep USER.CTL from being checked.
 */
#include "quarvel/tools/check_user_files.h"

#include <cstdint>
#include <string>

#include "common/hostuser/user_file.h"
#include "common/platform/disk.h"
#include "common/text/text.h"

namespace quarvel {

namespace {

void CheckCallerFile(const RunState& state, CheckLines& check) {
  const std::string callerFile = state.HostDirectory.str() + state.config.UserFileName.str();
  std::string firstLine;
  if (!common::ReadCallerFileLine(callerFile, firstLine).ok()) {
    check.Problem("caller file", callerFile + " cannot be read: every call ends at once with 0 and checks nothing",
                  "GTPATH must name the folder the host writes it in (or set UserFileName)");
    return;
  }
  // An empty name still gives an ok line, since the file could be read; only the wording changes.
  const std::string caller = common::ParseCallerLine(firstLine);
  check.Ok("caller file",
           callerFile + (caller.empty() ? " (its first line names no caller yet)" : ", the last caller " + caller));
}

void CheckUserRecords(CheckLines& check, const std::string& userFile) {
  uint64_t size = 0;
  common::File file;
  // Opening the file proves that it can be read, which its size alone would not show.
  if (!file.Open(userFile, common::File::Mode::Read).ok() || !common::FileSize(userFile, size).ok()) {
    check.Problem("user file (USER.CTL)",
                  userFile + " cannot be read: gtusernum finds no caller and no upload figure is ever corrected",
                  "GTPATH must name the folder the host keeps USER.CTL in");
    return;
  }
  file.Close();
  // Zero needs its own test because 0 % 176 is 0 and would pass as whole records. 300 bytes leave
  // 124 over and are refused; 352 make 2 records.
  if (size == 0 || size % common::kUserRecordSize != 0) {
    check.Problem("user file (USER.CTL)",
                  userFile + " is " + common::Decimal(static_cast<long long>(size)) +
                      " bytes, not a whole number of " +
                      common::Decimal(static_cast<long long>(common::kUserRecordSize)) + "-byte records",
                  "it is no user file of the host, or was cut off: put the host's own back");
    return;
  }
  // Asked last, so a cut-off file is reported as such even when it is also read-only.
  if (!common::MayWrite(userFile)) {
    check.Problem("user file (USER.CTL)",
                  userFile + " is not writable by this user: rejected uploads are never deducted",
                  "give this user the right to write it");
    return;
  }
  check.Ok("user file (USER.CTL)",
           userFile + ", " + common::Decimal(static_cast<long long>(size / common::kUserRecordSize)) + " records");
}

}  // namespace

void CheckUserFiles(const RunState& state, CheckLines& check) {
  CheckCallerFile(state, check);
  CheckUserRecords(check, state.HostDirectory.str() + std::string(common::kUserFileName));
}

}  // namespace quarvel
