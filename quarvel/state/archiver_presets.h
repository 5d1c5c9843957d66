// The archivers of a Linux system (Debian's packages) as the archiver table and the repack
// command can name them: for each archive type the programs that unpack it, best first, and
// the programs that can pack accepted uploads. The built-in defaults name the DOS programs;
// the installation mode fills the table from the first program of each list that is
// installed, quarvel-setup and the tests from the first of each list.
//
// Every unpack command below was run on good, truncated, damaged, empty and non-archive
// files, on encrypted archives and on archives with a name twice. Each one
//   - unpacks into the current directory (the work directory) without making folders where
//     the tool can (unzip -j, arj e, 7zz e; ARC and PAK archives have no folders);
//   - never waits for an answer: standard input is the null device and no tool is left a
//     question to ask (7zz -p- gives a wrong password instead of asking one);
//   - keeps both files where it can when a name comes twice, under names of their own, so
//     that both are scanned: unzip -B (NAME~, NAME~1), 7zz -aou (NAME_1), arj -jo1
//     (NAME.000.EXT, the extension kept for the check of unwanted files); nomarch and unar
//     write the later file over the earlier one, and the pipeline's count of the entries
//     that the archive lists (by the unpacker's own lister, see quarvel/upload/entry_check.h)
//     against the files unpacked fails such an upload as one that cannot be checked;
//   - ends with a non-zero exit code on a damaged, truncated, empty or non-archive file.
// Choices made against tools that fail in silence or hang:
//   - LZH by 7zz, not lhasa: lhasa ends with 0 for a file that is not an archive at all;
//   - ARC and PAK by nomarch, not arc: "arc x" asks forever when a file exists, and
//     "arc ...w" ends with 0 on a damaged archive; nomarch -U keeps the names' case and
//     never writes outside the current directory (it turns "/" into "_");
//   - ZOO by unar -D (unar alone would put everything into a folder of its own); unar
//     cannot drop the folders an archive names, and the check sees only the files directly
//     in the work directory, so an upload that leaves a folder with anything in it counts as
//     failed to unpack (its contents could be neither scanned nor repacked).
// A symbolic link, device or fifo that any unpacker makes is deleted by the pipeline before
// the scan, and the upload cannot be checked. The upload's path is appended to an unpack
// command after a blank.
//
// A repack command is a template with the tokens "%n" (the archive to make) and "%f" (the
// files to put in: the work directory's "*.*", which the command interpreter expands into
// the files' full paths); a packer that takes a comment reads it from standard input, which
// the template's "<" part feeds from the header file.
// Info-ZIP zip: "-j" stores the files without the work directory's path, "-X" without
// owner and permission extras, "-nw" takes every name as it is (an unpacked "[A].EXE" is
// not a pattern for "A.EXE"), and "-z" reads the archive comment. PKZIP's "-ex" must not be
// carried over: to Info-ZIP "-e" means "encrypt" and asks for a password. zip adds ".zip"
// to the name token (the base name), so the archive of GAME.ARJ is GAME.zip; the system
// finds it whatever the case of its extension. Over an archive that already exists zip
// updates it, as PKZIP did. 7zz "a" stores no owner extras and keeps a name with "*" or
// "?" as it is when that name is given too, so it needs neither "-X" nor "-nw".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/configuration.h"

