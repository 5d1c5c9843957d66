// Finding the installed Linux archivers and making the archiver table and the repack
// command of the presets (quarvel/state/archiver_presets.h) for them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/configuration.h"

namespace quarvel::install {

/// An archiver of the presets that is installed.
struct FoundProgram {
  std::string name;  ///< as the presets name it ("unzip")
  std::string path;  ///< where it was found ("/usr/bin/unzip")
};

/// The programs of the presets found with FindProgram, each once, in the presets' order.
std::vector<FoundProgram> DetectArchivers(std::string_view startDirectory);

/// The table and repack command a preset gives for the found programs.
struct ArchiverProposal {
  std::array<std::string, kArchiverSlots> extensions;
  std::array<std::string, kArchiverSlots> commands;  ///< the switch-off text where nothing unpacks the type
  bool repackFound = false;      ///< a packer was found; the two below are valid
  std::string repackType;        ///< the current type when a packer for it is found, else the first found
  std::string repackCommand;
  std::string headerFile;        ///< the header file the repack command names ("" when none)
};

/// Fills slot i with the i-th preset type and the best found unpacker for it (named by the
/// path it was found at), switched off when none is found; a slot without a preset type
/// gets the default of an unused slot (three blanks, no command). The repack command packs into `currentRepackType` when a packer for
/// it is found, else into the first type a found packer makes; a packer that takes a comment
/// reads it from `programDirectory` + the header file name.
ArchiverProposal ProposeArchivers(const std::vector<FoundProgram>& found, std::string_view currentRepackType,
                                  std::string_view programDirectory);

/// Stores the proposal's table, and its repack type and command when a packer was found.
void ApplyProposal(const ArchiverProposal& proposal, Configuration& config);

}  // namespace quarvel::install
