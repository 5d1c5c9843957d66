/*
 * Builds the table that describes the settings on the installation screens and gives access to it
 * by screen or by field name. A row joins its texts, a kind and a limit with two plain function
 * pointers, made from templates, that read a Configuration field as text and write it back.
 * Callers pass the Configuration in, so the table holds no values and can be shared. The setters
 * take the strict form that CheckValue produces, not whatever a person may type. Two further
 * functions turn stored text into its screen form.
 */
#include "quarvel/install/settings.h"

#include <charconv>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quarvel::install {

namespace {

// Takes the limit from the field's own type, so a row cannot disagree with the field it describes.
// The declval expression is not evaluated, so no Configuration is made. Its type is a reference,
// which has to be stripped before the class can be asked for its static max_size().
template <auto Member>
constexpr std::size_t MaxOf() {
  return std::remove_cvref_t<decltype(std::declval<Configuration&>().*Member)>::max_size();
}
// The member pointer is a template argument rather than a run-time one, so each field gets an
// ordinary function of its own whose address fits the plain `get` pointer of Setting. A lambda
// with captures would not convert to such a pointer.
template <auto Member>
std::string GetText(const Configuration& c) { return (c.*Member).str(); }
template <auto Member>
void SetText(Configuration& c, std::string_view v) { c.*Member = v; }
// An element of an array has no pointer to member, so the list fields are chosen by index instead.
// `I` must lie within DescriptionLists; the table uses 0 and 1.
template <std::size_t I>
std::string GetList(const Configuration& c) { return c.DescriptionLists[I].str(); }
template <std::size_t I>
void SetList(Configuration& c, std::string_view v) { c.DescriptionLists[I] = v; }
template <auto Member>
std::string GetSwitch(const Configuration& c) { return c.*Member ? "Y" : "N"; }
// Only the exact text "Y" turns the switch on: "y", "yes" and an empty text turn it off. Looser
// spellings must be brought to "Y" or "N" by CheckValue beforehand.
template <auto Member>
void SetSwitch(Configuration& c, std::string_view v) { c.*Member = v == "Y"; }
template <auto Member>
std::string GetNumber(const Configuration& c) { return std::to_string(c.*Member); }
template <auto Member>
void SetNumber(Configuration& c, std::string_view v) {
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Both tests are needed, because from_chars stops at the first character that is no digit and
  // still reports success. "12a" gives n = 12 with `end` on the "a" and is refused; "4294967296"
  // is out of range. A refused text leaves the field as it was, without telling the caller.
  if (ec == std::errc() && end == v.data() + v.size()) c.*Member = n;
}

// A row that leaves out `kind` gets only the cut to the limit and the check for outer blanks in
// CheckValue. `required` does not keep an empty value from being stored; it only adds a note.
template <auto Member>
Setting Text(std::string_view name, std::string_view label, std::string_view meaning,
             SettingKind kind = SettingKind::Text, bool required = false) {
  return {name, label, meaning, kind, MaxOf<Member>(), required, &GetText<Member>, &SetText<Member>};
}
template <auto Member>
Setting Switch(std::string_view name, std::string_view label, std::string_view meaning) {
  return {name, label, meaning, SettingKind::Switch, 0, false, &GetSwitch<Member>, &SetSwitch<Member>};
}
template <auto Member>
Setting Number(std::string_view name, std::string_view label, std::string_view meaning) {
  return {name, label, meaning, SettingKind::Number, 0, false, &GetNumber<Member>, &SetNumber<Member>};
}
// The limit is written by hand because MaxOf needs a member pointer. CheckValue cuts a typed name
// to this number and says so, so it must stay in step with what an element of DescriptionLists
// holds.
template <std::size_t I>
Setting List(std::string_view name, std::string_view label, std::string_view meaning) {
  return {name, label, meaning, SettingKind::FileName, 9, false, &GetList<I>, &SetList<I>};
}

using C = Configuration;
using K = SettingKind;

// The template argument selects the field and the first text is the key that FindSetting compares.
// Nothing but their spelling ties the two together, and a repeated key would hide the later row.
// The views in a row point at string literals, which live as long as the program; a text built at
// run time would leave them dangling. The kind decides which check of CheckValue applies.
std::vector<SettingScreen> MakeScreens() {
  return {
      {"Sysop and directories",
       {
           Text<&C::SysopName>("SysopName", "Sysop's name",
                               "your full name: the sysop's letter goes to it and greets its first word",
                               K::PersonName, true),
           Text<&C::DestinationDirectory>("DestinationDirectory", "Destination directory",
                                          "accepted uploads go here; rejected ones into its subdirectories "
                                          "BADFI, IDIOT, NODOC and NOTPD",
                                          K::Directory),
           Text<&C::VirusDirectory>("VirusDirectory", "Virus directory",
                                    "infected uploads are moved here when they are not erased", K::Directory),
           Text<&C::HostDirectorySetting>("HostDirectorySetting", "Host directory (as configured)",
                                          "filled from GTPATH when empty; kept for reference only",
                                          K::Directory),
           Text<&C::LastUploadDirectory>("LastUploadDirectory", "Upload directory for /O",
                                         "offered when the program is started with /O instead of reading GT.CNF",
                                         K::Directory),
       }},
      {"Repacking",
       {
           Text<&C::RepackType>("RepackType", "Repack type",
                                "extension of the archive type accepted uploads are repacked into",
                                K::ArchiveType),
           Text<&C::RepackCommand>("RepackCommand", "Repack command",
                                   "%n is the archive to make, %f the files; after \"<\" the header file of "
                                   "the archive comment",
                                   K::RepackCommand),
       }},
      {"Checks",
       {
           Text<&C::DocumentExtensions>("DocumentExtensions", "Documentation extensions",
                                        "files with these extensions count as documentation (3 characters each)",
                                        K::ExtensionList),
           Text<&C::GraphicsExtensions>("GraphicsExtensions", "Unwanted extensions",
                                        "an upload holding a file with one of these is rejected (3 characters each)",
                                        K::ExtensionList),
           Switch<&C::PdTestEnabled>("PdTestEnabled", "Public-domain test",
                                     "the documentation must name the upload public domain by a phrase of "
                                     "PD-LIST.zup"),
           Number<&C::NestedArchiveDepth>("NestedArchiveDepth", "Archives in uploads (levels)",
                                          "levels of archives inside an upload that are unpacked and scanned "
                                          "too (16 at most); 0: scanned as files"),
           Text<&C::SignatureExtension>("SignatureExtension", "Signature file extension",
                                        "the signature file is the program's base name with this extension",
                                        K::SignatureExtension),
           Text<&C::ClamdSocket>("ClamdSocket", "clamd's socket",
                                 "every file of every upload is also scanned by the clamd listening there; "
                                 "empty: off",
                                 K::ClamdSocket),
       }},
      {"Letters and lists",
       {
           Text<&C::ThanksTemplate>("ThanksTemplate", "Template: thanks", "letter part for passed uploads",
                                    K::Template),
           Text<&C::NoDocTemplate>("NoDocTemplate", "Template: no documentation",
                                   "letter part for uploads without documentation", K::Template),
           Text<&C::NotPdTemplate>("NotPdTemplate", "Template: not public domain",
                                   "letter part for uploads that failed the public-domain test", K::Template),
           Text<&C::BadFileTemplate>("BadFileTemplate", "Template: bad file",
                                     "letter part for uploads that could not be unpacked or read", K::Template),
           Text<&C::AlertTemplate>("AlertTemplate", "Template: alert", "letter part for infected uploads",
                                   K::Template),
           Text<&C::IdiotTemplate>("IdiotTemplate", "Template: unwanted file",
                                   "letter part for uploads holding unwanted files", K::Template),
           Text<&C::AddOnTemplate>("AddOnTemplate", "Template: add-on", "closing part of a problem letter, used when its file exists",
                                   K::Template),
           Text<&C::IntroTemplate>("IntroTemplate", "Template: introduction", "opening part of a problem letter, used when its file exists",
                                   K::Template),
           Text<&C::LetterFileName>("LetterFileName", "Letter file", "base name of the letter file written",
                                    K::FileName),
           Text<&C::UserFileName>("UserFileName", "Caller file",
                                  "host file whose first line names the last caller"),
           List<0>("DescriptionLists1", "First description list", "description list updated first"),
           List<1>("DescriptionLists2", "Second description list", "description list updated second"),
           Text<&C::TempListName>("TempListName", "Temporary list name",
                                  "name a description list takes while it is rewritten", K::FileName),
       }},
      {"Switches and limits",
       {
           Switch<&C::VerboseLog>("VerboseLog", "Verbose log",
                                  "extra progress lines, and the end-of-run line on every run"),
           Switch<&C::EraseRejected>("EraseRejected", "Erase rejected uploads",
                                     "infected uploads, and those with a file that could not be read or checked, are "
                                     "erased instead of moved; other rejected uploads still go to their "
                                     "subdirectories"),
           Switch<&C::MoveUploads>("MoveUploads", "Move uploads",
                                   "yes: uploads are moved out of the upload directory and letters written; "
                                   "no: checked in place from the list file"),
           Number<&C::ProgramTimeLimit>("ProgramTimeLimit", "Time limit of an archiver (s)",
                                        "seconds an unpacker or packer may run before it is stopped; 0: no limit"),
           Number<&C::UnpackSizeLimit>("UnpackSizeLimit", "Unpack size limit (Kb)",
                                       "Kb one unpack may write into its work directory; 0: no limit"),
           Switch<&C::FirstRun>("FirstRun", "First run",
                                "the next run enters this editor; saving clears it unless you set it here"),
           Number<&C::UnpackFileLimit>("UnpackFileLimit", "Unpack file limit",
                                       "files one unpack may make in its work directory; 0: no limit"),
           Switch<&C::TrustUnlistedUnpackers>("TrustUnlistedUnpackers", "Trust unlisted unpackers",
                                              "yes: an unpacker whose entries cannot be listed is taken at its "
                                              "word; no: its uploads fail as ones that cannot be checked"),
       }},
      {"Program",
       {
           Text<&C::ProgramName>("ProgramName", "Program name",
                                 "shown in the banner, the logs and the letters, followed by the version"),
           Text<&C::ProgramVersion>("ProgramVersion", "Program version", "the version text after the name"),
       }},
  };
}

}  // namespace