namespace quarvel {

struct UnpackPreset {
  std::string_view extension;  ///< archive type, upper case, at most 3 characters
  std::string_view program;    ///< program name, looked up on PATH
  std::string_view arguments;  ///< what follows the program, before the upload's path
  std::string_view package;    ///< the Debian package that has the program
};

/// Unpackers by archive type, best first. The order of the types is the order of the
/// archiver table that a preset fills (eight slots).
inline constexpr UnpackPreset kUnpackPresets[] = {
    {"ZIP", "unzip", "-j -B -qq", "unzip"},
    {"ZIP", "7zz", "e -y -bd -aou -p- -bso0 -bsp0", "7zip"},
    {"ARJ", "arj", "e -y -jo1", "arj"},
    {"ARJ", "7zz", "e -y -bd -aou -p- -bso0 -bsp0", "7zip"},
    {"ARC", "nomarch", "-U", "nomarch"},
    {"LZH", "7zz", "e -y -bd -aou -p- -bso0 -bsp0", "7zip"},
    {"PAK", "nomarch", "-U", "nomarch"},
    {"ZOO", "unar", "-D -r -nr -q -k skip", "unar"},
    {"7Z", "7zz", "e -y -bd -aou -p- -bso0 -bsp0", "7zip"},
};

/// The archive types of a filled table, slot 0 first; the last slot keeps its default
/// (three blanks, no command), which matches no upload.
inline constexpr std::string_view kPresetSlotTypes[] = {"ZIP", "ARJ", "ARC", "LZH", "PAK", "ZOO", "7Z", ""};

struct RepackPreset {
  std::string_view type;       ///< the RepackType it makes
  std::string_view program;    ///< program name, looked up on PATH
  std::string_view arguments;  ///< the template after the program
  bool takesComment;           ///< reads the archive comment from standard input ("<" + header file)
  std::string_view package;    ///< the Debian package that has the program
};

/// Packers by archive type, best first; the first one is the packer of the presets. A
/// packer that takes a comment gets " <" and the header file appended to its template.
inline constexpr RepackPreset kRepackPresets[] = {
    {"ZIP", "zip", "-j -q -X -nw -z %n %f", true, "zip"},
    {"ZIP", "7zz", "a -tzip -bso0 -bsp0 %n %f", false, "7zip"},
    {"7Z", "7zz", "a -t7z -bso0 -bsp0 %n %f", false, "7zip"},
    {"ARJ", "arj", "a -e -y %n %f", false, "arj"},
};

/// The name of the header file of the archive comment, made beside the program.
inline constexpr std::string_view kHeaderFileName = "ZIPHEAD.TXT";

/// The best unpacker of archive type `type`, nullptr when the presets have none.
constexpr const UnpackPreset* BestUnpackPreset(std::string_view type) {
  for (const UnpackPreset& preset : kUnpackPresets)
    if (preset.extension == type) return &preset;
  return nullptr;
}

/// A command of the presets: `program` (a name, or the path it was found at), a blank and
/// `arguments`; the program alone when there are none.
inline std::string PresetCommand(std::string_view program, std::string_view arguments) {
  std::string command(program);
  if (!arguments.empty()) command += " " + std::string(arguments);
  return command;
}

/// The repack command of `preset` run as `program`: the template, and for a packer that
/// takes a comment " <" + `headerFile` (nothing when `headerFile` is empty).
inline std::string PresetRepackCommand(const RepackPreset& preset, std::string_view program,
                                       std::string_view headerFile) {
  std::string command = PresetCommand(program, preset.arguments);
  if (preset.takesComment && !headerFile.empty()) command += " <" + std::string(headerFile);
  return command;
}

/// One slot of the archiver table as the presets fill it.
struct ArchiverPreset {
  std::string extension;      ///< ArchiverExtensions
  std::string unpackCommand;  ///< UnpackCommands: program and arguments, the upload's path follows
  std::string_view package;   ///< the Debian package that has the program ("" for none)
};

/// The archiver table of the presets, slot 0 first: each slot's type with its best unpacker,
/// named by its program name (looked up on PATH when it runs); a slot without a preset type
/// keeps the default of an unused slot (three blanks, no command).
inline std::array<ArchiverPreset, kArchiverSlots> LinuxArchiverTable() {
  std::array<ArchiverPreset, kArchiverSlots> table;
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    const UnpackPreset* preset = BestUnpackPreset(kPresetSlotTypes[slot]);
    table[slot] = preset ? ArchiverPreset{std::string(preset->extension),
                                          PresetCommand(preset->program, preset->arguments), preset->package}
                         : ArchiverPreset{"   ", "", ""};
  }
  return table;
}
inline const std::array<ArchiverPreset, kArchiverSlots> kLinuxArchivers = LinuxArchiverTable();

/// The repack type of the presets (their first packer's).
inline constexpr std::string_view kLinuxRepackType = kRepackPresets[0].type;
/// The repack command of the presets before its header file: the header file's path follows.
inline const std::string kLinuxRepackTemplate =
    PresetRepackCommand(kRepackPresets[0], kRepackPresets[0].program, "") + " <";

/// The program of an unpack or repack command: its text before the first blank.
inline std::string CommandProgram(std::string_view command) { return std::string(command.substr(0, command.find(' '))); }

/// The Debian package of a program that the presets name ("" for any other program).
std::string_view PresetPackage(std::string_view program);

/// Sets the archiver table of `config` to kLinuxArchivers, and RepackType and
/// RepackCommand to the presets' first packer, named by its program name, with the comment
/// from `headerFile`.
void ApplyLinuxArchivers(Configuration& config, std::string_view headerFile);

/// The programs that the enabled slots and the repack command of `config` name and that
/// cannot be found (common::FindProgram against `startDirectory`), each once, in table order.
std::vector<std::string> MissingArchivers(const Configuration& config, std::string_view startDirectory);

}  // namespace quarvel
