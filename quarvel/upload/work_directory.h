// The work directory of an upload: a directory named after the upload inside the work
// root, where it is unpacked, checked and repacked from, and nowhere else. An object owns
// it and removes it, with what the upload left in it, when it goes: after the upload's
// check, and on a stop in the middle of one alike.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// The work directory's text for the upload named `name`: WorkRootDirectory, a separator,
/// the name.
std::string WorkDirectoryTextOf(const RunState& state, std::string_view name);

/// The host path of a work directory's text (its last component taken as it is).
std::string HostPathOfWorkText(const RunState& state, const std::string& text);

class WorkDirectory {
 public:
  /// The work directory of the upload named `uploadName`; nothing is made yet. A name that
  /// is not one plain component ("", ".", "..", or one holding a separator) gives an object
  /// that can be neither made nor entered and touches nothing.
  WorkDirectory(const RunState& state, std::string_view uploadName);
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
  std::string text_;
  std::string host_;       // "" for a name that is no plain component, or once moved from
  std::string startHost_;  // where a directory that was entered is left for
  bool made_ = false;      // made or emptied by MakeEmpty: what it holds is the upload's
  bool entered_ = false;
};

/// Deletes the files of the current directory, but only when it is WorkDirectory (decided
/// by identity), logging each with its date, time and size when VerboseLog or VirusFound is
/// set. Subdirectories stay.
void EraseWorkDirectory(RunState& state);

}  // namespace quarvel