const std::vector<SettingScreen>& SettingScreens() {
  // Built at the first call; C++ lets one thread do it while others wait. Nothing changes the
  // vector afterwards, so references to it and the pointers from FindSetting stay valid until the
  // program's static objects are destroyed.
  static const std::vector<SettingScreen> screens = MakeScreens();
  return screens;
}

// Goes through the screens in order and returns the first row whose key matches exactly, upper and
// lower case being different. The pointer leads into the shared table, so the caller must not free
// it.
const Setting* FindSetting(std::string_view name) {
  for (const auto& screen : SettingScreens())
    for (const auto& s : screen.settings)
      if (s.name == name) return &s;
  return nullptr;
}

// The switched-off text is tested first, as it would otherwise appear in brackets like a command.
// A command whose text really is "(empty)" shows as "[(empty)]", so it cannot be confused with an
// empty one.
std::string ShowUnpackCommand(const std::string& command) {
  if (command == kSlotNotUsed) return "(switched off)";
  if (command.empty()) return "(empty)";
  return "[" + command + "]";
}

// Expects `value` in the form that the setting's `get` returns. For a switch anything but "Y"
// shows as "no", in line with SetSwitch.
std::string ShowValue(const Setting& setting, const std::string& value) {
  switch (setting.kind) {
    case SettingKind::Switch: return value == "Y" ? "yes" : "no";
    case SettingKind::Number: return value;
    default: return value.empty() ? "(empty)" : "[" + value + "]";
  }
}

}  // namespace quarvel::install
