// Where a run finds things: the program's own directory and base name, the host directory
// from GTPATH, the work root under it, and the upload directory from GT.CNF.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// The problem subdirectories of DestinationDirectory.
inline constexpr std::string_view kBadFileDirectory = "BADFI";
inline constexpr std::string_view kUnwantedDirectory = "IDIOT";
inline constexpr std::string_view kNoDocDirectory = "NODOC";
inline constexpr std::string_view kNotPdDirectory = "NOTPD";
inline constexpr std::string_view kProblemDirectories[] = {kBadFileDirectory, kUnwantedDirectory, kNoDocDirectory,
                                                          kNotPdDirectory};

/// Longest path text the directories may hold, a separator included.
inline constexpr std::size_t kMaxDirectoryText = 255;

/// Sets ProgramDirectory and ProgramBaseName from the program's absolute path (as
/// common::ProgramPath gives it), and the three log file names beside the program.
/// False, with `message`, when the directory does not fit into its 255 characters.
bool SetProgramLocation(RunState& state, std::string_view programPath, std::string& message);

/// The configuration file: ProgramDirectory + ProgramBaseName + ".CFG".
std::string ConfigurationPath(const RunState& state);

/// A directory or path text made full: a text that begins with a separator or a drive
/// letter and ":" stays as it is; any other is taken against StartDirectory (so that no
/// path ever depends on the current directory, which during a check is the work directory).
/// "" stays "".
std::string FullPathText(const RunState& state, std::string_view pathText);

/// Sets HostDirectory from `gtpath` (a separator appended when it lacks one; "" gives "\")
/// and WorkRootDirectory = HostDirectory + "S.zup". False, with `message`, when the value
/// does not fit into 255 characters with its separator. Makes no directory.
bool SetHostDirectory(RunState& state, std::string_view gtpath, std::string& message);

/// The work root of a run (WorkRootDirectory): made when the object is made, removed when it
/// goes, at the end of a run and on a stop alike. Errors are ignored: an existing directory
/// is used, one that is not empty stays.
class WorkRoot {
 public:
  /// Makes WorkRootDirectory and erases what a run that was cut off (a crash, kill -9) left
  /// in it: every entry, folders with all they hold, links deleted and never followed. Only
  /// a work root that is a real folder is emptied. Made under the run lock, so no other run
  /// is using it.
  explicit WorkRoot(const RunState& state);
  /// Removes the work root, unless Keep was called.
  ~WorkRoot();
  WorkRoot(const WorkRoot&) = delete;
  WorkRoot& operator=(const WorkRoot&) = delete;

  /// Leaves the work root in place when the object goes: for a run that ends at once.
  void Keep() { directory_.clear(); }

 private:
  std::string directory_;  // WorkRootDirectory; "" when kept
};

/// Why the host configuration could not be used.
struct HostConfigurationRead {
  enum class Status { Read, OptionO, CannotOpen, NoTpLine, TpLineTooLong };
  Status status = Status::Read;
  std::string message;  ///< for CannotOpen, NoTpLine and TpLineTooLong: the file and the reason
};

/// Reads UploadDirectory from the first line of HostDirectory + "GT.CNF" that begins with
/// "TP=" (any case): upper-cased, a separator appended when it has none. A line that does
/// not fit into 127 characters with that separator is refused (TpLineTooLong), never cut. With "/O" as the first parameter (FirstRun clear) nothing is done and OptionO
/// returned: the flow then calls the installation mode's routine for it. Otherwise sets
/// HostDirectorySetting when it is empty.
HostConfigurationRead ReadHostConfiguration(RunState& state);

}  // namespace quarvel
