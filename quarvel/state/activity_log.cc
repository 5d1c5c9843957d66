#include "quarvel/state/activity_log.h"

#include "common/platform/disk.h"
#include "common/platform/text_file.h"
#include "common/text/box.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "common/time/dates.h"

namespace quarvel {

void HoldLogsOpen(RunState& state) {
  if (!state.HeldLogs) state.HeldLogs = std::make_unique<HeldLogFiles>();
}

void ReleaseLogs(RunState& state) { state.HeldLogs.reset(); }

namespace {

constexpr std::size_t kBoxWidth = 77;

common::File* HeldLog(const RunState& state, const std::string& path) {
  if (!state.HeldLogs) return nullptr;
  for (HeldLogFiles::Log& log : state.HeldLogs->logs) {
    if (log.path == path) return &log.file;
  }
  return nullptr;
}

// Whether the log at `path` is there: held open, or found on the disk.
bool LogExists(const RunState& state, const std::string& path) {
  return HeldLog(state, path) != nullptr || common::FileExists(path);
}

// True when the activity log at `path` already holds lines. An empty file counts as a new log
// and gets the header: log rotation in create mode leaves one.
bool LogHasLines(const RunState& state, const std::string& path) {
  if (HeldLog(state, path) != nullptr) return true;
  uint64_t size = 0;
  return common::FileSize(path, size).ok() && size > 0;
}

// Appends `lines` to the text file at `path` in one write; through the open file while the
// logs are held, else in one open and close. Errors are ignored. Every line in its safe form
// (common::SafeText): a name in a line, an upload's or an unpacked file's, a caller's in the
// title, can neither end it nor forge another, in the logs or in the letters that quote them.
void AppendLines(RunState& state, const std::string& path, const std::vector<std::string>& lines) {
  std::vector<std::string> safe;
  safe.reserve(lines.size());
  for (const std::string& line : lines) safe.push_back(common::SafeText(line));
  const std::string bytes = common::JoinDosLines(safe);
  common::File* file = HeldLog(state, path);
  if (file == nullptr && state.HeldLogs) {
    common::File opened;
    if (!opened.Open(path, common::File::Mode::Append).ok()) return;
    state.HeldLogs->logs.push_back({path, std::move(opened)});
    file = &state.HeldLogs->logs.back().file;
  }
  if (file != nullptr) {
    file->Write(bytes.data(), bytes.size());
    return;
  }
  common::TextFileWriter writer;
  if (!writer.Open(path, common::TextFileWriter::Mode::Append).ok()) return;
  writer.Write(bytes);
  writer.Close();
}

// Appends `lines` to the caller log, after its title line when the log is new.
void AppendCallerLines(RunState& state, const std::vector<std::string>& lines) {
  std::vector<std::string> all;
  if (!LogExists(state, state.CallerLogFile)) all.push_back(TodayText(state) + " " + state.LogTitle);
  all.insert(all.end(), lines.begin(), lines.end());
  AppendLines(state, state.CallerLogFile, all);
}

}  // namespace

void KeepCallerLines(RunState& state) {
  ReleaseCallerLines(state, true);
  state.WaitingCallerLines.emplace();
}

void ReleaseCallerLines(RunState& state, bool toCaller) {
  if (!state.WaitingCallerLines) return;
  std::vector<std::string> lines;
  for (auto& [line, sysopHasIt] : *state.WaitingCallerLines) {
    if (toCaller || !sysopHasIt) lines.push_back(std::move(line));
  }
  state.WaitingCallerLines.reset();
  if (lines.empty()) return;
  if (toCaller) {
    AppendCallerLines(state, lines);
  } else {
    AppendLines(state, state.SysopLogFile, lines);
  }
}

LogRoute RouteMessage(std::string_view message) {
  LogRoute route;
  route.text = common::Cut(message, common::kMaxText);
  if (!route.text.empty() && route.text[0] == ' ') {
    route.sysop = true;
    route.text.erase(0, 1);
  }
  route.caller = !route.text.empty() && static_cast<unsigned char>(route.text[0]) < 91;
  return route;
}

namespace {

constexpr std::string_view kLeftOut = "...";

}  // namespace

std::string ShortenedName(std::string_view name, std::size_t longest) {
  if (name.size() <= longest) return std::string(name);
  const std::size_t room = longest > kLeftOut.size() ? longest - kLeftOut.size() : 0;
  const std::size_t head = room / 2, tail = room - head;
  return std::string(name.substr(0, head)) + std::string(kLeftOut) + std::string(name.substr(name.size() - tail));
}

std::string LineWithName(std::string_view before, std::string_view name, std::string_view after) {
  const std::size_t longest = common::kMaxText;
  if (before.size() + name.size() + after.size() <= longest) {
    return std::string(before) + std::string(name) + std::string(after);
  }
  // Room for the name's two ends; at least 16 characters of it stay.
  constexpr std::size_t kLeastOfName = 16;
  const std::size_t fixed = before.size() + after.size();
  const std::size_t room = fixed + kLeastOfName <= longest ? longest - fixed : kLeastOfName;
  return common::Cut(std::string(before) + ShortenedName(name, room) + std::string(after), longest);
}

std::string LoggedUploadPath(const RunState& state) {
  return state.UploadPathText.empty() ? state.CurrentUpload.str() : common::UpperCase(state.UploadPathText);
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
  std::vector<std::string> lines = {""};
  for (std::string& line : common::BoxLines(common::BoxFrame::DoubleBars, kBoxWidth, {ident, started})) {
    lines.push_back(std::move(line));
  }
  lines.push_back("");
  return lines;
}

void LogActivity(RunState& state, std::string_view message) {
  const std::string time = NowText(state);
  LogRoute route = RouteMessage(message);
  // An earlier call's upload is not this caller's: its lines are for the sysop.
  if (route.caller && state.LeftBehind.currentIsEarlier) {
    route.caller = false;
    route.sysop = true;
  }
  const std::string line = state.RunDateText + " " + time + " " + route.text;

  if (route.sysop) AppendLines(state, state.SysopLogFile, {line});
  if (route.caller && state.WaitingCallerLines) {
    state.WaitingCallerLines->emplace_back(line, route.sysop);
  } else if (route.caller) {
    AppendCallerLines(state, {line});
  }

  std::vector<std::string> lines;
  if (!LogHasLines(state, state.ActivityLogFile)) lines = ActivityLogHeader(state);
  if (state.FirstLogLine) {
    lines.push_back("");
    lines.push_back(state.RunDateText + " " + state.LogTitle);
    lines.push_back("  " + time + " " + route.text);
    state.FirstLogLine = false;
    state.RunDateText = " ";
  } else {
    lines.push_back(line);
  }
  AppendLines(state, state.ActivityLogFile, lines);
}

}  // namespace quarvel
