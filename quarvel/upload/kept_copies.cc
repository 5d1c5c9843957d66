#include "quarvel/upload/kept_copies.h"

#include <algorithm>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

constexpr std::string_view kKeptSuffix = ".quarvel-keep";

}  // namespace

std::string KeptName(std::string_view name) { return "." + std::string(name) + std::string(kKeptSuffix); }

bool SetUploadAside(const std::string& own, const std::string& kept) {
  if (!common::RenameFile(own, kept).ok()) return false;
  if (common::CopyFile(kept, own, false).ok()) return true;
  // Back under its own name; if even that fails, it is put back after the command.
  return !common::RenameFile(kept, own).ok();
}

void PutKeptBack(const std::string& own, const std::string& kept) {
  if (common::FileExists(own)) common::DeleteFile(own);
  common::RenameFile(kept, own);
}

void RestoreKeptUploads(RunState& state) {
  // The file area, and the upload directory, where list mode leaves processed uploads.
  for (const std::string& setting : {state.config.DestinationDirectory.str(), state.UploadDirectory.str()}) {
    const std::string directory = FullPathText(state, setting);
    if (directory.empty()) continue;
    std::vector<common::DirEntry> entries;
    common::SearchDirectory(directory, "*.*", entries);
    for (const common::DirEntry& entry : entries) {
      const std::string& name = entry.name;
      if ((entry.attributes & (common::kDirectory | common::kSystem)) != 0 || name.size() <= kKeptSuffix.size() + 1 ||
          name[0] != '.' || !name.ends_with(kKeptSuffix)) {
        continue;
      }
      const std::string own = name.substr(1, name.size() - 1 - kKeptSuffix.size());
      LogActivity(state, "restored   " + common::EnsureTrailingSeparator(directory) + ShownName(own));
      PutKeptBack(common::JoinHost(directory, own), common::JoinHost(directory, name));
    }
  }
}

namespace {

// The upper-cased base name (the part before the first ".") of the file at a host path.
std::string BaseKeyOf(const std::string& path) {
  const std::string name = common::FileNamePart(path);
  return common::UpperCase(name.substr(0, name.find('.')));
}

}  // namespace

void KeptCopies::Add(const std::string& upload, const std::string& kept) {
  copies_.push_back({upload, kept, BaseKeyOf(upload)});
  bases_.insert(copies_.back().base);
  if (flushing_ == nullptr) flushing_ = std::make_unique<common::FlushAhead>();
  flushing_->Add(upload);
}

void KeptCopies::TakeFlushedAhead() {
  if (flushing_ == nullptr) return;
  const std::unordered_set<std::string> flushed = flushing_->Wait();
  if (flushed.empty()) return;
  for (Copy& copy : copies_) {
    if (flushed.contains(copy.upload)) copy.flushed = true;
  }
}

std::vector<bool> KeptCopies::FlushRest(const std::vector<const Copy*>& copies) {
  std::vector<std::string> rest;
  for (const Copy* copy : copies) {
    if (!copy->flushed) rest.push_back(copy->upload);
  }
  std::vector<bool> restFlushed;
  common::FlushFilesToDisk(rest, restFlushed);
  std::vector<bool> flushed(copies.size(), true);
  for (std::size_t i = 0, next = 0; i < copies.size(); ++i) {
    if (!copies[i]->flushed) flushed[i] = restFlushed[next++];
  }
  return flushed;
}

void KeptCopies::DropAll() {
  TakeFlushedAhead();
  std::vector<const Copy*> all;
  for (const Copy& copy : copies_) all.push_back(&copy);
  const std::vector<bool> flushed = FlushRest(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (flushed[i]) common::DeleteFile(all[i]->kept);
  }
  copies_.clear();
  bases_.clear();
}

void KeptCopies::DropOf(std::string_view baseName) {
  const std::string base = common::UpperCase(baseName);
  // Asked for every upload, over a list that grows with each: most have no copy of theirs.
  auto counted = bases_.find(base);
  if (counted == bases_.end()) return;
  bases_.erase(counted);
  auto same = [&](const Copy& copy) { return copy.base == base; };
  TakeFlushedAhead();
  std::vector<const Copy*> ofBase;
  for (const Copy& copy : copies_) {
    if (same(copy)) ofBase.push_back(&copy);
  }
  FlushRest(ofBase);
  // Deleted even when the flush failed: the next run would put the copy back over what this
  // run writes under the name next.
  for (const Copy* copy : ofBase) common::DeleteFile(copy->kept);
  std::erase_if(copies_, same);
}

}  // namespace quarvel
