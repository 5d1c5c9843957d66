// Names and paths as the upload room uses them: the host path of a directory text, mapped
// once for the run, names looked up in the upload directory and the file area, and an
// outside name as log lines show it.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/activity_log.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The host path of a directory text, as common::ToHostPath gives it, mapped once for the
/// run: the upload directory's upper-cased text would otherwise be looked up again, name by
/// name and ignoring case, several times for every upload. Keeps the last text asked for.
std::string HostDirectoryOf(RunState& state, std::string_view directoryText);

/// common::ToHostPath(uploadHost + name, exists) for one name in the upload directory at
/// the host path `uploadHost` (ending with "/"), as it answers now: the folder is read once
/// for a name that is not there as written, and again only when an entry of that name
/// (ignoring case) is made, removed or renamed in it (common::WatchedFolder), not once for
/// every upload.
std::string HostPathInUploadDirectory(RunState& state, std::string_view uploadHost, std::string_view name,
                                      bool& exists);

/// common::NameInDirectory(directory, name) as it answers now, for a folder the run asks
/// after for every upload (the file area, where each upload's name is looked for): read
/// once, and kept up to date by the kernel's notes of every change (common::WatchedFolders).
std::string NameInFolder(RunState& state, std::string_view directory, std::string_view name);

/// `text` (a reason made of a system call's message) with the private name the upload lies
/// under while it is checked told as its own name, the name it has when the sysop reads
/// the reason. Unchanged while the upload is not taken.
std::string AsOwnName(const RunState& state, std::string text);

/// An outside name as log lines show it: common::SafeText, the one safe form of every name
/// in the logs and the letters (control characters become "?").
std::string ShownName(std::string_view name);

}  // namespace quarvel
