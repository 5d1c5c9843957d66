#include "quarvel/upload/put_away.h"

#include <cerrno>
#include <charconv>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"

namespace quarvel {

namespace {

constexpr std::string_view kRecordHeader = "QUARVEL PUT-AWAY 1\n";
constexpr std::string_view kAsideSuffix = ".quarvel-aside";

// A field: key, blank, byte count, ":", the bytes, a line end. Any bytes travel.
void Field(std::string& out, std::string_view key, std::string_view value) {
  out += std::string(key) + " " + common::Decimal(static_cast<long long>(value.size())) + ":";
  out += value;
  out += "\n";
}
void Field(std::string& out, std::string_view key, uint64_t value) {
  Field(out, key, std::to_string(value));
}

void ListFields(std::string& out, char role, const ListFile& file) {
  const std::string p(1, role);
  Field(out, p + "path", file.path);
  Field(out, p + "exists", file.oldExists ? 1u : 0u);
  Field(out, p + "oldsize", file.oldSize);
  Field(out, p + "oldhash", file.oldHash);
  Field(out, p + "newsize", file.newSize);
  Field(out, p + "newhash", file.newHash);
  Field(out, p + "payload", file.payload);
}

class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}
  // The next field; false at the end or on bytes that are no field.
  bool Next(std::string& key, std::string& value) {
    if (pos_ >= text_.size()) return false;
    const std::size_t blank = text_.find(' ', pos_);
    if (blank == std::string_view::npos) return false;
    const std::size_t colon = text_.find(':', blank);
    if (colon == std::string_view::npos) return false;
    std::size_t size = 0;
    const std::string_view count = text_.substr(blank + 1, colon - blank - 1);
    auto [ptr, error] = std::from_chars(count.data(), count.data() + count.size(), size);
    if (error != std::errc() || ptr != count.data() + count.size() || colon + 1 + size >= text_.size() ||
        text_[colon + 1 + size] != '\n') {
      return false;
    }
    key = std::string(text_.substr(pos_, blank - pos_));
    value = std::string(text_.substr(colon + 1, size));
    pos_ = colon + 2 + size;
    return true;
  }
  std::size_t Position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

template <typename Number>
bool NumberOf(const std::string& text, Number& value) {
  auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

bool SetListField(ListFile& file, const std::string& key, const std::string& value) {
  if (key == "path") {
    file.path = value;
    return true;
  }
  if (key == "payload") {
    file.payload = value;
    return true;
  }
  if (key == "exists") {
    file.oldExists = value == "1";
    return value == "0" || value == "1";
  }
  if (key == "oldsize") return NumberOf(value, file.oldSize);
  if (key == "oldhash") return NumberOf(value, file.oldHash);
  if (key == "newsize") return NumberOf(value, file.newSize);
  if (key == "newhash") return NumberOf(value, file.newHash);
  return false;
}

std::string RecordPath(const RunState& state) { return state.HostDirectory.str() + std::string(kPutAwayFileName); }

bool SameFile(const std::string& path, uint64_t size, uint32_t dosTime) {
  common::DirEntry entry;
  return common::LookAtEntry(path, entry).ok() && (entry.attributes & (common::kDirectory | common::kSystem)) == 0 &&
         entry.size == size && entry.dosTime == dosTime;
}

common::FileResult Refused(std::string_view call, const std::string& path, std::string_view why) {
  common::FileResult refused;
  refused.status = common::FileResult::Status::Failed;
  refused.error = EEXIST;
  refused.message = std::string(call) + " " + path + ": " + std::string(why);
  return refused;
}

// The move of a record again, as far as the upload is still there unchanged: a target
// that is there now is the record's own copy (whole or cut short) when the file it
// replaces waits aside or nothing was there, else that old file itself.
common::FileResult MoveAgain(const PutAwayRecord& record) {
  const std::string& target = record.step.target;
  if (record.aside.empty() || common::FileExists(record.aside)) {
    if (common::FileExists(target)) common::DeleteFile(target);
    common::FileResult moved = common::MoveFile(record.source, target);
    if (!record.aside.empty()) {
      if (moved.ok()) common::RemoveFile(record.aside);
      else common::RenameFile(record.aside, target);
    }
    return moved;
  }
  return MoveReplacing(record.source, target, record.aside);
}

// Applies the list changes of a record: false when one could not be written and is worth
// another try (the record is then kept for the next run).
bool ApplyLists(RunState& state, const std::vector<ListChange>& lists) {
  bool done = true;
  for (const ListChange& change : lists) done = ApplyListChange(state, change) != ListApply::WriteFailed && done;
  return done;
}

// Writes the record file: the records kept for the next run, then `current` (a record being
// carried out, "" for none); deletes it when both are empty.
void WriteRecords(RunState& state, const std::string& current) {
  const std::string path = RecordPath(state);
  std::string bytes;
  for (const std::string& record : state.UnfinishedPutAways) bytes += record;
  bytes += current;
  if (bytes.empty()) {
    common::DeleteFile(path);
    return;
  }
  if (common::FileResult written = common::WriteFileAtomically(path, bytes); !written.ok()) {
    // The step is still made: a crash in it may then leave an entry in two lists.
    LogActivity(state, "unrecorded " + path + " (" + written.message + ")");
  }
}

}  // namespace

std::string PutAwayText(const PutAwayRecord& record) {
  std::string out(kRecordHeader);
  Field(out, "source", record.source);
  Field(out, "size", record.size);
  Field(out, "time", record.dosTime);
  Field(out, "step", std::string(1, static_cast<char>(record.step.kind)));
  Field(out, "target", record.step.target);
  Field(out, "settime", record.step.setTime);
  Field(out, "aside", record.aside);
  for (const ListChange& change : record.lists) {
    Field(out, "list", change.logPath);
    if (change.destination) ListFields(out, 'd', *change.destination);
    if (change.upload) ListFields(out, 'u', *change.upload);
  }
  Field(out, "end", "");
  return out;
}

bool ParsePutAways(std::string_view text, std::vector<PutAwayRecord>& records) {
  records.clear();
  while (!text.empty()) {
    records.emplace_back();
    std::size_t used = 0;
    if (!ParsePutAway(text, records.back(), used)) return false;
    text.remove_prefix(used);
  }
  return true;
}

bool ParsePutAway(std::string_view text, PutAwayRecord& record, std::size_t& used) {
  record = PutAwayRecord();
  used = 0;
  if (!text.starts_with(kRecordHeader)) return false;
  FieldReader reader(text.substr(kRecordHeader.size()));
  std::string key, value;
  while (reader.Next(key, value)) {
    bool good = true;
    if (key == "end") {
      used = kRecordHeader.size() + reader.Position();
      return true;
    }
    if (key == "source") {
      record.source = value;
    } else if (key == "size") {
      good = NumberOf(value, record.size);
    } else if (key == "time") {
      good = NumberOf(value, record.dosTime);
    } else if (key == "step") {
      good = value == "N" || value == "M" || value == "D";
      if (good) record.step.kind = static_cast<FileStep::Kind>(value[0]);
    } else if (key == "target") {
      record.step.target = value;
    } else if (key == "settime") {
      good = NumberOf(value, record.step.setTime);
    } else if (key == "aside") {
      record.aside = value;
    } else if (key == "list") {
      record.lists.emplace_back();
      record.lists.back().logPath = value;
    } else if ((key[0] == 'd' || key[0] == 'u') && !record.lists.empty()) {
      std::optional<ListFile>& file = key[0] == 'd' ? record.lists.back().destination : record.lists.back().upload;
      if (!file) file.emplace();
      good = SetListField(*file, key.substr(1), value);
    } else {
      good = false;
    }
    if (!good) return false;
  }
  return false;  // no end: not a whole record
}

std::string AsideNameOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string directory = target.substr(0, slash + 1), name = target.substr(slash + 1);
  std::string aside = directory + "." + name + std::string(kAsideSuffix);
  for (int n = 1; n < 100 && common::FileExists(aside); ++n) {
    aside = directory + "." + name + std::string(kAsideSuffix) + common::Decimal(n);
  }
  return aside;
}

