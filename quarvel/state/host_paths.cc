/*
 * Derives the paths a run uses and stores them in the run state. The program's location gives the
 * configuration and log names; the host directory gives the work root and the place of GT.CNF,
 * whose TP= line names the upload directory. SetHostDirectory must therefore come before WorkRoot
 * and ReadHostConfiguration. Lengths are checked before a directory is stored, so an overlong one
 * is refused instead of cut.
 */
#include "quarvel/state/host_paths.h"

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"

namespace quarvel {

namespace {

constexpr std::size_t kUploadDirectoryLimit = 127;

bool StartsWithTp(std::string_view line) { return line.size() >= 3 && line.substr(0, 3) == "TP="; }

}  // namespace

bool SetProgramLocation(RunState& state, std::string_view programPath, std::string& message) {
  std::string directory = common::DirectoryPart(programPath);
  if (directory.size() > kMaxDirectoryText) {
    message = "The program's directory " + directory + " is longer than 255 characters";
    return false;
  }
  state.ProgramDirectory = directory;
  state.ProgramBaseName = common::BaseNameOf(common::FileNamePart(programPath));
  // Joined with no separator, so the directory must already end in one: "/opt/q/" and "QUARVEL"
  // give "/opt/q/QUARVEL.LOG".
  const std::string stem = state.ProgramDirectory.str() + state.ProgramBaseName.str();
  state.ActivityLogFile = stem + ".LOG";
  state.CallerLogFile = stem + ".TMP";
  state.SysopLogFile = stem + ".sop";
  return true;
}

std::string ConfigurationPath(const RunState& state) { return state.ProgramDirectory.str() + state.ProgramBaseName.str() + ".CFG"; }

std::string FullPathText(const RunState& state, std::string_view pathText) {
  // Empty stays empty; otherwise it would turn into the start directory.
  if (pathText.empty()) return "";
  // Either slash or a drive letter with a colon counts as absolute, so "C:\UP" is returned
  // unchanged.
  bool absolute = pathText[0] == '\\' || pathText[0] == '/' ||
                  (pathText.size() >= 2 && common::IsAsciiLetter(pathText[0]) && pathText[1] == ':');
  if (absolute) return std::string(pathText);
  return common::EnsureTrailingSeparator(state.StartDirectory.str(), false) + std::string(pathText);
}

bool SetHostDirectory(RunState& state, std::string_view gtpath, std::string& message) {
  std::string directory = common::EnsureTrailingSeparator(gtpath, true);
  if (directory.size() > kMaxDirectoryText) {
    message = "GTPATH is longer than 254 characters: " + std::string(gtpath);
    return false;
  }
  state.HostDirectory = directory;
  // Relies on the separator added above, since "S.zup" is appended directly.
  state.WorkRootDirectory = state.HostDirectory + "S.zup";
  return true;
}

WorkRoot::WorkRoot(const RunState& state) : directory_(state.WorkRootDirectory) {
  if (directory_.empty()) return;
  // The result is not looked at; the attribute check below decides whether a usable directory is
  // there, new or old.
  common::MakeDirectory(directory_);
  const std::string root = common::ToHostPath(directory_);
  uint8_t attributes = 0;
  // If a plain file has the name, nothing is emptied.
  if (!common::GetAttributes(root, attributes).ok() || (attributes & common::kDirectory) == 0) return;
  common::EmptyFolder(root);
}

WorkRoot::~WorkRoot() {
  if (!directory_.empty()) common::RemoveDirectory(directory_);
}

HostConfigurationRead ReadHostConfiguration(RunState& state) {
  HostConfigurationRead result;
  // Checked before anything is changed, so with "/O" GT.CNF is not read and the upload directory
  // stays as it was.
  if (!state.config.FirstRun && !state.Arguments.empty() && common::UpperCase(state.Arguments[0]) == "/O") {
    result.status = HostConfigurationRead::Status::OptionO;
    return result;
  }
  // Filled in before the file is opened, so it stays set even when the read fails.
  if (state.config.HostDirectorySetting.empty()) state.config.HostDirectorySetting = state.HostDirectory;

  const std::string path = state.HostDirectory + "GT.CNF";
  common::TextFileReader reader;
  common::FileResult opened = reader.Open(path);
  if (!opened.ok()) {
    result.status = HostConfigurationRead::Status::CannotOpen;
    const std::string reason =
        opened.status == common::FileResult::Status::Missing ? "it does not exist" : opened.message;
    result.message = "Host configuration " + path + " cannot be used: " + reason;
    return result;
  }
  std::string line;
  bool found = false;
  while (!reader.Eof()) {
    // Upper-casing lets "tp=" match, and it also puts the stored directory in capitals.
    line = common::UpperCase(reader.ReadLine());
    if (StartsWithTp(line)) {
      found = true;
      // The first TP= line counts; later ones are not read.
      break;
    }
  }
  reader.Close();
  if (!found) {
    result.status = HostConfigurationRead::Status::NoTpLine;
    result.message = "Host configuration " + path + " cannot be used: it has no TP= line naming the upload directory";
    return result;
  }
  // The line with its closing separator must fit: cut, or without the separator, the text
  // would name another folder (or glue the upload directory to every name put after it).
  const std::size_t withSeparator = line.size() + (common::EndsWithSeparator(line.substr(3)) ? 0 : 1);
  // The three characters of "TP=" count towards the 127, leaving 124 for the directory with its
  // separator. A 127-character line without a closing separator comes to 128 and is refused.
  if (withSeparator > kUploadDirectoryLimit) {
    result.status = HostConfigurationRead::Status::TpLineTooLong;
    result.message = "Host configuration " + path + " cannot be used: its TP= line is longer than " +
                     common::Decimal(kUploadDirectoryLimit) +
                     " characters with the closing separator; cut, it would name another folder";
    return result;
  }
  state.UploadDirectory = common::EnsureTrailingSeparator(line.substr(3), true);
  return result;
}

}  // namespace quarvel
