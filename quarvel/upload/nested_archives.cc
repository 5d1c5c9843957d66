#include "quarvel/upload/nested_archives.h"

#include <algorithm>
#include <set>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/process.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/uncheckable_entries.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

// The folders of inner archives: ".inner-1", ".inner-2"... inside the folder that holds the
// archive, the first name that nothing there has.
constexpr std::string_view kFolderPrefix = ".inner-";

// The name of the copy of an inner archive whose own name could be read as a pattern, in the
// work root: ".inner." + its extension.
constexpr std::string_view kAliasPrefix = ".inner.";

using std::chrono::milliseconds;

std::string Levels(uint32_t depth) { return common::Decimal(depth) + (depth == 1 ? " level" : " levels"); }

// Makes a new folder in the folder at the host path `folderHost`; its host path, "" when none
// can be made.
std::string MakeFolderIn(const std::string& folderHost, std::size_t tries, std::string& why) {
  for (std::size_t n = 1; n <= tries; ++n) {
    const std::string folder = common::JoinHost(folderHost, std::string(kFolderPrefix) + common::Decimal(n));
    if (common::FileExists(folder)) continue;
    const common::FileResult made = common::MakeDirectory(folder);
    if (made.ok()) return folder;
    why = made.message;
    return "";
  }
  why = "every name is taken";
  return "";
}

}  // namespace

NestedArchives::NestedArchives(RunState& state, milliseconds unpackTime) : state_(state), timeUsed_(unpackTime) {}

NestedArchives::~NestedArchives() { Remove(); }

void NestedArchives::Remove() {
  for (const std::string& folder : folders_) {
    common::EmptyFolder(folder);
    common::RemoveDirectory(folder);
  }
  folders_.clear();
}

bool NestedArchives::Unpack(const std::string& workHost, const std::vector<common::DirEntry>& entries) {
  if (state_.config.NestedArchiveDepth == 0) return true;
  uploadEntries_ = &entries;
  UnpackIn(workHost, "", 1, entries);
  uploadEntries_ = nullptr;
  if (!folders_.empty() && holdReason_.empty()) CheckUploadFolder(workHost, entries);
  return holdReason_.empty();
}

void NestedArchives::UnpackIn(const std::string& folderHost, const std::string& prefix, uint32_t level,
                              const std::vector<common::DirEntry>& entries) {
  const uint32_t depth = std::min(state_.config.NestedArchiveDepth, kNestedArchiveDepthMost);
  for (const common::DirEntry& entry : entries) {
    if (!holdReason_.empty()) return;
    // An empty file hides nothing: it is scanned as one, not unpacked.
    if (entry.type != common::EntryType::Regular || entry.size == 0) continue;
    const int slot = UnpackSlotOf(state_, ArchiveExtensionOf(entry.name));
    if (slot < 0) continue;
    const std::string shown = prefix + entry.name;
    if (level > depth) {
      LogActivity(state_, "too deep   " + common::FileNamePart(state_.CurrentUpload.str()) + ":" + ShownName(shown) +
                              " (level " + common::Decimal(level) + ", NestedArchiveDepth " +
                              common::Decimal(state_.config.NestedArchiveDepth) + ": scanned as a file)");
      continue;
    }
    UnpackOne(folderHost, entry, shown, slot, level);
  }
}

void NestedArchives::Fail(const std::string& loggedName, const std::string& why) {
  LogActivity(state_, "inner fail " + ShownName(loggedName) + ": " + why + " (cannot be checked)");
  MarkUncheckable();
}

void NestedArchives::MarkUncheckable() {
  SetOutcome(state_, UnpackFailed);
  uncheckable_ = true;
}

void NestedArchives::Count(const common::DirEntry& entry) {
  bytesUsed_ += entry.size;
  ++filesUsed_;
}

std::string NestedArchives::LimitsLeft(common::RunOptions& options) const {
  const Configuration& config = state_.config;
  const std::string everything = " for everything unpacked of the upload";
  if (config.UnpackSizeLimit > 0) {
    const uint64_t limit = static_cast<uint64_t>(config.UnpackSizeLimit) * 1024;
    if (bytesUsed_ >= limit)
      return "UnpackSizeLimit (" + common::Decimal(config.UnpackSizeLimit) + " Kb" + everything + ") is reached";
    options.writeLimitBytes = limit - bytesUsed_;
  }
  if (config.UnpackFileLimit > 0) {
    if (filesUsed_ >= config.UnpackFileLimit)
      return "UnpackFileLimit (" + common::Decimal(config.UnpackFileLimit) + " files" + everything + ") is reached";
    options.writeLimitFiles = config.UnpackFileLimit - filesUsed_;
  }
  if (config.ProgramTimeLimit > 0) {
    const milliseconds limit = std::chrono::seconds(config.ProgramTimeLimit);
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(limit - timeUsed_);
    if (timeUsed_ >= limit || left.count() < 1) {
      return "ProgramTimeLimit (" + common::Decimal(config.ProgramTimeLimit) +
             " s for every unpacker of the upload) is used up";
    }
    options.timeLimitSeconds = static_cast<unsigned>(left.count());
  }
  return "";
}

