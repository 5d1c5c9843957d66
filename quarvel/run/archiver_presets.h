// Presets for the Linux archivers that the archiver table and the repack command can name:
// for each archive type the programs that unpack it, best first, and the programs that can
// pack accepted uploads into it. The installation mode fills the configuration from the
// first program of each list that is installed.
//
// An unpack command is the program followed by the arguments below; the upload's path is
// appended after a blank. Each unpacks into the current directory and never waits for an
// answer (standard input is the null device). unzip, arj, lhasa and 7zz drop the folders
// the archive names (files in folders are not scanned); unzip, arj and 7zz fail the unpack
// when a name comes twice instead of overwriting the first file; unar has no way to drop folders and
// renames a name that comes twice, so it is only offered for types no other program reads.
// A repack command is a template with the tokens "%n" (the archive to make) and "%f" (the
// files to put in).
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
    {"ZIP", "unzip", "-j -qq"},
    {"ZIP", "7zz", "e -bso0 -bsp0"},
    {"ARJ", "arj", "e"},
    {"ARJ", "7zz", "e -bso0 -bsp0"},
    {"ARC", "arc", "x"},
    {"ARC", "nomarch", ""},
    {"LZH", "lhasa", "ei"},
    {"LZH", "lha", "ei"},
    {"LZH", "7zz", "e -bso0 -bsp0"},
    {"PAK", "unar", "-q -D -r"},
    {"ZOO", "unar", "-q -D -r"},
    {"7Z", "7zz", "e -bso0 -bsp0"},
    {"RAR", "unar", "-q -D -r"},
};

/// The archive types of a filled table, slot 0 first.
inline constexpr std::string_view kPresetSlotTypes[] = {"ZIP", "ARJ", "ARC", "LZH", "PAK", "ZOO", "7Z", "RAR"};

struct RepackPreset {
  std::string_view type;       ///< the RepackType it makes
  std::string_view program;    ///< program name, looked up on PATH
  std::string_view arguments;  ///< the template after the program
  bool takesComment;           ///< reads the archive comment from standard input ("<" + header file)
};

/// Packers by archive type, best first. A packer that takes a comment gets " <" and the
/// header file appended to its template.
inline constexpr RepackPreset kRepackPresets[] = {
    {"ZIP", "zip", "-j -q -X %n %f -z", true},
    {"ZIP", "7zz", "a -tzip -bso0 -bsp0 %n %f", false},
    {"7Z", "7zz", "a -t7z -bso0 -bsp0 %n %f", false},
    {"ARJ", "arj", "a -e -y %n %f", false},
};

/// The name of the header file of the archive comment, made beside the program.
inline constexpr std::string_view kHeaderFileName = "ZIPHEAD.TXT";

}  // namespace quarvel
