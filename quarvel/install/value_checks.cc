/*
 * Turns what a sysop types into the text a Configuration field stores, and gathers notes on what
 * looks wrong with it. CheckValue parses switches and numbers, and cuts other text to the field's
 * limit before handing it to the check for its kind. Those checks share one CheckedValue, changing
 * its value in place and adding notes, so a later step sees what an earlier one made of the text.
 * Archiver slots have two entries of their own built on the same helpers. The last functions write
 * to the disk, making directories and a header file.
 */
#include "quarvel/install/value_checks.h"

#include <charconv>

#include "common/platform/dos_path.h"
#include "common/platform/process.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/clamd_socket.h"

namespace quarvel::install {

namespace {

using common::Decimal;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The text cut to `max` characters, with a note when something was cut off.
std::string CutNoted(std::string_view text, std::size_t max, std::vector<std::string>& notes) {
  if (max == 0 || text.size() <= max) return std::string(text);
  notes.push_back("Cut to its first " + Decimal(static_cast<long long>(max)) + " characters (the field holds no more).");
  return common::Cut(text, max);
}

void NoteOuterBlanks(std::string_view text, std::vector<std::string>& notes) {
  if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
    notes.push_back("Note: the text begins or ends with a blank.");
}

void CheckDirectoryValue(CheckedValue& out, std::size_t max) {
  if (out.value.empty()) {
    out.notes.push_back("Empty: names are then taken relative to the current directory of the run.");
    return;
  }
  // The separator becomes part of the stored value, since file names are joined straight onto it.
  // It is added only when the field has room: a text that already fills `max` characters stays as
  // it is and gets a note.
  std::string withSeparator = common::EnsureTrailingSeparator(out.value);
  if (withSeparator != out.value) {
    if (withSeparator.size() > max) {
      out.notes.push_back("No room for the closing separator: file names would run into the directory name.");
    } else {
      out.value = withSeparator;
      out.notes.push_back("A closing separator was added: " + out.value);
    }
  }
  switch (StateOfDirectory(out.value)) {
    case DirectoryState::Exists: break;
    case DirectoryState::Missing: out.notes.push_back(std::string(kDirectoryMissingNote)); break;
    case DirectoryState::NotADirectory: out.notes.push_back("This names a file, not a directory."); break;
  }
}

void CheckFileNameValue(CheckedValue& out) {
  // The unsigned type matters: where char is signed, bytes from 128 up would be negative and `c <
  // 32` would take them for control characters. The first bad character ends the check, so the
  // note appears once at most.
  for (unsigned char c : out.value) {
    if (c == '\\' || c == '/' || c == ':' || c < 32) {
      out.notes.push_back("A name without a directory is expected; this one holds \"\\\", \"/\", \":\" or a control character.");
      return;
    }
  }
}

void CheckTemplateValue(CheckedValue& out, const CheckPlaces& places) {
  CheckFileNameValue(out);
  // Without this return an empty name would be looked up as a file called just ".zup".
  if (out.value.empty()) return;
  std::string file = places.programDirectory + out.value + ".zup";
  if (!common::FileExists(file)) out.notes.push_back("Note: the template file " + file + " does not exist yet.");
}

// Serves the repack type and the archiver slots alike. "zip" first becomes "ZIP"; the tests after
// that look at the stored form and stop at the first that fits, so they add one note at most.
void CheckArchiveType(CheckedValue& out) {
  std::string upper = common::UpperCase(out.value);
  if (upper != out.value) {
    out.value = upper;
    out.notes.push_back("Stored in upper case (extensions of uploads are compared in upper case): " + upper);
  }
  if (common::TrimBlanks(out.value).empty())
    out.notes.push_back("Blank: no upload has this extension.");
  else if (out.value.size() > 3)
    out.notes.push_back("Longer than 3 characters: no upload's extension can equal it.");
  else if (out.value.find_first_of(" .") != std::string::npos)
    out.notes.push_back("Holds a blank or a \".\": no upload's extension can equal it.");
}

// "DOCTXTMD " has 9 characters and passes; without its last blank it has 8 and is noted, so the
// value must not be trimmed. An empty list passes too.
void CheckExtensionList(CheckedValue& out) {
  if (out.value.size() % 3 != 0)
    out.notes.push_back("The items are 3 characters each (pad shorter ones with blanks); the length " +
                        Decimal(static_cast<long long>(out.value.size())) + " is not a multiple of 3.");
}

// Blanks at either end dropped; whether a clamd answers there now.
void CheckClamdSocketValue(CheckedValue& out) {
  out.value = common::TrimBlanks(out.value);
  if (out.value.empty()) {
    out.notes.push_back("Empty: no clamd is asked; the signature table alone checks the files.");
    return;
  }
  // Tries the typed path at once, as the only candidate. The value stays storable whatever the
  // answer, since a daemon that is down now may be up later.
  const ClamdLookout clamd = LookForClamd({out.value});
  if (!clamd.socket.empty()) {
    out.notes.push_back("clamd answers there (" + clamd.version + "): every file of every upload is also scanned by it.");
    return;
  }
  out.notes.push_back("No clamd answers there now (" + clamd.silent.front() + ").");
  out.notes.push_back("Until one does, every upload stays in the upload directory, unchecked and not billed.");
}

// The template's tokens: "%" and the letter after it; a lone "%" at the end is noted.
void CheckRepackValue(CheckedValue& out, const CheckPlaces& places) {
  const std::string& cmd = out.value;
  if (common::TrimBlanks(cmd).empty()) {
    out.notes.push_back("Empty: accepted uploads cannot be repacked.");
    return;
  }
  std::string program = ProgramNote(cmd, places);
  if (!program.empty()) out.notes.push_back(program);
  bool nameToken = false, fileToken = false;
  for (std::size_t i = 0; i < cmd.size(); ++i) {
    if (cmd[i] != '%') continue;
    if (i + 1 >= cmd.size()) {
      out.notes.push_back("The command ends with a lone \"%\", which stands for nothing.");
      break;
    }
    // Steps over the character after "%", so it cannot begin a token itself. In "zip %n %f" the
    // "%n" sets nameToken and the "%f" sets fileToken; any character other than f or F counts
    // towards nameToken.
    char t = cmd[++i];
    (t == 'f' || t == 'F' ? fileToken : nameToken) = true;
  }
  if (!nameToken) out.notes.push_back("No %n: the command does not name the archive to make.");
  if (!fileToken) out.notes.push_back("No %f: the command does not name the files to pack.");
  if (cmd.find('<') != std::string::npos) {
    std::string header = HeaderFileOf(cmd);
    if (header.empty())
      out.notes.push_back("Nothing follows \"<\": a header file for the archive comment is expected there.");
    else if (!common::FileExists(header))
      out.notes.push_back("The header file " + header + " does not exist: a run stops when it would repack.");
  }
}

}  // namespace

std::optional<bool> ParseSwitch(std::string_view text) {
  std::string t = common::AsciiUpperCase(common::TrimBlanks(text));
  if (t == "Y" || t == "YES" || t == "ON" || t == "TRUE" || t == "1") return true;
  if (t == "N" || t == "NO" || t == "OFF" || t == "FALSE" || t == "0") return false;
  return std::nullopt;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  std::string t = common::TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // "12 3" stops at the inner blank, "-1" fails at its sign because the type is unsigned, and
  // "4294967296" is out of range. "007" is accepted, and CheckValue stores it as "7".
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

std::string ProgramNote(std::string_view command, const CheckPlaces& places) {
  std::string program = CommandProgram(command);
  if (program.empty()) return "The command begins with a blank: it names no program.";
  if (!common::FindProgram(program, places.startDirectory).empty()) return "";
  bool hasDirectory = program.find_first_of("\\/:") != std::string::npos;
  return "The program " + program + (hasDirectory ? " does not exist." : " is not found on PATH.");
}

std::string HeaderFileOf(std::string_view repackCommand) {
  auto lt = repackCommand.find('<');
  if (lt == std::string_view::npos) return "";
  // For "zip %n %f < ad.txt x" the rest is trimmed to "ad.txt x" and cut at its blank to "ad.txt".
  // With no blank, find gives npos and substr keeps the whole rest.
  std::string rest = common::Trim(repackCommand.substr(lt + 1));
  return rest.substr(0, rest.find(' '));
}

bool HasFirstName(std::string_view name) {
  const std::size_t blank = name.find(' ');
  return blank != std::string_view::npos && blank > 0;
}

CheckedValue CheckValue(const Setting& setting, std::string_view typed, const CheckPlaces& places) {
  CheckedValue out;
  if (setting.kind == SettingKind::Switch) {
    auto v = ParseSwitch(typed);
    out.storable = v.has_value();
    if (v) out.value = *v ? "Y" : "N";
    else out.notes.push_back("Answer Y or N; the setting was not changed.");
    return out;
  }
  if (setting.kind == SettingKind::Number) {
    auto v = ParseNumber(typed);
    out.storable = v.has_value();
    if (v) out.value = Decimal(*v);
    else out.notes.push_back("A whole number from 0 to 4294967295 is expected; the setting was not changed.");
    return out;
  }
  // Cut before the other checks, so that their notes speak of the text as it will be stored.
  // Switches and numbers have returned by now; their maxLength of 0 would mean "no limit" to
  // CutNoted.
  out.value = CutNoted(typed, setting.maxLength, out.notes);
  if (setting.required && common::TrimBlanks(out.value).empty())
    out.notes.push_back("This should not be empty.");
  switch (setting.kind) {
    case SettingKind::Directory: CheckDirectoryValue(out, setting.maxLength); break;
    case SettingKind::FileName: CheckFileNameValue(out); break;
    case SettingKind::Template: CheckTemplateValue(out, places); break;
    case SettingKind::ArchiveType: CheckArchiveType(out); break;
    case SettingKind::ExtensionList: CheckExtensionList(out); break;
    case SettingKind::SignatureExtension:
      if (!out.value.empty() && out.value[0] != '.')
        out.notes.push_back("Note: the file is the base name followed by this text, which normally begins with \".\".");
      break;
    case SettingKind::RepackCommand: CheckRepackValue(out, places); break;
    case SettingKind::ClamdSocket: CheckClamdSocketValue(out); break;
    case SettingKind::Text: NoteOuterBlanks(out.value, out.notes); break;
    case SettingKind::PersonName:
      NoteOuterBlanks(out.value, out.notes);
      if (!common::TrimBlanks(out.value).empty() && !HasFirstName(out.value))
        out.notes.push_back(std::string(kNoFirstNameNote));
      break;
    case SettingKind::Switch:
    case SettingKind::Number: break;
  }
  return out;
}

CheckedValue CheckSlotExtension(std::string_view typed) {
  CheckedValue out;
  out.value = CutNoted(typed, 255, out.notes);
  CheckArchiveType(out);
  return out;
}

CheckedValue CheckUnpackCommand(std::string_view typed, const CheckPlaces& places) {
  CheckedValue out;
  out.value = CutNoted(typed, 255, out.notes);
  // Compared first, so that the exact switch-off text gets none of the notes below and is not
  // looked up as a program.
  if (out.value == kSlotNotUsed) return out;
  // The cast is needed because a signed char could never equal 255.
  if (!out.value.empty() && static_cast<unsigned char>(out.value[0]) == 255)
    out.notes.push_back("Begins with character 255 but is not the switch-off text: it counts as a command.");
  if (common::TrimBlanks(out.value).empty()) {
    out.notes.push_back("Empty: the upload's path alone would be run; switch the slot off instead.");
    return out;
  }
  std::string program = ProgramNote(out.value, places);
  if (!program.empty()) out.notes.push_back(program);
  return out;
}

DirectoryState StateOfDirectory(std::string_view path) {
  if (common::DirectoryExists(path)) return DirectoryState::Exists;
  // A path is tried as a file without its closing separators, so "/tmp/x/" is recognised when x is
  // a file. The length test keeps "/" from becoming empty.
  std::string bare(path);
  while (bare.size() > 1 && IsSeparator(bare.back())) bare.pop_back();
  if (common::FileExists(bare)) return DirectoryState::NotADirectory;
  return DirectoryState::Missing;
}

common::FileResult MakeDirectories(std::string_view path) {
  common::FileResult last;
  // The end of each path part gives a prefix to make, shortest first, because a directory can only
  // be made inside an existing one. "C:\a\b" gives "C:", "C:\a" and "C:\a\b", and the first is
  // skipped as a drive. Starting at 1 keeps a leading separator from giving an empty prefix.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    std::string_view prefix = path.substr(0, i);
    if (prefix.empty() || prefix.back() == ':' || common::DirectoryExists(prefix)) continue;
    last = common::MakeDirectory(prefix);
    // A failure counts only if the directory is still not there, as another process may have made
    // it in the meantime.
    if (!last.ok() && !common::DirectoryExists(prefix)) return last;
  }
  // The disk decides, not the last call. A path such as "X:" is skipped in the loop, so `last` has
  // no message and one is supplied here. When the directory exists, a failure left over from the
  // loop is cleared.
  if (!common::DirectoryExists(path)) {
    last.status = common::FileResult::Status::Failed;
    if (last.message.empty()) last.message = "mkdir " + std::string(path) + ": not made";
  } else {
    last = {};
  }
  return last;
}

common::FileResult MakeHeaderFile(std::string_view path, std::string_view sysopName) {
  // A file already there keeps its text, and the default result reports no failure.
  if (common::FileExists(path)) return {};
  std::string who = common::TrimBlanks(sysopName);
  std::string text = who.empty() ? "Uploaded to this BBS." : "Uploaded to the BBS of " + who + ".";
  return common::WriteFileAtomically(path, text + "\r\n");
}

}  // namespace quarvel::install
