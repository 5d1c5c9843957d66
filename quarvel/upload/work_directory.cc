/*
 * Gives an upload a folder to be unpacked in and clears it away afterwards. A WorkDirectory works
 * out its host path at construction, makes the folder in MakeEmpty or Enter, and on destruction
 * leaves it and removes what is its own. With a SpareWorkDirectory, Make first asks for the kept
 * folder and the destructor offers the emptied one back, so the spare must outlive the
 * WorkDirectory objects that point to it. EraseWorkDirectory works apart from these objects, on
 * the path text in `state`.
 */
#include "quarvel/upload/work_directory.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/picture.h"
#include "common/text/text.h"
#include "common/time/dates.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

bool IsPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

// Deletes the folder `hostFolder` with everything in it, links not followed (a link is
// deleted, never what it points to). A folder is made writable first, so that what an
// unpacker made read-only can go; what lies deeper than 64 folders stays.
void RemoveTree(const std::string& hostFolder) {
  common::SetAttributes(hostFolder, 0);
  common::EmptyFolder(hostFolder);
  common::RemoveDirectory(hostFolder);
}

}  // namespace

std::string HostPathOfWorkText(const RunState& state, const std::string& text) {
  return common::JoinHost(FullPathText(state, common::DirectoryPart(text)), common::FileNamePart(text));
}

std::string WorkDirectoryTextOf(const RunState& state, std::string_view name) {
  return common::EnsureTrailingSeparator(state.WorkRootDirectory) + std::string(name);
}

SpareWorkDirectory::SpareWorkDirectory(const RunState& state)
    : host_(HostPathOfWorkText(state, WorkDirectoryTextOf(state, kSpareWorkName))) {}

void SpareWorkDirectory::LearnFrom(const std::string& host) {
  // Once a mode is known it stays, so later folders are measured against the first one and not
  // against each other.
  if (mode_ < 0) mode_ = common::OwnFolderMode(host);
}

SpareWorkDirectory::~SpareWorkDirectory() {
  if (kept_) common::RemoveDirectory(host_);
}

bool SpareWorkDirectory::Keep(const std::string& host) {
  // Without a learned mode there is nothing to compare with, so no folder is kept before one has
  // been made in the ordinary way.
  if (kept_ || mode_ < 0 || host_.empty() || common::OwnFolderMode(host) != mode_) return false;
  std::vector<common::DirEntry> entries;
  // A search that fails counts as "not empty", since it does not show that the folder holds
  // nothing.
  if (!common::SearchDirectory(host, "*.*", entries).ok() || !entries.empty()) return false;
  kept_ = common::RenameFile(host, host_).ok();
  return kept_;
}

bool SpareWorkDirectory::TakeAs(const std::string& host) {
  // When the rename fails, `kept_` stays true, so the spare is still removed by the destructor.
  if (!kept_ || !common::RenameFile(host_, host).ok()) return false;
  kept_ = false;
  return true;
}

WorkDirectory::WorkDirectory(const RunState& state, std::string_view uploadName, SpareWorkDirectory* spare)
    : text_(WorkDirectoryTextOf(state, uploadName)),
      startHost_(common::ToHostPath(state.StartDirectory.str())),
      spare_(spare) {
  // For other names `host_` stays empty, and that is the mark MakeEmpty, Enter and the destructor
  // test before they touch the disk.
  if (IsPlainComponent(uploadName)) host_ = HostPathOfWorkText(state, text_);
}

WorkDirectory::WorkDirectory(WorkDirectory&& other) noexcept
    : text_(std::move(other.text_)),
      host_(std::exchange(other.host_, {})),
      startHost_(std::move(other.startHost_)),
      made_(other.made_),
      entered_(other.entered_),
      spare_(other.spare_) {}

WorkDirectory::~WorkDirectory() {
  if (host_.empty()) return;
  // Entered: still the current directory, or removed or made anew meanwhile (then what lies
  // under its name now is not the upload's, and only an empty folder goes).
  bool ours = made_;
  if (entered_) {
    // Asked before the change of directory, which would lose the answer. It replaces `made_`, so a
    // folder made here but swapped since is not emptied.
    ours = common::SameEntry(common::CurrentDirectory(), host_);
    common::ChangeDirectory(startHost_);
  }
  if (!ours) {
    common::RemoveDirectory(host_);
  } else if (spare_ == nullptr) {
    RemoveTree(host_);
  } else {
    common::SetAttributes(host_, 0);
    common::EmptyFolder(host_);
    // If something could not be deleted, Keep refuses the folder, so leftovers do not reach the
    // next upload through the spare.
    if (!spare_->Keep(host_)) common::RemoveDirectory(host_);
  }
}

