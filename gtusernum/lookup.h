// gtusernum: finds the last caller's record in USER.CTL and writes its number to
// GT_USER.REC for quarvel. The program's whole behaviour lives here; main.cc only hands
// over the environment, the console and the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/hostuser/user_file.h"
#include "common/platform/console.h"

namespace gtusernum {

/// Records searched at a time: the one buffer holds 330 x 176 = 58,080 bytes.
inline constexpr std::size_t kBlockRecords = 330;

inline constexpr std::string_view kTitle = "GT User number to File Ver. 1.01";
inline constexpr std::string_view kSubtitle = "A QUARVEL support program";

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
