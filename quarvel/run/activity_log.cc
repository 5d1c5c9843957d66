/*
 * Sends a message to up to three text logs. The activity log gets every message; the first
 * characters decide whether the sysop log and the caller log get it too. Each log is opened in
 * append mode and closed again for every message, and a missing activity or caller log gets its
 * heading first. The date prefix and the first-line flag live in RunState and change after the
 * first message.
 */
#include "quarvel/run/activity_log.h"

#include "common/platform/disk.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "common/time/dates.h"

namespace quarvel {

namespace {

constexpr std::size_t kBoxWidth = 77;

// Appends `lines` to the text file at `path` in one open and close; errors are ignored.
void AppendLines(const std::string& path, const std::vector<std::string>& lines) {
  common::TextFileWriter writer;
  if (!writer.Open(path, common::TextFileWriter::Mode::Append).ok()) return;
  for (const auto& line : lines) writer.WriteLine(line);
  writer.Close();
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

}  // namespace

LogRoute RouteMessage(std::string_view message) {
  LogRoute route;
  route.text = common::Cut(message, common::kMaxText);
  if (!route.text.empty() && route.text[0] == ' ') {
    route.sysop = true;
    route.text.erase(0, 1);
  }
  // Codes below 91 end at 'Z': " Deducted" goes to sysop and caller, " stats" to the sysop alone,
  // "Deducted" to the caller alone. The cast keeps bytes from 128 up from counting as negative and
  // so as below 91.
  route.caller = !route.text.empty() && static_cast<unsigned char>(route.text[0]) < 91;
  return route;
}

std::string TodayText(const RunState& state) {
  return common::FormatDate(common::DatePicture(state.country), common::Today(), state.country.dateSeparator);
}

std::string NowText(const RunState& state) {
  return common::FormatTime(common::TimePicture(state.country), common::CurrentTime(), state.country.timeSeparator);
}

std::vector<std::string> ActivityLogHeader(const RunState& state) {
  const std::string ident = state.config.ProgramName.str() + state.config.ProgramVersion.str() + state.IdentTextA.str() + " " +
                            state.IdentTextB;
  const std::string started = "File activity log started on " + common::LongDateText();
  return {
      "",
      "\xD5" + Repeat('\xCD', kBoxWidth) + "\xB8",
      "\xB3" + common::Center(ident, kBoxWidth) + "\xB3",
      "\xB3" + common::Center(started, kBoxWidth) + "\xB3",
      "\xD4" + Repeat('\xCD', kBoxWidth) + "\xBE",
      "",
  };
}

void LogActivity(RunState& state, std::string_view message) {
  const std::string time = NowText(state);
  const LogRoute route = RouteMessage(message);
  const std::string line = state.RunDateText + " " + time + " " + route.text;

  if (route.sysop) AppendLines(state.SysopLogFile, {line});
  if (route.caller) {
    std::vector<std::string> lines;
    // Tested before the append, which creates the file.
    if (!common::FileExists(state.CallerLogFile)) lines.push_back(TodayText(state) + " " + state.LogTitle);
    lines.push_back(line);
    AppendLines(state.CallerLogFile, lines);
  }

  std::vector<std::string> lines;
  if (!common::FileExists(state.ActivityLogFile)) lines = ActivityLogHeader(state);
  if (state.FirstLogLine) {
    lines.push_back("");
    lines.push_back(state.RunDateText + " " + state.LogTitle);
    lines.push_back("  " + time + " " + route.text);
    state.FirstLogLine = false;
    // Later lines start with this blank plus the one before the time, the same two-blank indent as
    // the first message under the date.
    state.RunDateText = " ";
  } else {
    lines.push_back(line);
  }
  AppendLines(state.ActivityLogFile, lines);
}

}  // namespace quarvel