common::FileResult WorkDirectory::Make() {
  if (spare_ == nullptr) return common::MakeDirectory(host_);
  // Emptied when it was kept; emptied again, in case anything came into it since.
  if (spare_->TakeAs(host_)) {
    common::EmptyFolder(host_);
    return {};
  }
  common::FileResult made = common::MakeDirectory(host_);
  // Learned just from a folder made this moment; the permissions of one found in place could be
  // anything.
  if (made.ok()) spare_->LearnFrom(host_);
  return made;
}

bool WorkDirectory::MakeEmpty() {
  if (host_.empty()) return false;
  common::FileResult made = Make();
  // EEXIST means that something already has this name, which is accepted and emptied below; other
  // errors end the attempt.
  if (!made.ok() && made.error != EEXIST) return false;
  if (!made.ok()) common::EmptyFolder(host_);
  made_ = true;
  return true;
}

int WorkDirectory::Enter(bool& fresh) {
  fresh = false;
  if (host_.empty()) return common::DosErrorOf(ENOTDIR);
  common::FileResult made = Make();
  fresh = made.ok();
  // Tried even when Make failed, because a folder that is already there can still be entered. Its
  // contents are kept, and `fresh` stays false to say so.
  common::FileResult entered = common::ChangeDirectory(host_);
  if (entered.ok()) {
    entered_ = true;
    return 0;
  }
  // Reports the step that matters: if the folder was made or the name was taken, the error of
  // entering it, else the error of making it. A plain file under that name gives EEXIST first, so
  // the caller gets the error of the failed change of directory.
  return made.ok() || made.error == EEXIST ? entered.DosError() : made.DosError();
}

namespace {

// Files of an upload listed one by one when its work directory is erased.
constexpr std::size_t kListedFiles = 100;

}  // namespace

void EraseWorkDirectory(RunState& state) {
  if (state.WorkDirectory.empty()) return;
  const std::string workHost = HostPathOfWorkText(state, state.WorkDirectory);
  const std::string current = common::CurrentDirectory();
  // The deletions below go by path, so this check keeps them from a folder that the process is not
  // in.
  if (current.empty() || !common::SameEntry(current, workHost)) return;

  state.console->WriteLine("Erasing Work Directory and files:");
  const bool listEach = state.config.VerboseLog || HasOutcome(state.FileOutcome, VirusFound);
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  std::size_t shownCount = 0, left = 0;
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & (common::kDirectory | common::kVolume)) != 0) continue;
    // The shown form is for the console and the log; deleting needs the real name.
    const std::string shown = ShownName(entry.name);
    // The first ones are listed and shown, the rest counted: an upload of thousands of
    // files would bury the logs and the sysop letter.
    if (shownCount == kListedFiles) {
      // Files past the limit are deleted like the others: of 250 files, 100 are shown and the
      // closing line says "and 150 more files".
      ++left;
      common::RemoveFile(common::JoinHost(workHost, entry.name));
      continue;
    }
    ++shownCount;
    if (listEach) {
      // The date is in the upper 16 bits, the time in the lower. 0x179553C0 gives date 0x1795,
      // which is day 21, month 12, year 11 + 1980 = 1991, and time 0x53C0, which is 10:30:00.
      const uint32_t date = entry.dosTime >> 16, time = entry.dosTime & 0xFFFF;
      const int32_t day = common::DayNumber(static_cast<int>(date & 31), static_cast<int>((date >> 5) & 15),
                                            static_cast<int>((date >> 9) + 1980));
      // Seconds are stored halved in five bits, hence the doubling; odd seconds cannot occur.
      const int32_t seconds = common::SecondsOfDay(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                                                   static_cast<int>((time & 31) * 2));
      // Sizes below 1024, 0 included, are listed as 1 K, unlike UploadSizeKb of the walk, which
      // gives 0 for them. Larger ones are cut down: 2047 gives 1.
      const uint64_t kb = entry.size < 1024 ? 1 : entry.size / 1024;
      LogActivity(state, " contains" + common::RightAlign(shown, 16) + " " +
                             common::FormatDate(common::DatePicture(state.country), day, state.country.dateSeparator) +
                             " " +
                             common::FormatTime(common::TimePicture(state.country), seconds, state.country.timeSeparator) +
                             " " + common::Cut(common::FormatPicture(static_cast<double>(kb), "###,###,"), 7) + " K");
    }
    common::RemoveFile(common::JoinHost(workHost, entry.name));
    state.console->Write(common::RightAlign(shown, 16));
  }
  state.console->WriteLine("");
  if (left > 0) {
    const std::string more = "and " + common::Decimal(static_cast<long long>(left)) + " more files";
    state.console->WriteLine(more);
    // The console gets the count in any case, the log just when it also got the single files.
    if (listEach) LogActivity(state, " contains   " + more);
  }
}

}  // namespace quarvel
