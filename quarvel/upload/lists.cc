#include "quarvel/upload/lists.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

// The lines of a list as the rewrite reads them: a read past the end gives an empty line.
class LineSource {
 public:
  explicit LineSource(const std::vector<std::string>& lines) : lines_(lines) {}
  bool Eof() const { return pos_ >= lines_.size(); }
  std::string Read() { return Eof() ? std::string() : lines_[pos_++]; }

 private:
  const std::vector<std::string>& lines_;
  std::size_t pos_ = 0;
};

bool NamesUpload(std::string_view line, std::string_view name) {
  return common::Contains(common::UpperCase(line), name);
}

// The upload directory's new list as a script over the lines of the old one, so that a
// record of the change stays small however long the list: "K" + first + " " + count keeps
// old lines, "T" + length + ":" + text adds one line; one item a line.
std::string EditScript(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  std::string script;
  std::size_t next = 0;  // the first old line not passed yet
  std::size_t runStart = 0, runLength = 0;
  auto endRun = [&] {
    if (runLength > 0) script += "K" + std::to_string(runStart) + " " + std::to_string(runLength) + "\n";
    runLength = 0;
  };
  for (const std::string& line : to) {
    std::size_t at = next;
    while (at < from.size() && from[at] != line) ++at;
    if (at == from.size()) {
      endRun();
      script += "T" + std::to_string(line.size()) + ":" + line + "\n";
      continue;
    }
    if (runLength == 0 || at != runStart + runLength) {
      endRun();
      runStart = at;
    }
    ++runLength;
    next = at + 1;
  }
  endRun();
  return script;
}

// The lines an edit script makes of `from`; false for a script that does not fit them.
bool ApplyEditScript(std::string_view script, const std::vector<std::string>& from, std::vector<std::string>& to) {
  to.clear();
  std::size_t pos = 0;
  while (pos < script.size()) {
    const char kind = script[pos++];
    if (kind == 'K') {
      const std::size_t blank = script.find(' ', pos), end = script.find('\n', pos);
      if (blank == std::string_view::npos || end == std::string_view::npos || blank > end) return false;
      std::size_t first = 0, count = 0;
      const std::string_view a = script.substr(pos, blank - pos), b = script.substr(blank + 1, end - blank - 1);
      if (std::from_chars(a.data(), a.data() + a.size(), first).ec != std::errc() ||
          std::from_chars(b.data(), b.data() + b.size(), count).ec != std::errc() || first + count > from.size()) {
        return false;
      }
      to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
                from.begin() + static_cast<std::ptrdiff_t>(first + count));
      pos = end + 1;
    } else if (kind == 'T') {
      const std::size_t colon = script.find(':', pos);
      if (colon == std::string_view::npos) return false;
      std::size_t length = 0;
      const std::string_view a = script.substr(pos, colon - pos);
      if (std::from_chars(a.data(), a.data() + a.size(), length).ec != std::errc() ||
          colon + 1 + length >= script.size() || script[colon + 1 + length] != '\n') {
        return false;
      }
      to.emplace_back(script.substr(colon + 1, length));
      pos = colon + 2 + length;
    } else {
      return false;
    }
  }
  return true;
}

// The new bytes of the upload directory's list whose old bytes are `old`.
bool RewrittenList(const ListFile& file, std::string_view old, std::string& bytes) {
  std::vector<std::string> lines;
  if (!ApplyEditScript(file.payload, common::SplitDosLines(old), lines)) return false;
  bytes = common::JoinDosLines(lines);
  return true;
}

void LogUnchanged(RunState& state, const std::string& path, const std::string& why) {
  LogActivity(state, "unchanged  " + path + " (" + why + ")");
}

// The bytes of the list at the host path `path`: Ok, Missing (no list) or Failed.
common::FileResult ReadList(const std::string& path, std::string& bytes) { return common::ReadWholeFile(path, bytes); }

bool Holds(std::string_view bytes, uint64_t size, uint64_t hash) {
  return bytes.size() == size && ListHash(bytes) == hash;
}
bool BeginsWith(std::string_view bytes, uint64_t size, uint64_t hash) {
  return bytes.size() > size && ListHash(bytes.substr(0, size)) == hash;
}

// How a list stands against its change.
enum class ListState { Done, Due, DueAfterAdditions, Changed };

ListState StateOf(const ListFile& file, bool exists, std::string_view bytes) {
  const bool oldHere = exists ? file.oldExists && Holds(bytes, file.oldSize, file.oldHash) : !file.oldExists;
  if (exists && Holds(bytes, file.newSize, file.newHash)) return ListState::Done;
  if (oldHere) return ListState::Due;
  if (!exists) return ListState::Changed;
  // The longer one first: when one begins with the other, a list that begins with the
  // longer one begins with both.
  const bool oldFirst = file.oldSize > file.newSize;
  for (int pass = 0; pass < 2; ++pass) {
    const bool old = (pass == 0) == oldFirst;
    if (old && file.oldExists && BeginsWith(bytes, file.oldSize, file.oldHash)) return ListState::DueAfterAdditions;
    if (!old && BeginsWith(bytes, file.newSize, file.newHash)) return ListState::Done;
  }
  return ListState::Changed;
}

