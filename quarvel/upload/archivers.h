// The archivers of a Linux system (Debian's packages) as the archiver table and the repack
// command can name them. The built-in defaults name the DOS programs; the installation mode
// and the demo fill the table from these presets instead.
//
// Every unpack command below was run on good, truncated, damaged, empty and non-archive
// files, on encrypted archives and on archives with a name twice. Each one
//   - unpacks into the current directory (the work directory) without making folders where
//     the tool can (unzip -j, arj e, 7zz e; ARC and PAK archives have no folders);
//   - never waits for an answer: standard input is the null device and no tool is left a
//     question to ask (unzip -B and 7zz -aou keep a name that comes twice under a second
//     name, so that both files are scanned; arj -y takes the last one, which is all the
//     repacked archive will hold; 7zz -p- gives a wrong password instead of asking one);
//   - ends with a non-zero exit code on a damaged, truncated, empty or non-archive file.
// Choices made against tools that fail in silence or hang:
//   - LZH by 7zz, not lhasa: lhasa ends with 0 for a file that is not an archive at all;
//   - ARC and PAK by nomarch, not arc: "arc x" asks forever when a file exists, and
//     "arc ...w" ends with 0 on a damaged archive; nomarch -U keeps the names' case and
//     never writes outside the current directory (it turns "/" into "_");
//   - ZOO by unar -D (unar alone would put everything into a folder of its own); unar
//     cannot drop the folders an archive names, so files in folders of a ZOO archive are
//     neither scanned nor repacked.
// A symbolic link any unpacker makes is deleted by the pipeline before the scan.
//
// The repack command is Info-ZIP zip's: "-j" stores the files without the work
// directory's path, "-X" without owner and permission extras, "-nw" takes every name as it
// is (an unpacked "[A].EXE" is not a pattern for "A.EXE"), and "-z" reads the archive
// comment from standard input, which the template's "<" part feeds from the comment file.
// PKZIP's "-ex" must not be carried over: to Info-ZIP "-e" means "encrypt" and asks for a
// password. zip adds ".zip" to the name token (the base name), so the archive of GAME.ARJ
// is GAME.zip; the system finds it whatever the case of its extension. Over an archive that
// already exists zip updates it, as PKZIP did.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/run/configuration.h"

namespace quarvel {

/// One slot of the archiver table.
struct ArchiverPreset {
  std::string_view extension;      ///< ArchiverExtensions
  std::string_view unpackCommand;  ///< UnpackCommands: program and arguments, the upload's path follows
  std::string_view package;        ///< the Debian package that has the program ("" for none)
};

/// The archiver table for Debian's archivers, slot 0 first. Slot 7 stays as the default.
inline constexpr std::array<ArchiverPreset, kArchiverSlots> kLinuxArchivers = {{
    {"ZIP", "unzip -j -B -qq", "unzip"},
    {"ARJ", "arj e -y", "arj"},
    {"ARC", "nomarch -U", "nomarch"},
    {"LZH", "7zz e -y -bd -aou -p- -bso0 -bsp0", "7zip"},
    {"PAK", "nomarch -U", "nomarch"},
    {"ZOO", "unar -D -r -nr -q -k skip", "unar"},
    {"7Z", "7zz e -y -bd -aou -p- -bso0 -bsp0", "7zip"},
    {"   ", "", ""},
}};

/// The repack type of the presets.
inline constexpr std::string_view kLinuxRepackType = "ZIP";
/// The repack template of the presets, before its header file: "<" + the header file follows.
inline constexpr std::string_view kLinuxRepackTemplate = "zip -j -q -X -nw -z %n %f <";
/// The Debian package of the packer.
inline constexpr std::string_view kLinuxRepackPackage = "zip";

/// The repack command of the presets with `headerFile` (the text of the archive comment,
/// copied into the comment file when the signatures are loaded).
std::string LinuxRepackCommand(std::string_view headerFile);

/// Sets the archiver table, RepackType and RepackCommand of `config` to the presets.
void ApplyLinuxArchivers(Configuration& config, std::string_view headerFile);

/// The program of an unpack or repack command: its text before the first blank.
std::string CommandProgram(std::string_view command);

/// The programs that the enabled slots and the repack command of `config` name and that
/// cannot be found (common::FindProgram against `startDirectory`), each once, in table order.
std::vector<std::string> MissingArchivers(const Configuration& config, std::string_view startDirectory);

}  // namespace quarvel
