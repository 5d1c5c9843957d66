// The activity log and the two per-run logs beside the program. LogActivity itself is
// declared in run_state.h, since every step of a run logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// Which logs a message reaches, by its first character, and the text they get.
struct LogRoute {
  bool sysop = false;   ///< a leading blank: the sysop log too (the blank removed)
  bool caller = false;  ///< then a first character below "[": the caller log too
  std::string text;     ///< the message as written to the logs
};

/// The route of `message`. Nothing is left to test after an empty message or a lone blank, so
/// neither reaches the caller log (a lone blank still reaches the sysop log).
LogRoute RouteMessage(std::string_view message);

/// A log line of `before`, a name and `after` (the reason that follows it) that fits the
/// 255 characters of a line whatever the name's length: a name too long for the line loses
/// characters from its middle ("..." stands for them), never the text after it, which is
/// cut at its end only when it alone is too long.
/// ("held       ", 300-character path, " (reason)") => "held       C:\\UP...XYZ.ZIP (reason)".
std::string LineWithName(std::string_view before, std::string_view name, std::string_view after);

/// `name` when it has at most `longest` characters; else its two ends with "..." between
/// them, `longest` characters in all.
std::string ShortenedName(std::string_view name, std::size_t longest);

/// The current upload's path as log lines name it: CurrentUpload, but whole however long
/// (UploadPathText upper-cased), for LineWithName to fit.
std::string LoggedUploadPath(const RunState& state);

/// Today's date text: FormatDate of DatePicture and Today, by the run's country setting.
std::string TodayText(const RunState& state);
/// The time text now: FormatTime of TimePicture and CurrentTime.
std::string NowText(const RunState& state);

/// The lines that open a new activity log: an empty line, the box with the program's
/// identification and the start date, an empty line.
std::vector<std::string> ActivityLogHeader(const RunState& state);

/// The logs LogActivity holds open (HoldLogsOpen), each under the path it was opened by.
struct HeldLogFiles {
  struct Log {
    std::string path;
    common::File file;
  };
  std::vector<Log> logs;  // a vector of few: the three logs at most
};

/// From now on LogActivity keeps each log open after its first line, so that a walk's many
/// lines cost one write each. Nothing may delete or rename a log while they are held.
void HoldLogsOpen(RunState& state);
/// Closes the logs held open; later lines open and close them again.
void ReleaseLogs(RunState& state);

/// From now on the lines LogActivity routes to the caller log wait (WaitingCallerLines): they
/// are an upload's whose fate is not known yet. Lines that waited already go first, to the
/// caller log.
void KeepCallerLines(RunState& state);
/// The lines that waited go to the caller log (with its title line when it is new), or, with
/// `toCaller` false, to the sysop log, where a line that reached it already stays once. Later
/// lines go straight to their logs again.
void ReleaseCallerLines(RunState& state, bool toCaller);

}  // namespace quarvel
