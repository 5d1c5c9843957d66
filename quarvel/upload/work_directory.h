// The work directory of an upload: a directory named after the upload inside the work
// root, where it is unpacked, checked and repacked from, and nowhere else. An object owns
// it and removes it, with what the upload left in it, when it goes: after the upload's
// check, and on a stop in the middle of one alike.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The work directory's text for the upload named `name`: WorkRootDirectory, a separator,
/// the name.
std::string WorkDirectoryTextOf(const RunState& state, std::string_view name);

/// The host path of a work directory's text (its last component taken as it is).
std::string HostPathOfWorkText(const RunState& state, const std::string& text);

/// The name of the spare work directory in the work root: no upload's (uploads never begin
/// with ".").
inline constexpr std::string_view kSpareWorkName = ".spare-work";

/// One emptied work directory kept through a walk for the next upload's, so that a walk
/// renames a folder where it would make and remove one for every upload: on a journaling
/// file system making and removing a folder costs many times a rename. The first work
/// directory that goes emptied becomes the spare (kSpareWorkName in the work root), the
/// next one made is the spare renamed, and so on; the spare is removed when the object goes.
class SpareWorkDirectory {
 public:
  explicit SpareWorkDirectory(const RunState& state);
  /// Removes the spare, when one is kept.
  ~SpareWorkDirectory();
  SpareWorkDirectory(const SpareWorkDirectory&) = delete;
  SpareWorkDirectory& operator=(const SpareWorkDirectory&) = delete;

  /// Tells the permissions of a new folder, from the work directory at the host path
  /// `host` made just now (the first one only).
  void LearnFrom(const std::string& host);
  /// Puts the folder at the host path `host` aside as the spare, when none is kept and it
  /// is as a new one: a folder of this process's user, holding nothing, with the
  /// permissions of a new folder. False otherwise: the caller removes it.
  bool Keep(const std::string& host);
  /// Renames the spare to the host path `host`, which must not exist. True when `host` is
  /// now an empty folder, as one made just now.
  bool TakeAs(const std::string& host);

 private:
  std::string host_;  // the spare's host path
  int mode_ = -1;     // the permissions of a new folder (-1: not known yet, nothing kept)
  bool kept_ = false;
};

class WorkDirectory {
 public:
  /// The work directory of the upload named `uploadName`; nothing is made yet. A name that
  /// is not one plain component ("", ".", "..", or one holding a separator) gives an object
  /// that can be neither made nor entered and touches nothing. With `spare`, the directory
  /// is the spare renamed when one is kept, and becomes the spare when it goes emptied.
  WorkDirectory(const RunState& state, std::string_view uploadName, SpareWorkDirectory* spare = nullptr);
  /// Leaves the directory for the start directory when it was entered, and removes it: with
  /// everything in it (links deleted, never followed; folders made writable first) when it
  /// was entered and is still the current directory, or was made by MakeEmpty and never
  /// entered; else only when it is empty.
  ~WorkDirectory();
  WorkDirectory(WorkDirectory&& other) noexcept;
  WorkDirectory& operator=(WorkDirectory&&) = delete;
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  /// The directory's text, as WorkDirectory holds it while the upload is checked.
  const std::string& text() const { return text_; }
  /// Its host path.
  const std::string& host() const { return host_; }

  /// Makes the directory, or empties the one a run that ended early left, so that an
  /// unpacker starts in an empty one. False when it can be neither made nor found.
  bool MakeEmpty();

  /// Makes the directory when it is missing and makes it the current directory: 0, or the
  /// DOS error of the step that failed. `fresh` tells whether it was made just now (and so
  /// holds nothing).
  int Enter(bool& fresh);

 private:
  // The spare renamed to the directory, else MakeDirectory.
  common::FileResult Make();

  std::string text_;
  std::string host_;       // "" for a name that is no plain component, or once moved from
  std::string startHost_;  // where a directory that was entered is left for
  bool made_ = false;      // made or emptied by MakeEmpty: what it holds is the upload's
  bool entered_ = false;
  SpareWorkDirectory* spare_ = nullptr;
};

/// Deletes the files of the current directory, but only when it is WorkDirectory (decided
/// by identity), logging each with its date, time and size when VerboseLog or VirusFound is
/// set. Subdirectories stay.
void EraseWorkDirectory(RunState& state);

}  // namespace quarvel
