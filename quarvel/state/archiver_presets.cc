/*
 * Connects the preset tables with a Configuration: it fills in the archiver slots and repack
 * command, finds which named programs are not installed, and names the package for a program.
 */
#include "quarvel/state/archiver_presets.h"

#include <algorithm>

#include "common/platform/process.h"

namespace quarvel {

// The match is exact, so a program given with its path yields "". 7zz is in both lists, with the
// same package.
std::string_view PresetPackage(std::string_view program) {
  for (const UnpackPreset& preset : kUnpackPresets)
    if (preset.program == program) return preset.package;
  for (const RepackPreset& preset : kRepackPresets)
    if (preset.program == program) return preset.package;
  return "";
}

void ApplyLinuxArchivers(Configuration& config, std::string_view headerFile) {
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    config.ArchiverExtensions[slot] = kLinuxArchivers[slot].extension;
    config.UnpackCommands[slot] = kLinuxArchivers[slot].unpackCommand;
  }
  const RepackPreset& packer = kRepackPresets[0];
  config.RepackType = packer.type;
  config.RepackCommand = PresetRepackCommand(packer, packer.program, headerFile);
}

std::vector<std::string> MissingArchivers(const Configuration& config, std::string_view startDirectory) {
  std::vector<std::string> programs;
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    const std::string& command = config.UnpackCommands[slot].str();
    // A slot counts as unused by either sign: the marker command, or an extension that is empty or
    // all blanks.
    if (command == kSlotNotUsed || config.ArchiverExtensions[slot].str().find_first_not_of(' ') == std::string::npos) {
      continue;
    }
    programs.push_back(CommandProgram(command));
  }
  programs.push_back(CommandProgram(config.RepackCommand.str()));
  std::vector<std::string> missing;
  for (const std::string& program : programs) {
    // A missing program named by several slots, as nomarch is for ARC and PAK, is reported once.
    if (program.empty() || std::find(missing.begin(), missing.end(), program) != missing.end()) continue;
    if (common::FindProgram(program, startDirectory).empty()) missing.push_back(program);
  }
  return missing;
}

}  // namespace quarvel
