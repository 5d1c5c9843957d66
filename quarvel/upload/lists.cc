#include "quarvel/upload/lists.h"

#include <algorithm>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/text_file.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/upload/walk.h"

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

// Appends `lines` to the list at `path` (made when missing), replacing the whole file at
// once. The lines go where every reader of the list stops: at its first end-of-file mark,
// else at its end; a last line without its line end gets one first. Marks at the very end
// go; bytes after a mark inside the list (lists joined by old tools) stay after the lines.
common::FileResult AppendToList(const std::string& path, const std::vector<std::string>& lines) {
  std::string bytes;
  common::FileResult read = common::ReadWholeFile(path, bytes);
  if (read.status == common::FileResult::Status::Failed) return read;
  if (read.ok() && lines.empty()) return read;
  std::string tail;
  if (const std::size_t mark = bytes.find('\x1A'); mark != std::string::npos) {
    tail = bytes.substr(mark);
    bytes.resize(mark);
    if (tail.find_first_not_of('\x1A') == std::string::npos) tail.clear();
  }
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += "\r\n";
  return common::WriteFileAtomically(path, bytes + common::JoinDosLines(lines) + tail);
}

void LogUnchanged(RunState& state, const std::string& path, const std::string& why) {
  LogActivity(state, "unchanged  " + path + " (" + why + ")");
}

bool SlotEnabled(const RunState& state) {
  return state.ArchiverSlot >= 0 && state.ArchiverSlot < kArchiverSlots &&
         state.config.UnpackCommands[state.ArchiverSlot].str() != kSlotNotUsed;
}

}  // namespace

std::string ReplaceListExtension(std::string_view line, std::string_view type) {
  std::size_t dot = line.find('.');
  if (dot == std::string_view::npos) return std::string(line);
  std::size_t rest = std::min(line.size(), dot + 4);
  std::string result = std::string(line.substr(0, dot + 1)) + std::string(type) + std::string(line.substr(rest));
  return common::Cut(result, common::kMaxLine);
}

bool IsContinuationLine(std::string_view line) { return line.empty() || line[0] == ' '; }

ListRewrite RewriteDescriptionLines(const std::vector<std::string>& lines, std::string_view name, ListCase listCase,
                                    const std::optional<std::string>& newType) {
  ListRewrite out;
  LineSource source(lines);
  do {
    std::string line = source.Read();
    switch (listCase) {
      case ListCase::Carry:
        if (NamesUpload(line, name)) {
          out.carried.push_back(newType ? ReplaceListExtension(line, *newType) : line);
          out.carried.push_back(source.Read());
          line = source.Read();
          while (IsContinuationLine(line) && !source.Eof()) {
            out.carried.push_back(line);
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
        if (newType && NamesUpload(line, name)) line = ReplaceListExtension(line, *newType);
        if (!(source.Eof() && line.empty())) out.kept.push_back(line);
        break;
    }
  } while (!source.Eof());
  return out;
}

void UpdateDescriptionLists(RunState& state, std::string_view upload, std::string_view destination) {
  for (const auto& listName : state.config.DescriptionLists) {
    UpdateDescriptionList(state, upload, listName.str(), destination);
  }
}

void UpdateDescriptionList(RunState& state, std::string_view upload, std::string_view listName,
                           std::string_view destination) {
  if (state.config.VerboseLog) state.console->WriteLine("Updating   " + std::string(listName));
  // The upload's whole name: the file-name part of CurrentUpload is cut with it at 255
  // characters, and a cut name would take other entries that begin the same way.
  const std::string name = common::UpperCase(state.UploadName.empty() ? common::FileNamePart(upload) : state.UploadName);
  const std::string uploadDirectory = common::EnsureTrailingSeparator(FullPathText(state, state.UploadDirectory.str()));
  // The log lines name the list by its text, the disk work goes through the host path.
  const std::string uploadHost = common::EnsureTrailingSeparator(HostDirectoryOf(state, uploadDirectory));
  // A temporary list an earlier run left (this one rewrites lists under names of its own):
  // once per run is enough, it makes none.
  if (!state.LeftoverListRemoved) {
    common::RemoveFile(uploadHost + state.config.TempListName.str());
    state.LeftoverListRemoved = true;
  }
  const std::string listPath = uploadDirectory + std::string(listName);
  const std::string listHost = uploadHost + std::string(listName);
  if (!common::FileExists(listHost)) return;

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
  std::optional<std::string> newType;
  if (SlotEnabled(state) &&
      (listCase == ListCase::InPlace ||
       (listCase == ListCase::Carry && state.ExtensionRenameAllowed && state.FileOutcome == kPassedValue))) {
    newType = state.config.RepackType.str();
  }

  common::TextFileReader reader;
  if (common::FileResult opened = reader.Open(listHost); !opened.ok()) {
    LogUnchanged(state, listPath, opened.message);
    return;
  }
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  const int readError = reader.Error();
  reader.Close();
  if (readError != 0) {
    LogUnchanged(state, listPath, "read error " + common::Decimal(readError));
    return;
  }

  ListRewrite rewrite = RewriteDescriptionLines(lines, name, listCase, newType);
  if (listCase == ListCase::Carry) {
    const std::string targetList = common::EnsureTrailingSeparator(target) + std::string(listName);
    if (common::FileResult appended = AppendToList(targetList, rewrite.carried); !appended.ok()) {
      LogUnchanged(state, listPath, appended.message);
      return;
    }
  }
  if (rewrite.kept == lines) return;  // nothing left the list and nothing was renamed
  if (common::FileResult written = common::WriteFileAtomically(listHost, common::JoinDosLines(rewrite.kept)); !written.ok()) {
    LogUnchanged(state, listPath, written.message);
  }
}

}  // namespace quarvel
