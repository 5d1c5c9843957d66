// The folders a run may touch. A run takes every file of the upload directory for an
// upload and moves it away, and it moves uploads into the file area and the virus folder
// under the uploader's names: pointed at the wrong folder it would take the machine's or
// the host's own files for uploads, or let an upload named USER.CTL replace the user file.
// So before anything is walked, moved or cleaned, the folders of the setup are compared,
// by identity (device and inode, after mapping) and never as texts, with the folders no
// upload may come from or go to. A refused setup stops the run with one line naming the
// setting, the path and why.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// The stop of a run without GTPATH.
inline constexpr std::string_view kGtpathNotSet = "GTPATH is not set";

/// "" when `gtpath` (the value of GTPATH) may name the host directory; else the line the run
/// stops with: kGtpathNotSet when it is empty, unless a drive map names the system root
/// (common::DriveMapsTheSystemRoot), which makes "\" the root of a real BBS drive.
std::string CheckGtpath(std::string_view gtpath);

/// "" when UploadDirectory (with HostDirectory, ProgramDirectory and StartDirectory set) may
/// be walked; else the line the run stops with. It must not be the system root, the host
/// directory or the program directory, nor hold one of the last two at any depth, nor hold
/// GT.CNF or USER.CTL (in any case). `source` names where the text came from, for example
/// "the TP= line of /srv/gt/GT.CNF".
std::string CheckUploadDirectory(const RunState& state, std::string_view source);

/// "" when UploadDirectory is apart from the folders uploads are moved to; else the line
/// the run stops with. It must not be the file area (DestinationDirectory), one of its
/// problem folders or the virus folder (VirusDirectory), nor hold the file area or the virus
/// folder at any depth (one that does not exist yet counts where it would be made). With
/// MoveUploads off (list mode, which checks a folder in place and moves only infected
/// uploads) only the virus folder counts. An empty setting is not checked. `source` as for
/// CheckUploadDirectory.
std::string CheckUploadDirectoryApart(const RunState& state, std::string_view source);

/// True when the folder at the path text `folder` is the one at the path text `inner` or
/// holds it at any depth, by identity: the folders above `inner` (above the nearest of its
/// folders that exists, when it does not) as the system resolves "..", up to the root.
bool HoldsAtAnyDepth(std::string_view folder, std::string_view inner);

/// "" when DestinationDirectory, its problem subdirectories and VirusDirectory may receive
/// uploads; else the line the run stops with. None may be the system root, the host
/// directory or the program directory; an empty setting moves nothing and is not checked.
/// `configPath` is the configuration file that holds the settings.
std::string CheckUploadTargets(const RunState& state, std::string_view configPath);

}  // namespace quarvel
