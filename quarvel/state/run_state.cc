#include "quarvel/state/run_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {

namespace {

// A stop in the middle of an upload's check leaves its unpacked files in the work
// directory `work` (a text), and an early unpack those of the next upload; they are erased
// so the work root can go. Only a work directory that is one
// name directly inside the work root is touched.
void EraseStoppedWorkDirectory(const RunState& state, const std::string& work) {
  const std::string& root = state.WorkRootDirectory;
  if (root.empty() || work.size() <= root.size() + 1 || work.compare(0, root.size(), root) != 0) return;
  if (work[root.size()] != '\\' && work[root.size()] != '/') return;
  std::string name = work.substr(root.size() + 1);
  if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) return;
  const std::string host = common::JoinHost(common::ToHostPath(root), name);
  if (!common::DirectoryExists(host)) return;
  common::EmptyFolder(host);
  common::RemoveDirectory(host);
}

}  // namespace

void SetOutcome(RunState& state, uint8_t bit) {
  const bool thisCall = !state.LeftBehind.currentIsEarlier;
  if (bit == Passed) {
    state.FileOutcome = kPassedValue;
    if (thisCall) state.RunOutcome = kPassedValue;
    return;
  }
  const auto mask = static_cast<uint8_t>(bit < 8 ? 1u << bit : 0u);
  constexpr uint8_t kClearPassed = 0xFF & ~kPassedValue;  // 223
  state.FileOutcome = static_cast<uint8_t>((state.FileOutcome | mask) & kClearPassed);
  if (thisCall) state.RunOutcome = static_cast<uint8_t>((state.RunOutcome | mask) & kClearPassed);
}

void DropKeptCopies(RunState& state) {
  if (state.FlushingAhead != nullptr) state.FlushingAhead->Wait();
  std::vector<std::string> uploads;
  for (const RunState::KeptCopy& copy : state.KeptCopies) uploads.push_back(copy.upload);
  std::vector<bool> flushed;
  common::FlushFilesToDisk(uploads, flushed);
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    if (flushed[i]) common::DeleteFile(state.KeptCopies[i].kept);
  }
  state.KeptCopies.clear();
}

void DropKeptCopiesOf(RunState& state, std::string_view baseName) {
  const std::string base = common::UpperCase(baseName);
  auto same = [&](const RunState::KeptCopy& copy) {
    const std::string name = common::FileNamePart(copy.upload);
    return common::UpperCase(name.substr(0, name.find('.'))) == base;
  };
  std::vector<std::string> uploads;
  for (const RunState::KeptCopy& copy : state.KeptCopies) {
    if (same(copy)) uploads.push_back(copy.upload);
  }
  if (!uploads.empty() && state.FlushingAhead != nullptr) state.FlushingAhead->Wait();
  std::vector<bool> flushed;
  common::FlushFilesToDisk(uploads, flushed);
  // Deleted even when the flush failed: the next run would put the copy back over what this
  // run writes under the name next.
  for (const RunState::KeptCopy& copy : state.KeptCopies) {
    if (same(copy)) common::DeleteFile(copy.kept);
  }
  std::erase_if(state.KeptCopies, same);
}

void CleanUpAfterStop(RunState& state) {
  for (const RunState::EarlyUnpack& early : state.EarlyUnpacks) early.run->Drop();
  DropKeptCopies(state);
  EraseStoppedWorkDirectory(state, state.WorkDirectory);
  for (const RunState::EarlyUnpack& early : state.EarlyUnpacks) EraseStoppedWorkDirectory(state, early.work);
}

}  // namespace quarvel