common::FileResult MoveReplacing(const std::string& from, const std::string& to, const std::string& aside) {
  if (!common::FileExists(to)) return common::MoveFile(from, to);
  uint8_t attributes = 0;
  if (common::FileResult got = common::GetAttributes(to, attributes); !got.ok()) return got;
  if ((attributes & (common::kDirectory | common::kSystem)) != 0) return Refused("replace", to, "not a regular file");
  if (common::FileResult setAside = common::RenameFile(to, aside); !setAside.ok()) return setAside;
  common::FileResult moved = common::MoveFile(from, to);
  if (!moved.ok()) {
    common::RenameFile(aside, to);
    return moved;
  }
  common::RemoveFile(aside);
  return moved;
}

common::FileResult PutAwayUpload(RunState& state, const FileStep& step, std::string_view destination,
                                 std::optional<std::string> fileName) {
  PutAwayRecord record;
  record.source = state.UploadHostPath;
  record.step = step;
  common::DirEntry entry;
  if (common::LookAtEntry(record.source, entry).ok()) {
    record.size = entry.size;
    record.dosTime = entry.dosTime;
  }
  if (step.kind == FileStep::Kind::Delete && !step.target.empty() && !common::FileExists(step.target)) {
    return Refused("delete", record.source, "what replaces it is not there");
  }
  if (step.kind == FileStep::Kind::Move && common::FileExists(step.target)) record.aside = AsideNameOf(step.target);
  record.lists = PlanDescriptionLists(state, destination, std::move(fileName));
  if (step.kind == FileStep::Kind::None && record.lists.empty()) return {};

  // A step with no list to change and no file to set aside is whole by itself: a rename, a
  // copy that leaves the upload until it is complete, a removal. It needs no record.
  const bool recorded = !record.lists.empty() || !record.aside.empty();
  const std::string text = recorded ? PutAwayText(record) : std::string();
  if (recorded) WriteRecords(state, text);
  common::FileResult done;
  switch (step.kind) {
    case FileStep::Kind::Move:
      done = MoveReplacing(record.source, step.target, record.aside);
      if (done.ok() && step.setTime != 0) common::SetFileTime(step.target, step.setTime);
      break;
    case FileStep::Kind::Delete:
      done = common::RemoveFile(record.source);
      if (done.status == common::FileResult::Status::Missing) done = {};  // moved away already
      break;
    case FileStep::Kind::None:
      break;
  }
  // Lists that could not be written now get another try at the next run's start.
  if (done.ok() && !ApplyLists(state, record.lists)) state.UnfinishedPutAways.push_back(text);
  if (recorded) WriteRecords(state, "");
  return done;
}

