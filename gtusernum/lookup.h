// gtusernum: finds the last caller's record in USER.CTL and writes its number to
// GT_USER.REC for quarvel. The program's whole behaviour lives here; main.cc only hands
// over the environment, the console and the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/hostuser/user_file.h"
#include "common/platform/console.h"

namespace gtusernum {

/// Records searched at a time: the one buffer holds 330 x 176 = 58,080 bytes.
inline constexpr std::size_t kBlockRecords = 330;

inline constexpr std::string_view kVersion = "1.01";
inline constexpr std::string_view kTitle = "GT User number to File Ver. 1.01";
static_assert(kTitle.ends_with(kVersion));
inline constexpr std::string_view kSubtitle = "A QUARVEL support program";

/// What "gtusernum --help" prints.
inline constexpr std::string_view kHelp =
    "usage: gtusernum\n"
    "       gtusernum --help | --version\n"
    "\n"
    "Run by the BBS's batch file after a call, before quarvel. It takes the last\n"
    "caller from the first line of GTUSER.BBS in the host directory that GTPATH\n"
    "names, finds the caller's record in USER.CTL there and writes the record's\n"
    "number to GT_USER.REC, where quarvel finds the record whose upload figures it\n"
    "corrects. Nothing else is written.\n"
    "\n"
    "Exit code 1 when the record found is the last one of USER.CTL (a new user; a\n"
    "signal sounds at a terminal), else 0, also when GTUSER.BBS or USER.CTL is\n"
    "missing (then GT_USER.REC is left as it is). See gtusernum(1).\n";

/// What the program prints and ends with before anything else when its first argument
/// (of `arguments`, those after the program's name) is "--help", "-h" or "--version";
/// "" for any other first argument or none, which leave the run as it is.
std::string InfoAnswer(const std::vector<std::string>& arguments);

/// Where the search ended.
struct SearchResult {
  bool found = false;
  uint64_t recordNumber = 0;  ///< number of the first matching record (0 when none)
  common::UserRecord record;  ///< that record
};

/// Reads the open user file from its start in blocks of at most kBlockRecords records and
/// tests each whole record in file order with MatchesCaller; stops at the first match.
/// A read error ends the search as if the file ended there.
SearchResult SearchUserFile(common::UserFile& file, std::string_view callerName);

/// "User  " + found + " of " + last + " " + name as stored + " " + the trimmed text at
/// offset 71 + " " + the 11 bytes at offset 102.
std::string RecordLine(uint64_t found, int64_t last, const common::UserRecord& record);

/// The signal for "the caller is the last record": three bells with pauses of 50, 100 and
/// 50 ms (the tones of 100, 2500 and 100 Hz), on a terminal only; nothing when redirected.
void SoundSignal(common::Console& console, const std::function<void(unsigned)>& delay);

/// The whole program: banner, caller from host + GTUSER.BBS, search of host + USER.CTL,
/// record line, signal, GT_USER.REC. `gtpath` is the value of GTPATH; `delay` sleeps the
/// given milliseconds. Returns the exit code: 1 when the found record number equals the
/// number of the file's last record, else 0 (also when a file is missing).
int RunLookup(std::string_view gtpath, common::Console& console, const std::function<void(unsigned)>& delay);

}  // namespace gtusernum
