#include "quarvel/upload/put_away.h"

#include <cerrno>
#include <charconv>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/run_lock.h"
#include "quarvel/upload/processing_command.h"
#include "quarvel/upload/taken_upload.h"

namespace quarvel {

namespace {

constexpr std::string_view kRecordHeader = "QUARVEL PUT-AWAY 1\n";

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
    // The bytes and the line end after them must be there (a sum with a count near 2^64
    // would wrap round and lead the reader back to a field it has read, for ever).
    if (error != std::errc() || ptr != count.data() + count.size() || size >= text_.size() - colon - 1 ||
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

common::FileResult Refused(std::string_view call, const std::string& path, std::string_view why, int error = EEXIST) {
  common::FileResult refused;
  refused.status = common::FileResult::Status::Failed;
  refused.error = error;
  refused.message = std::string(call) + " " + path + ": " + std::string(why);
  return refused;
}

// True when the upload of `record` lies at the host path `path` unchanged: the same size
// and date-time, and, when the record knows them, the same inode and (unless `renamed`:
// the rename moved it) change time.
bool UploadAt(const PutAwayRecord& record, const std::string& path, bool renamed) {
  common::DirEntry entry;
  common::FileIdentity identity;
  if (!common::LookAtEntry(path, entry).ok() || (entry.attributes & (common::kDirectory | common::kSystem)) != 0 ||
      entry.size != record.size || entry.dosTime != record.dosTime) {
    return false;
  }
  return record.inode == 0 || (common::IdentityOf(path, identity).ok() && identity.inode == record.inode &&
                               (renamed || identity.changedNs == record.changedNs));
}

// Where the upload of `record` lies unchanged, "" when nowhere: under the private name it
// was taken to (the record's source), or under its own name again, when a signal that ended
// the run gave it that name back (`names`: the ledger's, for a private name of the hashed
// form).
std::string SourceOf(const PutAwayRecord& record, const std::vector<std::string>& names) {
  if (UploadAt(record, record.source, false)) return record.source;
  const std::string own = OwnNameOfTaken(common::FileNamePart(record.source), names);
  if (own.empty() || record.inode == 0) return "";
  const std::string ownPath = common::JoinHost(common::DirectoryPart(record.source), own);
  return UploadAt(record, ownPath, true) ? ownPath : "";
}

// True when the files at the host paths `a` and `b` hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  std::string first, second;
  return common::ReadWholeFile(a, first).ok() && common::ReadWholeFile(b, second).ok() && first == second;
}

// The folder whose lists a record changes, and whose names its file step takes: the
// destination's, else the target's.
std::string LockedFolderOf(const PutAwayRecord& record) {
  for (const ListChange& change : record.lists) {
    if (change.destination) return common::DirectoryPart(change.destination->path);
  }
  return record.step.target.empty() ? "" : common::DirectoryPart(record.step.target);
}

// The move of a record again, as far as the upload is still there unchanged: a file at the
// target now is the upload's own whole copy (a move to another file system cut off before
// the upload went), which lets the upload go, or another's, which stays, and the upload too.
common::FileResult MoveAgain(const PutAwayRecord& record, const std::string& source) {
  const std::string& target = record.step.target;
  if (!common::FileExists(target)) return common::MoveFile(source, target);
  if (!SameBytes(source, target)) return Refused("move", source, target + " is another file");
  return common::RemoveFile(source);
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

// Removes the private folder a packed archive waited in (once it is empty).
void RemovePackFolder(const std::string& pack) {
  if (!pack.empty()) common::RemoveDirectory(common::DirectoryPart(pack));
}

}  // namespace

std::string PutAwayText(const PutAwayRecord& record) {
  std::string out(kRecordHeader);
  Field(out, "source", record.source);
  Field(out, "size", record.size);
  Field(out, "time", record.dosTime);
  if (record.inode != 0) {
    Field(out, "inode", record.inode);
    Field(out, "changed", std::to_string(record.changedNs));
  }
  Field(out, "step", std::string(1, static_cast<char>(record.step.kind)));
  Field(out, "target", record.step.target);
  Field(out, "settime", record.step.setTime);
  if (!record.step.pack.empty()) {
    Field(out, "pack", record.step.pack);
    Field(out, "packinode", record.packInode);
  }
  if (record.step.comment) Field(out, "comment", "1");
  if (!record.aside.empty()) Field(out, "aside", record.aside);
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
    PutAwayRecord record;
    std::size_t used = 0;
    if (!ParsePutAway(text, record, used)) return false;
    records.push_back(std::move(record));
    text.remove_prefix(used);
  }
  return true;
}

bool ParsePutAway(std::string_view text, PutAwayRecord& whole, std::size_t& used) {
  whole = PutAwayRecord();
  used = 0;
  if (!text.starts_with(kRecordHeader)) return false;
  PutAwayRecord record;  // given out once it is whole
  FieldReader reader(text.substr(kRecordHeader.size()));
  std::string key, value;
  while (reader.Next(key, value)) {
    bool good = true;
    if (key == "end") {
      used = kRecordHeader.size() + reader.Position();
      whole = std::move(record);
      return true;
    }
    if (key == "source") {
      record.source = value;
    } else if (key == "size") {
      good = NumberOf(value, record.size);
    } else if (key == "time") {
      good = NumberOf(value, record.dosTime);
    } else if (key == "inode") {
      good = NumberOf(value, record.inode);
    } else if (key == "changed") {
      good = NumberOf(value, record.changedNs);
    } else if (key == "pack") {
      record.step.pack = value;
    } else if (key == "packinode") {
      good = NumberOf(value, record.packInode);
    } else if (key == "comment") {
      record.step.comment = value == "1";
      good = value == "0" || value == "1";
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

common::FileResult PutAwayUpload(RunState& state, const FileStep& step, std::string_view destination,
                                 std::optional<std::string> fileName,
                                 const std::function<void(const std::string& target)>& runComment) {
  PutAwayRecord record;
  record.source = state.UploadHostPath;
  record.step = step;
  common::DirEntry entry;
  if (common::LookAtEntry(record.source, entry).ok()) {
    record.size = entry.size;
    record.dosTime = entry.dosTime;
  }
  const common::FileIdentity& taken = state.UploadIdentity;
  if (taken.known()) {
    record.inode = taken.inode;
    record.changedNs = taken.changedNs;
  }
  // The lists of the folder the file goes to, and its names, are this run's until the step
  // is done (several hosts may share a file area).
  const std::string folder = !destination.empty() ? std::string(destination)
                             : step.target.empty() ? std::string()
                                                   : common::DirectoryPart(step.target);
  std::optional<ListsLock> lock;
  if (!folder.empty()) {
    lock.emplace(state, folder);
    if (!lock->held()) return Refused("lock", folder, lock->why(), EAGAIN);
  }
  if (step.kind != FileStep::Kind::None && taken.known()) {
    common::FileIdentity now;
    const common::FileResult looked = common::IdentityOf(record.source, now);
    // An erase after a move has nothing left to delete.
    const bool movedAway = step.kind == FileStep::Kind::Delete && step.target.empty() &&
                           looked.status == common::FileResult::Status::Missing;
    if (!movedAway && (!looked.ok() || !now.SameState(taken))) {
      return Refused(step.kind == FileStep::Kind::Move ? "move" : "delete", record.source,
                     "changed since it was checked", ESTALE);
    }
  }
  if (step.kind == FileStep::Kind::Delete && !step.pack.empty()) {
    common::FileIdentity packed;
    if (!common::IdentityOf(step.pack, packed).ok()) return Refused("delete", record.source, step.pack + " is not there");
    record.packInode = packed.inode;
    if (common::FileExists(step.target)) return Refused("rename", step.pack, step.target + " is there already");
  } else if (step.kind == FileStep::Kind::Delete && !step.target.empty() && !common::FileExists(step.target)) {
    return Refused("delete", record.source, "what replaces it is not there");
  }
  if (step.kind == FileStep::Kind::Move && common::FileExists(step.target)) {
    return Refused("move", record.source, step.target + " is there already");
  }
  record.lists = PlanDescriptionLists(state, destination, std::move(fileName));
  if (step.kind == FileStep::Kind::None && record.lists.empty()) return {};

  // A step with no list to change, no packed archive to put in place and no copy to make is
  // whole by itself: a rename, a removal. It needs no record (and the repack command that
  // follows a move without an entry is only a comment: a run cut off before it leaves the
  // archive without one, as the hidden copy's return does).
  // A move to another file system copies, and a run cut off between the copy and the
  // upload's removal leaves both: the record lets the next run tell the copy for the upload's.
  common::FileIdentity source, folderOfTarget;
  const bool copies = step.kind == FileStep::Kind::Move && common::IdentityOf(record.source, source).ok() &&
                      common::IdentityOf(common::DirectoryPart(step.target), folderOfTarget, true).ok() &&
                      source.device != folderOfTarget.device;
  const bool recorded = !record.lists.empty() || !step.pack.empty() || copies;
  const std::string text = recorded ? PutAwayText(record) : std::string();
  if (recorded) WriteRecords(state, text);
  common::FileResult done;
  switch (step.kind) {
    case FileStep::Kind::Move:
      done = common::MoveFile(record.source, step.target, taken.known() ? &taken : nullptr);
      if (done.ok() && step.setTime != 0) common::SetFileTime(step.target, step.setTime);
      break;
    case FileStep::Kind::Delete:
      if (!step.pack.empty()) {
        done = common::RenameFile(step.pack, step.target);
        if (!done.ok()) break;
        if (step.setTime != 0) common::SetFileTime(step.target, step.setTime);
      }
      done = common::RemoveFile(record.source);
      if (done.status == common::FileResult::Status::Missing) done = {};  // moved away already
      if (!step.pack.empty()) {
        // An upload that stays is held: its new archive leaves the file area again (to
        // the private name it waited under), so that nothing of a held upload is published.
        if (!done.ok()) {
          common::RenameFile(step.target, step.pack);
        } else {
          RemovePackFolder(step.pack);
        }
      }
      break;
    case FileStep::Kind::None:
      break;
  }
  if (done.ok()) {
    // Lists that could not be written now get another try at the next run's start.
    if (!ApplyLists(state, record.lists)) state.UnfinishedPutAways.push_back(text);
    if (step.comment && runComment) runComment(step.target);
  }
  if (recorded) WriteRecords(state, "");
  return done;
}

namespace {

// The repack command over a processed upload that a finished move put in the file area:
// its kept copy deleted at once, once the new form is on the disk.
void RunCommentOf(RunState& state, const std::string& target, uint32_t setTime) {
  const std::string workRoot = common::ToHostPath(FullPathText(state, state.WorkRootDirectory));
  const std::string kept =
      RunProcessingCommand(state, common::DirectoryPart(target), common::FileNamePart(target), workRoot);
  if (setTime != 0) common::SetFileTime(target, setTime);
  if (kept.empty()) return;
  std::vector<bool> flushed;
  common::FlushFilesToDisk({target}, flushed);
  if (!flushed.empty() && flushed[0]) common::DeleteFile(kept);
}

// Finishes one record: true when nothing of it is left to do.
bool Finish(RunState& state, const PutAwayRecord& record) {
  std::vector<std::string> names;
  for (const LeftBehindUpload& earlier : state.LeftBehind.earlier) names.push_back(earlier.name);
  const std::string source = SourceOf(record, names);
  const bool sourceHere = !source.empty();
  std::string what = "entry of " + record.source;
  std::optional<ListsLock> lock;
  if (const std::string folder = LockedFolderOf(record); !folder.empty()) {
    lock.emplace(state, folder);
    if (!lock->held()) {
      LogActivity(state, "unfinished " + what + " (" + lock->why() + ")");
      return false;  // another try at the next run
    }
  }
  switch (record.step.kind) {
    case FileStep::Kind::Move:
      what = "move of " + record.source + " to " + record.step.target;
      if (sourceHere) {
        if (common::FileResult moved = MoveAgain(record, source); !moved.ok()) {
          LogActivity(state, "unfinished " + what + " (" + moved.message + ")");
          return true;  // the upload stays with its entry, and is checked again
        }
      } else if (!common::FileExists(record.step.target)) {
        LogActivity(state, "unfinished " + what + " (neither is there)");
        return true;
      }
      if (record.step.setTime != 0) common::SetFileTime(record.step.target, record.step.setTime);
      break;
    case FileStep::Kind::Delete:
      what = "removal of " + record.source;
      if (!record.step.pack.empty() && common::FileExists(record.step.pack)) {
        common::FileIdentity there;
        const bool oursThere = common::IdentityOf(record.step.target, there).ok() && there.inode == record.packInode;
        if (!oursThere) {
          if (common::FileResult renamed = common::RenameFile(record.step.pack, record.step.target); !renamed.ok()) {
            // Another file came under the name: the packed archive is this run's own, never
            // published, and goes; the upload stays, to be checked again.
            common::DeleteFile(record.step.pack);
            RemovePackFolder(record.step.pack);
            LogActivity(state, "unfinished " + what + " (" + renamed.message + ")");
            return true;
          }
          if (record.step.setTime != 0) common::SetFileTime(record.step.target, record.step.setTime);
        }
        RemovePackFolder(record.step.pack);
      }
      if (sourceHere) {
        if (!record.step.target.empty() && !common::FileExists(record.step.target)) {
          LogActivity(state, "unfinished " + what + " (" + record.step.target + " is not there)");
          return true;
        }
        common::RemoveFile(source);
      }
      break;
    case FileStep::Kind::None:
      break;
  }
  const bool done = ApplyLists(state, record.lists);
  if (done && record.step.comment) RunCommentOf(state, record.step.target, record.step.setTime);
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
  }
  state.UnfinishedPutAways.clear();
  for (const PutAwayRecord& record : records) {
    if (!Finish(state, record)) state.UnfinishedPutAways.push_back(PutAwayText(record));
  }
  WriteRecords(state, "");
}

}  // namespace quarvel