namespace {

// Finishes one record: true when nothing of it is left to do.
bool Finish(RunState& state, const PutAwayRecord& record) {
  const bool sourceHere = SameFile(record.source, record.size, record.dosTime);
  std::string what = "entry of " + record.source;
  switch (record.step.kind) {
    case FileStep::Kind::Move:
      what = "move of " + record.source + " to " + record.step.target;
      if (sourceHere) {
        if (common::FileResult moved = MoveAgain(record); !moved.ok()) {
          LogActivity(state, "unfinished " + what + " (" + moved.message + ")");
          return true;  // the upload stays with its entry, and is checked again
        }
      } else if (!common::FileExists(record.step.target)) {
        LogActivity(state, "unfinished " + what + " (neither is there)");
        return true;
      } else if (!record.aside.empty()) {
        common::RemoveFile(record.aside);
      }
      if (record.step.setTime != 0) common::SetFileTime(record.step.target, record.step.setTime);
      break;
    case FileStep::Kind::Delete:
      what = "removal of " + record.source;
      if (sourceHere) {
        if (!record.step.target.empty() && !common::FileExists(record.step.target)) {
          LogActivity(state, "unfinished " + what + " (" + record.step.target + " is not there)");
          return true;
        }
        common::RemoveFile(record.source);
      }
      break;
    case FileStep::Kind::None:
      break;
  }
  const bool done = ApplyLists(state, record.lists);
  LogActivity(state, (done ? "finished   " : "unfinished ") + what);
  return done;
}

}  // namespace

void FinishInterruptedPutAway(RunState& state) {
  const std::string path = RecordPath(state);
  std::string bytes;
  if (!common::ReadWholeFile(path, bytes).ok()) return;
  std::vector<PutAwayRecord> records;
  if (!ParsePutAways(bytes, records)) {
    // Written whole or not at all: only a hand or another program makes such a file.
    LogActivity(state, "dropped    " + path + " (not a whole record)");
    records.pop_back();
  }
  state.UnfinishedPutAways.clear();
  for (const PutAwayRecord& record : records) {
    if (!Finish(state, record)) state.UnfinishedPutAways.push_back(PutAwayText(record));
  }
  WriteRecords(state, "");
}

}  // namespace quarvel
