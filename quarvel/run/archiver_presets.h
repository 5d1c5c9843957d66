// Presets for the Linux archivers that the archiver table and the repack command can name:
// for each archive type the programs that unpack it, best first, and the programs that can
// pack accepted uploads into it. The installation mode fills the configuration from the
// first program of each list that is installed.
//
// The unpack commands are those of the upload pipeline's presets (quarvel/upload/
// archivers.h tells how each was tried on good, damaged, encrypted and non-archive files
// and on archives with a name twice): each unpacks into the current directory without
// folders where the tool can, never waits for an answer, and fails on a damaged file.
// Tools that fail in silence or hang are not offered: lhasa (ends with 0 on a file that is
// not an archive) and arc (asks forever when a file exists). The upload's path is appended
// to the command after a blank.
//
// A repack command is a template with the tokens "%n" (the archive to make) and "%f" (the
// files to put in); a packer that takes a comment reads it from standard input, which the
// template's "<" part feeds from the header file.
#pragma once

#include <string_view>

namespace quarvel {

struct UnpackPreset {
  std::string_view extension;  ///< archive type, upper case, at most 3 characters
  std::string_view program;    ///< program name, looked up on PATH
  std::string_view arguments;  ///< what follows the program, before the upload's path
};

/// Unpackers by archive type, best first. The order of the types is the order of the
/// archiver table that a preset fills (eight slots).
inline constexpr UnpackPreset kUnpackPresets[] = {
    {"ZIP", "unzip", "-j -B -qq"},
    {"ZIP", "7zz", "e -y -bd -aou -p- -bso0 -bsp0"},
    {"ARJ", "arj", "e -y"},
    {"ARJ", "7zz", "e -y -bd -aou -p- -bso0 -bsp0"},
    {"ARC", "nomarch", "-U"},
    {"LZH", "7zz", "e -y -bd -aou -p- -bso0 -bsp0"},
    {"PAK", "nomarch", "-U"},
    {"ZOO", "unar", "-D -r -nr -q -k skip"},
    {"7Z", "7zz", "e -y -bd -aou -p- -bso0 -bsp0"},
};

/// The archive types of a filled table, slot 0 first; the last slot keeps its default
/// (three blanks, no command), which matches no upload.
inline constexpr std::string_view kPresetSlotTypes[] = {"ZIP", "ARJ", "ARC", "LZH", "PAK", "ZOO", "7Z", ""};

struct RepackPreset {
  std::string_view type;       ///< the RepackType it makes
  std::string_view program;    ///< program name, looked up on PATH
  std::string_view arguments;  ///< the template after the program
  bool takesComment;           ///< reads the archive comment from standard input ("<" + header file)
};

/// Packers by archive type, best first. A packer that takes a comment gets " <" and the
/// header file appended to its template. Info-ZIP zip: "-j" stores the files without the
/// work directory's path, "-X" without owner and permission extras, "-z" reads the comment.
inline constexpr RepackPreset kRepackPresets[] = {
    {"ZIP", "zip", "-j -q -X -z %n %f", true},
    {"ZIP", "7zz", "a -tzip -bso0 -bsp0 %n %f", false},
    {"7Z", "7zz", "a -t7z -bso0 -bsp0 %n %f", false},
    {"ARJ", "arj", "a -e -y %n %f", false},
};

/// The name of the header file of the archive comment, made beside the program.
inline constexpr std::string_view kHeaderFileName = "ZIPHEAD.TXT";

}  // namespace quarvel
