// The settings that the installation mode shows and changes, grouped on screens, with
// their meaning and the kind of value each takes. The archiver table has a screen of its
// own (see archiver_slots below); every other field of the record is a Setting here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/configuration.h"

namespace quarvel::install {

enum class SettingKind {
  Text,                ///< any text within its maximum length
  PersonName,          ///< a person's full name: first name, a blank, the rest
  FileName,            ///< a file name or base name without a directory
  Template,            ///< base name of a letter template: the program's directory + it + ".zup"
  Directory,           ///< a directory used as a prefix: kept ending with a separator
  ArchiveType,         ///< an archive extension: upper case, at most 3 characters
  ExtensionList,       ///< 3-character items written one after the other
  SignatureExtension,  ///< the extension of the signature file (".SIG")
  RepackCommand,       ///< the repack template, with its optional "<" header file
  ClamdSocket,         ///< the path of a clamd's local socket, or empty
  Switch,              ///< yes or no
  Number,              ///< a whole number 0..4294967295
};

struct Setting {
  std::string_view name;     ///< the field's name in the configuration file
  std::string_view label;    ///< what the screen calls it
  std::string_view meaning;  ///< one line telling what it does
  SettingKind kind;
  std::size_t maxLength;  ///< texts: the field's limit (0 for switches and numbers)
  bool required;          ///< an empty value is noted as a problem
  /// The value as text: switches "Y" or "N", numbers in decimal.
  std::string (*get)(const Configuration&);
  /// Stores a value in the form `get` gives (a text longer than the field is cut).
  void (*set)(Configuration&, std::string_view);
};

struct SettingScreen {
  std::string_view title;
  std::vector<Setting> settings;
};

/// The screens of settings, in the order the editor offers them.
const std::vector<SettingScreen>& SettingScreens();
/// The setting of a field name, or nullptr.
const Setting* FindSetting(std::string_view name);

/// Screen form of a value: "Y"/"N" as "yes"/"no", the switched-off unpack command as
/// "(switched off)", an empty text as "(empty)", other texts in brackets so that blanks
/// at either end show.
std::string ShowValue(const Setting& setting, const std::string& value);
/// Screen form of an unpack command.
std::string ShowUnpackCommand(const std::string& command);

}  // namespace quarvel::install