// The state of the list `file` now, its bytes in `bytes`; none (logged) when it cannot be
// read.
std::optional<ListState> ReadState(RunState& state, const ListChange& change, const ListFile& file,
                                   std::string& bytes) {
  common::FileResult read = ReadList(file.path, bytes);
  if (read.status == common::FileResult::Status::Failed) {
    LogUnchanged(state, change.logPath, read.message);
    return std::nullopt;
  }
  return StateOf(file, read.ok(), bytes);
}

ListApply ApplyDestination(RunState& state, const ListChange& change, const ListFile& file) {
  std::string bytes;
  const std::optional<ListState> now = ReadState(state, change, file, bytes);
  if (!now) return ListApply::WriteFailed;
  if (now == ListState::Done) return ListApply::Done;
  // Changed by someone else since: the lines go in unless they are there already.
  if (now == ListState::Changed && !file.payload.empty() && bytes.find(file.payload) != std::string::npos) {
    return ListApply::Done;
  }
  if (common::FileResult written = common::WriteFileAtomically(file.path, AppendedList(bytes, file.payload));
      !written.ok()) {
    LogUnchanged(state, change.logPath, written.message);
    return ListApply::WriteFailed;
  }
  return ListApply::Done;
}

ListApply ApplyUpload(RunState& state, const ListChange& change, const ListFile& file) {
  std::string bytes;
  const std::optional<ListState> now = ReadState(state, change, file, bytes);
  if (!now) return ListApply::WriteFailed;
  std::string next;
  switch (*now) {
    case ListState::Done:
      return ListApply::Done;
    case ListState::Due:
    case ListState::DueAfterAdditions:
      // The entries the host added since stay after the rewritten part.
      if (!RewrittenList(file, std::string_view(bytes).substr(0, file.oldSize), next)) {
        LogUnchanged(state, change.logPath, "the record of the change does not fit it");
        return ListApply::Left;
      }
      next += bytes.substr(std::min<std::size_t>(bytes.size(), file.oldSize));
      break;
    case ListState::Changed:
      LogUnchanged(state, change.logPath, "changed since the entry was carried");
      return ListApply::Left;
  }
  if (common::FileResult written = common::WriteFileAtomically(file.path, next); !written.ok()) {
    LogUnchanged(state, change.logPath, written.message);
    return ListApply::WriteFailed;
  }
  return ListApply::Done;
}

ListFile Planned(const std::string& path, bool exists, std::string_view oldBytes, std::string_view newBytes,
                 std::string payload) {
  ListFile file;
  file.path = path;
  file.oldExists = exists;
  file.oldSize = oldBytes.size();
  file.oldHash = ListHash(oldBytes);
  file.newSize = newBytes.size();
  file.newHash = ListHash(newBytes);
  file.payload = std::move(payload);
  return file;
}

}  // namespace

std::string NameFileInEntry(std::string_view line, std::string_view upperName, std::string_view fileName) {
  const std::size_t at = upperName.empty() ? std::string::npos : common::UpperCase(line).find(upperName);
  if (at == std::string::npos) return std::string(line);
  std::string result = std::string(line.substr(0, at)) + std::string(fileName) +
                       std::string(line.substr(at + upperName.size()));
  return common::Cut(result, common::kMaxLine);
}

bool IsContinuationLine(std::string_view line) { return line.empty() || line[0] == ' '; }

ListRewrite RewriteDescriptionLines(const std::vector<std::string>& lines, std::string_view name, ListCase listCase,
                                    const std::optional<std::string>& fileName) {
  ListRewrite out;
  LineSource source(lines);
  // Every line written beside the file that names the upload names the file.
  auto named = [&](const std::string& line) { return fileName ? NameFileInEntry(line, name, *fileName) : line; };
  do {
    std::string line = source.Read();
    switch (listCase) {
      case ListCase::Carry:
        if (NamesUpload(line, name)) {
          out.carried.push_back(named(line));
          out.carried.push_back(named(source.Read()));
          line = source.Read();
          while (IsContinuationLine(line) && !source.Eof()) {
            out.carried.push_back(named(line));
            line = source.Read();
          }
        }
        out.kept.push_back(line);
        break;
      case ListCase::Remove:
        if (NamesUpload(line, name)) {
          do {
            line = source.Read();
          } while (IsContinuationLine(line) && !source.Eof());
        }
        if (!(source.Eof() && line.empty())) out.kept.push_back(line);
        break;
      case ListCase::InPlace:
        if (NamesUpload(line, name)) line = named(line);
        if (!(source.Eof() && line.empty())) out.kept.push_back(line);
        break;
    }
  } while (!source.Eof());
  return out;
}