void NestedArchives::UnpackOne(const std::string& folderHost, const common::DirEntry& archive,
                               const std::string& shown, int slot, uint32_t level) {
  const std::string loggedName = common::FileNamePart(state_.CurrentUpload.str()) + ":" + shown;
  if (uploadEntries_ != nullptr) {
    // The upload's own files count against the limits first (its work directory as the scan
    // listed it: what is left there of what its unpacker wrote).
    for (const common::DirEntry& entry : *uploadEntries_) Count(entry);
    uploadEntries_ = nullptr;
  }
  common::RunOptions options = ArchiverOptions(state_, folderHost, true);
  if (const std::string over = LimitsLeft(options); !over.empty()) return Fail(loggedName, over);
  std::string why;
  const std::string folder = MakeFolderIn(folderHost, 1000, why);
  if (folder.empty()) return Fail(loggedName, "its folder cannot be made (" + why + ")");
  if (level == 1) folders_.push_back(folder);
  options.workingDirectory = folder;

  // The unpacker reads the archive through its name relative to its own folder, which lies
  // in the archive's: the path names neither the upload nor any other outside name but the
  // archive's own. A name that an unpacker could read as a pattern is unpacked from a copy.
  std::string sourceDirectory, sourceName = "../" + archive.name, alias;
  if (NeedsAlias(archive.name)) {
    sourceDirectory = common::EnsureTrailingSeparator(FullPathText(state_, state_.WorkRootDirectory));
    sourceName = std::string(kAliasPrefix) + ArchiveExtensionOf(archive.name);
    alias = common::JoinHost(sourceDirectory, sourceName);
    common::DeleteFile(alias);
    if (const common::FileResult copied = common::CopyFile(common::JoinHost(folderHost, archive.name), alias, false);
        !copied.ok()) {
      return Fail(loggedName, "it cannot be copied under a plain name (" + copied.message + ")");
    }
  }
  const common::RunResult run = common::RunDirect(UnpackCommand(state_, slot, sourceDirectory, sourceName), options);
  timeUsed_ += run.ran;
  auto dropAlias = [&] {
    if (!alias.empty()) common::DeleteFile(alias);
  };
  if (run.startError != 0) {
    dropAlias();
    holdReason_ = StartFailureReason("unpacker", state_.config.UnpackCommands[slot].str(), run.startError);
    return;
  }
  if (run.timedOut || run.limitExceeded) {
    dropAlias();
    const Configuration& config = state_.config;
    return Fail(loggedName,
                run.spaceLow ? std::string("the disk space ran low")
                             : "its unpacker was stopped by the limits for everything unpacked of the upload "
                               "(UnpackSizeLimit " + common::Decimal(config.UnpackSizeLimit) + " Kb, UnpackFileLimit " +
                                   common::Decimal(config.UnpackFileLimit) + " files, ProgramTimeLimit " +
                                   common::Decimal(config.ProgramTimeLimit) + " s)");
  }
  if (run.exitStatus != 0) {
    dropAlias();
    return Fail(loggedName, "un-packing error (" + PackingErrorCode(0, run.exitStatus) + ")");
  }
  if (state_.config.VerboseLog) LogActivity(state_, "unpacked   " + ShownName(loggedName));
  // Its findings are logged as an upload's are, each "(cannot be checked)".
  if (FindUncheckableEntries(state_, slot, folder, sourceDirectory, sourceName, loggedName)) MarkUncheckable();
  dropAlias();

  std::vector<common::DirEntry> inner;
  common::SearchDirectory(folder, "*.*", inner);
  for (const common::DirEntry& entry : inner) {
    Count(entry);
    if (entry.type == common::EntryType::Regular)
      files_.push_back({common::JoinHost(folder, entry.name), shown + "\\" + entry.name});
  }
  UnpackIn(folder, shown + "\\", level + 1, inner);
}

void NestedArchives::CheckUploadFolder(const std::string& workHost, const std::vector<common::DirEntry>& entries) {
  // What is repacked is what was scanned: the upload's own files, as the scan listed them.
  std::vector<common::DirEntry> now;
  common::SearchDirectory(workHost, "*.*", now);
  std::set<std::string> before, after;
  for (const common::DirEntry& entry : entries) before.insert(entry.name);
  for (const common::DirEntry& entry : now) {
    const std::string host = common::JoinHost(workHost, entry.name);
    if (std::find(folders_.begin(), folders_.end(), host) == folders_.end()) after.insert(entry.name);
  }
  if (before != after) {
    Fail(common::FileNamePart(state_.CurrentUpload.str()), "an inner archive's unpacker wrote into the upload's files");
  }
}

std::string NestedArchiveDepthText(const Configuration& config) {
  const uint32_t depth = config.NestedArchiveDepth;
  if (depth == 0) return "0: not unpacked, each is scanned as a file";
  if (depth > kNestedArchiveDepthMost) {
    return common::Decimal(depth) + ": " + Levels(kNestedArchiveDepthMost) + " (the most) unpacked and scanned too";
  }
  return Levels(depth) + ": unpacked and scanned too";
}

}  // namespace quarvel
