#include "quarvel/install/archiver_detection.h"

#include "common/platform/process.h"
#include "common/text/text.h"
#include "quarvel/state/archiver_presets.h"

namespace quarvel::install {

namespace {

const FoundProgram* Find(const std::vector<FoundProgram>& found, std::string_view name) {
  for (const auto& f : found)
    if (f.name == name) return &f;
  return nullptr;
}

void AddOnce(std::vector<FoundProgram>& found, std::string_view name, std::string_view startDirectory) {
  if (Find(found, name)) return;
  std::string path = common::FindProgram(name, startDirectory);
  if (!path.empty()) found.push_back({std::string(name), path});
}

// How a command names a found program: a command runs the text before its first blank, so
// a path with a blank in it is left to the look-up on PATH at run time.
const std::string& RunName(const FoundProgram& program) {
  return program.path.find(' ') == std::string::npos ? program.path : program.name;
}

}  // namespace

std::vector<FoundProgram> DetectArchivers(std::string_view startDirectory) {
  std::vector<FoundProgram> found;
  for (const auto& p : kUnpackPresets) AddOnce(found, p.program, startDirectory);
  for (const auto& p : kRepackPresets) AddOnce(found, p.program, startDirectory);
  return found;
}

ArchiverProposal ProposeArchivers(const std::vector<FoundProgram>& found, std::string_view currentRepackType,
                                  std::string_view programDirectory) {
  ArchiverProposal proposal;
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    std::string_view type = kPresetSlotTypes[slot];
    if (type.empty()) {  // a slot the presets leave as it comes
      proposal.extensions[slot] = "   ";
      proposal.commands[slot] = "";
      continue;
    }
    proposal.extensions[slot] = std::string(type);
    proposal.commands[slot] = kSlotNotUsed;
    for (const auto& p : kUnpackPresets) {
      const FoundProgram* program = p.extension == type ? Find(found, p.program) : nullptr;
      if (program) {
        proposal.commands[slot] = PresetCommand(RunName(*program), p.arguments);
        break;
      }
    }
  }

  std::string wanted = common::UpperCase(common::TrimBlanks(currentRepackType));
  const RepackPreset* chosen = nullptr;
  const FoundProgram* packer = nullptr;
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    for (const auto& p : kRepackPresets) {
      if (pass == 0 && p.type != wanted) continue;
      if (const FoundProgram* program = Find(found, p.program)) {
        chosen = &p;
        packer = program;
        break;
      }
    }
  }
  if (chosen) {
    proposal.repackFound = true;
    proposal.repackType = std::string(chosen->type);
    // The header file is named up to the first blank, so a directory with a blank in it
    // cannot hold it.
    if (chosen->takesComment && programDirectory.find(' ') == std::string_view::npos) {
      proposal.headerFile = std::string(programDirectory) + std::string(kHeaderFileName);
    }
    proposal.repackCommand = PresetRepackCommand(*chosen, RunName(*packer), proposal.headerFile);
  }
  return proposal;
}

void ApplyProposal(const ArchiverProposal& proposal, Configuration& config) {
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    config.ArchiverExtensions[slot] = proposal.extensions[slot];
    config.UnpackCommands[slot] = proposal.commands[slot];
  }
  if (proposal.repackFound) {
    config.RepackType = proposal.repackType;
    config.RepackCommand = proposal.repackCommand;
  }
}

}  // namespace quarvel::install
