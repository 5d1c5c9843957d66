// The uploads kept as they came while the repack command works on them in the file area.
//
// A packer that replaces an archive (zip) deletes it first and then renames its new file
// into its place; a run killed between the two, or a power cut before the new file is on
// the disk, must not take the upload with it. So before the repack command runs over a
// processed upload in the file area, the upload is renamed to a hidden name beside it
// ("." + name + ".quarvel-keep"), where it stays on the disk as it is, and the packer gets
// a copy under the upload's name. A copy, not a second name (hard link): zip rewrites an
// archive that has more than one name in place. The hidden copy goes once the new form is
// on the disk; a run cut off before leaves it, and the next run puts it back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/platform/flush_ahead.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The hidden name of the upload named `name` while it is kept: "." + name + ".quarvel-keep".
std::string KeptName(std::string_view name);

/// Renames the upload at the host path `own` to the host path `kept` and copies it back
/// under `own`. False when it stays alone under its own name (the packer then works on it
/// unguarded, as it would without).
bool SetUploadAside(const std::string& own, const std::string& kept);

/// Puts the hidden copy `kept` back under the upload's own name `own`, over whatever lies
/// there.
void PutKeptBack(const std::string& own, const std::string& kept);

/// What a run cut off before its flush left in the file area (and in the upload directory,
/// where list mode processes uploads): every hidden copy there is
/// put back under the upload's own name, over what is there (logging "restored   " +
/// path), since what lies under the name may be cut short or not on the disk. Only the
/// comment the repack command added is lost. Called when the walk starts.
void RestoreKeptUploads(RunState& state);

/// The processed uploads of a walk whose new form waits for the disk, each with its hidden
/// copy. The new forms are flushed on a thread of their own while the walk goes on. When
/// the object goes, every new form is put on the disk and the hidden copies deleted
/// (DropAll): at the end of the walk, and on a stop in the middle of it alike.
class KeptCopies {
 public:
  KeptCopies() = default;
  ~KeptCopies() { DropAll(); }
  KeptCopies(const KeptCopies&) = delete;
  KeptCopies& operator=(const KeptCopies&) = delete;

  /// Adds the new form at the host path `upload` (under the upload's name), kept as it came
  /// at the host path `kept`; its flush starts at once.
  void Add(const std::string& upload, const std::string& kept);

  /// Puts the new forms on the disk (all flushed together) and then deletes their hidden
  /// copies; a copy whose new form could not be flushed stays, for the next run to put
  /// back. Leaves nothing kept.
  void DropAll();

  /// The same for the new forms whose upload name has the base name (the part before the
  /// first ".") `baseName`, ignoring case: the names an upload of that base name may write
  /// in the file area. Each is flushed on its own, and its hidden copy deleted even when
  /// that fails, since the next run would put it back over what comes under the name.
  void DropOf(std::string_view baseName);

 private:
  struct Copy {
    std::string upload;  // host path of the new form, under the upload's name
    std::string kept;    // host path of the hidden copy
    std::string base;    // the upload name's base name, upper-cased
    bool flushed = false;  // put on the disk by the flusher since it was added
  };
  // Waits for the flusher and marks the copies whose new form it put on the disk.
  void TakeFlushedAhead();
  // Flushes the new forms of `copies` that the flusher did not; true for each one on the disk.
  static std::vector<bool> FlushRest(const std::vector<const Copy*>& copies);
  std::vector<Copy> copies_;
  std::unordered_set<std::string> bases_;  // the base names of the copies
  std::unique_ptr<common::FlushAhead> flushing_;  // made with the first new form
};

}  // namespace quarvel
