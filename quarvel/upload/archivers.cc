/*
 * Fills a configuration from the Linux archiver table and lists the programs its commands need
 * that cannot be found. Both walk the same slots, and a command's program is its text up to the
 * first blank.
 */
#include "quarvel/upload/archivers.h"

#include <algorithm>

#include "common/platform/process.h"

namespace quarvel {

std::string LinuxRepackCommand(std::string_view headerFile) {
  return std::string(kLinuxRepackTemplate) + std::string(headerFile);
}

void ApplyLinuxArchivers(Configuration& config, std::string_view headerFile) {
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    config.ArchiverExtensions[slot] = kLinuxArchivers[slot].extension;
    config.UnpackCommands[slot] = kLinuxArchivers[slot].unpackCommand;
  }
  config.RepackType = kLinuxRepackType;
  config.RepackCommand = LinuxRepackCommand(headerFile);
}

// With no blank, find gives npos and the whole command is the program; a leading blank gives an
// empty name, which MissingArchivers skips.
std::string CommandProgram(std::string_view command) { return std::string(command.substr(0, command.find(' '))); }

std::vector<std::string> MissingArchivers(const Configuration& config, std::string_view startDirectory) {
  std::vector<std::string> programs;
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    const std::string& command = config.UnpackCommands[slot].str();
    if (command == kSlotNotUsed || config.ArchiverExtensions[slot].str().find_first_not_of(' ') == std::string::npos) {
      continue;
    }
    programs.push_back(CommandProgram(command));
  }
  // Comes after the slots, so a missing packer is reported last unless a slot already named it.
  programs.push_back(CommandProgram(config.RepackCommand.str()));
  std::vector<std::string> missing;
  for (const std::string& program : programs) {
    // Searching the result keeps first-seen order and names a program shared by several slots
    // once.
    if (program.empty() || std::find(missing.begin(), missing.end(), program) != missing.end()) continue;
    if (common::FindProgram(program, startDirectory).empty()) missing.push_back(program);
  }
  return missing;
}

}  // namespace quarvel
