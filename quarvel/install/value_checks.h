// Checks of the values a sysop enters in the installation mode. A check never refuses a
// value it can store: it brings it into the stored form (a directory ending with its
// separator, an archive type in upper case, a text cut to its field) and says what looks
// wrong, so that the editor can tell the sysop at once. Only a switch or a number that
// cannot be read is not stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "quarvel/install/settings.h"

namespace quarvel::install {

/// Where relative names are looked for.
struct CheckPlaces {
  std::string startDirectory;    ///< path text: programs named with a relative directory
  std::string programDirectory;  ///< path text ending with a separator: templates
};

struct CheckedValue {
  std::string value;               ///< the text to store
  bool storable = true;            ///< false: unreadable switch or number, keep the old value
  std::vector<std::string> notes;  ///< what the sysop is told, one line each
};

/// Brings `typed` into the stored form of `setting` and notes what looks wrong. Looks at the
/// disk only to see whether directories, programs and files exist; asks nothing, but a
/// clamd socket is asked for PING.
CheckedValue CheckValue(const Setting& setting, std::string_view typed, const CheckPlaces& places);

/// True when `name` has a first name as the letters take it: a part before its first blank
/// that is not empty ("Jane Sysop"; not "Sysop", nor " Jane").
bool HasFirstName(std::string_view name);
/// The note for a sysop's name without a first name: the letters keep their rule, so the
/// sysop's letter would open with "Hi ,".
inline constexpr std::string_view kNoFirstNameNote =
    "Note: no first name (the part before the first blank): the sysop's letter would open \"Hi ,\".";
/// The note for a directory setting that names no folder yet.
inline constexpr std::string_view kDirectoryMissingNote = "The directory does not exist yet.";

/// The same for the extension of archiver slot: upper case, at most 3 characters.
CheckedValue CheckSlotExtension(std::string_view typed);
/// The same for the unpack command of an archiver slot (the switch-off text is fine).
CheckedValue CheckUnpackCommand(std::string_view typed, const CheckPlaces& places);

/// Y/YES/ON/TRUE/1 and N/NO/OFF/FALSE/0 in any case, blanks around ignored.
std::optional<bool> ParseSwitch(std::string_view text);
/// A decimal whole number 0..4294967295, blanks around ignored.
std::optional<uint32_t> ParseNumber(std::string_view text);

/// A note when the program of `command` cannot be found ("" when it is found).
std::string ProgramNote(std::string_view command, const CheckPlaces& places);

/// The header file a repack command names: the text after its first "<", trimmed, up to
/// the first blank; "" when it has no "<".
std::string HeaderFileOf(std::string_view repackCommand);

/// What a directory path text is on the disk.
enum class DirectoryState { Exists, Missing, NotADirectory };
DirectoryState StateOfDirectory(std::string_view path);
/// Makes the directory and every missing directory above it.
common::FileResult MakeDirectories(std::string_view path);

/// Writes a short header file for the archive comment, unless a file of that name exists.
common::FileResult MakeHeaderFile(std::string_view path, std::string_view sysopName);

}  // namespace quarvel::install
