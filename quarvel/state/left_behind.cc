/*
 * Keeps a ledger file of the uploads that stay in the upload directory, so that a later run can
 * recognise them and knows who left them, when and why. LoadLeftBehind comes first: it resets
 * state.LeftBehind and fills it with the earlier entries. MarkCallInProgress then writes the
 * candidates down as cut off, before their outcome is known. During the checks, HoldUpload gathers
 * the uploads that stay, in memory only. EndLeftBehindWalk replaces the ledger with those, so the
 * provisional entries outlive just a run that never got that far.
 */
#include "quarvel/state/left_behind.h"

#include <algorithm>
#include <charconv>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/state/activity_log.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

namespace {

// Ledger lines are the run's own and hold a host path: read whole, however long.
constexpr std::size_t kLedgerLineLimit = 1 << 16;

// A text of a field: no tab, no line end, nothing below 32 (a caller's name or a reason
// that holds one would break the line).
std::string FieldText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: a code page 437 letter such as 0x81 would be -127
    // there, count as below 32 and become "?".
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return out;
}

// Gives one field more than there are tabs, empty ones included: "D" and a tab make two fields,
// the second empty. The views point into `line` and must not outlive it.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// True when the whole text is one number that fits: "12x" fails because the reading stops before
// the end, and a number too large for the type fails with an error. `value` may have changed even
// on false.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && ptr == end && !text.empty();
}

// The entry for the file `name` of `size` bytes and date-time `dosTime`, or nullptr.
const LeftBehindUpload* EntryOf(const std::vector<LeftBehindUpload>& entries, std::string_view name, uint64_t size,
                                uint32_t dosTime) {
  for (const LeftBehindUpload& entry : entries) {
    // The name alone is not enough: a new file under an old name has another size or time and must
    // count as a new upload.
    if (entry.name == name && entry.size == size && entry.dosTime == dosTime) return &entry;
  }
  return nullptr;
}

// Writes `entries` as the whole ledger, or deletes it when there are none.
void WriteLedger(RunState& state, const std::vector<LeftBehindUpload>& entries) {
  const std::string path = LeftBehindPath(state);
  common::FileResult written;
  if (entries.empty()) {
    written = common::DeleteFile(path);
    // With nothing to delete the ledger is already as wanted, so this is no failure to log.
    if (written.status == common::FileResult::Status::Missing) return;
  } else {
    written = common::WriteFileAtomically(path, LeftBehindText(state.LeftBehind.uploadDirectoryHost, entries));
  }
  // A failed write is logged and the run goes on; the callers are not told.
  if (!written.ok()) LogActivity(state, "unchanged  " + path + " (" + written.message + ")");
}

uint64_t CurrentUploadSize(const RunState& state) {
  uint64_t size = 0;
  common::FileSize(state.UploadHostPath, size);
  return size;
}

}  // namespace

std::string LeftBehindPath(const RunState& state) { return state.HostDirectory.str() + std::string(kLeftBehindFileName); }

std::string LeftBehindText(std::string_view uploadDirectoryHost, const std::vector<LeftBehindUpload>& entries) {
  std::string text =
      "; uploads left in the upload directory: checked again by the next run, never billed to its caller\r\n"
      "; fields apart by tabs. D: the upload directory (its Linux path) that the lines after it are about\r\n"
      "; then one line an upload: kind (H held, C run cut off), size, DOS time, since, caller, name, reason\r\n";
  text += "D\t" + FieldText(uploadDirectoryHost) + "\r\n";
  for (const LeftBehindUpload& entry : entries) {
    // The kind is written as its own character value, so the values of Kind must stay the letters
    // H and C that ParseLeftBehind looks for. The seven fields and their order must match it too.
    text += std::string(1, static_cast<char>(entry.kind)) + "\t" + common::Decimal(static_cast<long long>(entry.size)) +
            "\t" + common::Decimal(entry.dosTime) + "\t" + FieldText(entry.since) + "\t" + FieldText(entry.caller) +
            "\t" + FieldText(entry.name) + "\t" + FieldText(entry.reason) + "\r\n";
  }
  return text;
}