uint64_t ListHash(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string AppendedList(std::string_view bytes, std::string_view lines) {
  std::string head(bytes), tail;
  if (const std::size_t mark = head.find('\x1A'); mark != std::string::npos) {
    tail = head.substr(mark);
    head.resize(mark);
    if (tail.find_first_not_of('\x1A') == std::string::npos) tail.clear();
  }
  if (!head.empty() && head.back() != '\n' && head.back() != '\r') head += "\r\n";
  return head + std::string(lines) + tail;
}

std::vector<ListChange> PlanDescriptionLists(RunState& state, std::string_view destination,
                                             std::optional<std::string> fileName) {
  std::vector<ListChange> changes;
  // The upload's whole name: the file-name part of CurrentUpload is cut with it at 255
  // characters, and a cut name would take other entries that begin the same way.
  const std::string name = common::UpperCase(state.UploadName.empty() ? common::FileNamePart(state.CurrentUpload.str())
                                                                      : state.UploadName);
  const std::string uploadDirectory = common::EnsureTrailingSeparator(FullPathText(state, state.UploadDirectory.str()));
  // The log lines name the list by its text, the disk work goes through the host path.
  const std::string uploadHost = common::EnsureTrailingSeparator(HostDirectoryOf(state, uploadDirectory));
  // A temporary list an earlier run left (this one rewrites lists under names of its own):
  // once per run is enough, it makes none.
  if (!state.LeftoverListRemoved) {
    common::RemoveFile(uploadHost + state.config.TempListName.str());
    state.LeftoverListRemoved = true;
  }
  const std::string target = FullPathText(state, destination);
  // What a run killed in the middle of a rewrite left of the destination's lists (the
  // upload directory's go at the start of the run), once per run: under the run lock no
  // other run can leave more meanwhile.
  auto& cleared = state.ListDirectoriesCleared;
  if (!target.empty() && std::find(cleared.begin(), cleared.end(), target) == cleared.end()) {
    common::RemoveStaleTemporaries(target);
    cleared.push_back(target);
  }
  ListCase listCase = ListCase::Carry;
  if (target.empty()) {
    listCase = ListCase::Remove;
  } else if (common::SameEntry(target, uploadHost)) {
    listCase = ListCase::InPlace;
  }

  for (const auto& listName : state.config.DescriptionLists) {
    if (state.config.VerboseLog) state.console->WriteLine("Updating   " + listName.str());
    const std::string logPath = uploadDirectory + listName.str();
    bool exists = false;
    const std::string listHost = HostPathInUploadDirectory(state, uploadHost, listName.str(), exists);
    if (!exists) continue;
    std::string bytes;
    if (common::FileResult read = ReadList(listHost, bytes); !read.ok()) {
      LogUnchanged(state, logPath, read.message);
      continue;
    }
    const std::vector<std::string> lines = common::SplitDosLines(bytes);
    const ListRewrite rewrite = RewriteDescriptionLines(lines, name, listCase, fileName);
    ListChange change;
    change.logPath = logPath;
    if (listCase == ListCase::Carry && !rewrite.carried.empty()) {
      const std::string targetList = common::ToHostPath(common::EnsureTrailingSeparator(target) + listName.str());
      std::string old;
      common::FileResult read = ReadList(targetList, old);
      if (read.status == common::FileResult::Status::Failed) {
        LogUnchanged(state, logPath, read.message);
        continue;
      }
      const std::string lines = common::JoinDosLines(rewrite.carried);
      change.destination = Planned(targetList, read.ok(), old, AppendedList(old, lines), lines);
    }
    // Nothing left the list and nothing was renamed: it stays as it is, bytes and all.
    if (rewrite.kept != lines) {
      change.upload = Planned(listHost, true, bytes, common::JoinDosLines(rewrite.kept), EditScript(lines, rewrite.kept));
    }
    if (change.destination || change.upload) changes.push_back(std::move(change));
  }
  return changes;
}

ListApply ApplyListChange(RunState& state, const ListChange& change) {
  if (change.destination) {
    if (const ListApply applied = ApplyDestination(state, change, *change.destination); applied != ListApply::Done) {
      return applied;
    }
  }
  return change.upload ? ApplyUpload(state, change, *change.upload) : ListApply::Done;
}

void UpdateDescriptionLists(RunState& state, std::string_view destination, std::optional<std::string> fileName) {
  for (const ListChange& change : PlanDescriptionLists(state, destination, std::move(fileName))) {
    ApplyListChange(state, change);
  }
}

}  // namespace quarvel