// Skips what it cannot use instead of failing: the ";" lines hold no tab and so make one field,
// and an entry with a wrong field count, an unknown kind, an empty name or a bad number is dropped
// whole. If there are several D lines, the last one counts.
std::vector<LeftBehindUpload> ParseLeftBehind(std::string_view text, std::string& uploadDirectoryHost) {
  uploadDirectoryHost.clear();
  std::vector<LeftBehindUpload> entries;
  for (const std::string& line : common::SplitDosLines(text, kLedgerLineLimit)) {
    const std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() == 2 && fields[0] == "D") {
      uploadDirectoryHost = std::string(fields[1]);
      continue;
    }
    if (fields.size() != 7 || (fields[0] != "H" && fields[0] != "C") || fields[5].empty()) continue;
    LeftBehindUpload entry;
    entry.kind = fields[0] == "H" ? LeftBehindUpload::Kind::Held : LeftBehindUpload::Kind::CutOff;
    if (!ParseNumber(fields[1], entry.size) || !ParseNumber(fields[2], entry.dosTime)) continue;
    entry.since = std::string(fields[3]);
    entry.caller = std::string(fields[4]);
    entry.name = std::string(fields[5]);
    entry.reason = std::string(fields[6]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void LoadLeftBehind(RunState& state, std::string_view uploadDirectoryHost) {
  LeftBehindLedger& ledger = state.LeftBehind;
  // Also forgets the held uploads and the current mark. The directory is set before the file is
  // read, so later writes have it even when there is no usable ledger.
  ledger = LeftBehindLedger();
  ledger.uploadDirectoryHost = std::string(uploadDirectoryHost);
  const std::string path = LeftBehindPath(state);
  std::string bytes;
  common::FileResult read = common::ReadWholeFile(path, bytes);
  if (read.status == common::FileResult::Status::Missing) return;
  if (!read.ok()) {
    LogActivity(state, "unread     " + path + " (" + read.message + ")");
    return;
  }
  std::string directory;
  std::vector<LeftBehindUpload> entries = ParseLeftBehind(bytes, directory);
  // Entries about another directory are ignored: a file of the same name there is a different
  // upload.
  if (directory.empty() || !common::SameEntry(directory, uploadDirectoryHost)) return;
  ledger.earlier = std::move(entries);
}

// An upload already in the ledger keeps its entry with the first caller, date and reason; a new
// one is entered as cut off, for the present caller. Earlier entries without a matching candidate
// drop out, and with no candidates the ledger is deleted.
void MarkCallInProgress(RunState& state, const std::vector<common::DirEntry>& candidates) {
  LeftBehindLedger& ledger = state.LeftBehind;
  std::vector<LeftBehindUpload> entries;
  for (const common::DirEntry& candidate : candidates) {
    if (const LeftBehindUpload* earlier = EntryOf(ledger.earlier, candidate.name, candidate.size, candidate.dosTime)) {
      entries.push_back(*earlier);
      continue;
    }
    LeftBehindUpload entry;
    entry.kind = LeftBehindUpload::Kind::CutOff;
    entry.size = candidate.size;
    entry.dosTime = candidate.dosTime;
    entry.since = TodayText(state);
    entry.caller = state.CallerFullName.str();
    entry.name = candidate.name;
    entries.push_back(std::move(entry));
  }
  WriteLedger(state, entries);
}

bool BeginLeftBehindCheck(RunState& state) {
  LeftBehindLedger& ledger = state.LeftBehind;
  ledger.currentIsEarlier = false;
  const bool named = std::any_of(ledger.earlier.begin(), ledger.earlier.end(),
                                 [&](const LeftBehindUpload& entry) { return entry.name == state.UploadName; });
  // Spares the look at the file's size when no earlier entry has the name.
  if (!named) return false;
  const LeftBehindUpload* entry = EntryOf(ledger.earlier, state.UploadName, CurrentUploadSize(state), state.UploadTime);
  if (entry == nullptr) return false;
  // A caller who comes back after a cut-off run gets the upload treated as an ordinary one of this
  // call. A held upload counts as earlier even for the same caller.
  if (entry->kind == LeftBehindUpload::Kind::CutOff && entry->caller == state.CallerFullName.str()) return false;
  ledger.currentIsEarlier = true;
  const std::string why = entry->kind == LeftBehindUpload::Kind::Held ? entry->reason : "its run was cut off";
  const std::string shown = common::FileNamePart(state.CurrentUpload.str());
  state.console->WriteLine("again      " + shown + ", left on " + entry->since + " by " + entry->caller + " (" + why +
                           ")");
  LogActivity(state, " again      " + shown + ", left on " + entry->since + " by " + entry->caller + " (" + why + ")");
  return true;
}

void EndLeftBehindCheck(RunState& state) { state.LeftBehind.currentIsEarlier = false; }

void HoldUpload(RunState& state, std::string_view reason) {
  LeftBehindLedger& ledger = state.LeftBehind;
  const std::string shown = common::FileNamePart(state.CurrentUpload.str());
  state.console->WriteLine("left       " + shown + " in the upload directory: " + std::string(reason));
  LogActivity(state, LineWithName("held       ", LoggedUploadPath(state), " (" + std::string(reason) + ")"));
  // One entry a name: a second hold in the same run replaces just the reason.
  for (LeftBehindUpload& held : ledger.held) {
    if (held.name == state.UploadName) {
      held.reason = std::string(reason);
      return;
    }
  }
  // The file that stays, as it lies: the walk's facts, unless another file came under the
  // upload's name while it was checked.
  const uint64_t size = CurrentUploadSize(state);
  common::DirEntry lying;
  const uint32_t dosTime = common::LookAtEntry(state.UploadHostPath, lying).ok() ? lying.dosTime : state.UploadTime;
  LeftBehindUpload entry;
  // An upload held again in a later run keeps its first date and caller; its kind and reason are
  // renewed below, so a cut-off entry becomes a held one.
  if (const LeftBehindUpload* earlier = EntryOf(ledger.earlier, state.UploadName, size, dosTime)) {
    entry = *earlier;
  } else {
    entry.size = size;
    entry.dosTime = dosTime;
    entry.since = TodayText(state);
    entry.caller = state.CallerFullName.str();
    entry.name = state.UploadName;
  }
  entry.kind = LeftBehindUpload::Kind::Held;
  entry.reason = std::string(reason);
  ledger.held.push_back(std::move(entry));
}

bool IsHeldThisRun(const RunState& state, std::string_view name) {
  const std::vector<LeftBehindUpload>& held = state.LeftBehind.held;
  return std::any_of(held.begin(), held.end(), [&](const LeftBehindUpload& entry) { return entry.name == name; });
}

void EndLeftBehindWalk(RunState& state) {
  LeftBehindLedger& ledger = state.LeftBehind;
  ledger.currentIsEarlier = false;
  // Without a directory the held files cannot be looked up, so the ledger file stays as it is.
  if (ledger.uploadDirectoryHost.empty()) return;
  std::vector<LeftBehindUpload> entries;
  for (const LeftBehindUpload& held : ledger.held) {
    // A file held earlier in the run may be gone by now, and its entry goes with it. If none is
    // left, WriteLedger deletes the ledger.
    if (common::FileExists(common::JoinHost(ledger.uploadDirectoryHost, held.name))) entries.push_back(held);
  }
  WriteLedger(state, entries);
}

}  // namespace quarvel
