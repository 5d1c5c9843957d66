#include "quarvel/upload/entry_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/cp437.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of a text, split at LF (a CR before it dropped); a last line without LF counts.
std::vector<std::string_view> LinesOf(std::string_view text) {
  // The views point into `text`, which must outlive them. Blank lines are kept: "a\r\n\nb" gives
  // "a", "" and "b", while "a\n" gives just "a".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> WordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of the line leave `i` equal to `start`, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// An empty text is no number, so a missing field cannot pass for a count or a size.
bool AllDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

// Eighteen digits stay below 10^18, so the sum cannot overflow a 64-bit size. When the text is
// refused, `value` is left as it was.
bool ParseCount(std::string_view text, std::size_t& value) {
  if (!AllDigits(text) || text.size() > 18) return false;
  value = 0;
  for (char c : text) value = value * 10 + static_cast<std::size_t>(c - '0');
  return true;
}

// A size in bytes as a listing writes it; one too long to read counts as data all the same.
bool ParseSize(std::string_view text, uint64_t& value) {
  if (!AllDigits(text)) return false;
  std::size_t count = 0;
  value = ParseCount(text, count) ? count : UINT64_MAX;
  return true;
}

// The kind a Unix mode string ("drwxr-xr-x", "lrwxrwxrwx", "-rw-r--r--") shows by its first
// character: "-", "?" and "0" (no type at all) are files.
EntryKind KindOfModeType(char type) {
  switch (type) {
    case '-':
    case '?':
    case '0':
      return EntryKind::File;
    case 'd':
      return EntryKind::Folder;
    case 'l':
      return EntryKind::Link;
    // Whatever is not known as a file, folder or link counts as a device, so an unfamiliar type
    // letter leads to a finding and does not pass as a file.
    default:
      return EntryKind::Device;
  }
}

// True for a ten-character Unix mode string: a type character, then nine of "rwx-" and the
// set-id and sticky letters.
bool IsModeString(std::string_view word) {
  if (word.size() != 10) return false;
  // The first character is not tested here; KindOfModeType and ParseArj decide what it means.
  return std::all_of(word.begin() + 1, word.end(), [](char c) {
    return c == 'r' || c == 'w' || c == 'x' || c == '-' || c == 's' || c == 'S' || c == 't' || c == 'T';
  });
}

// ---- unzip -Z -s ----
// "lrwxrwxrwx  3.0 unx       11 bx stor 26-Dec-25 00:06 SECRET.TXT": the mode, the version
// that made the entry, the system, the size, text or binary, the method, the date, the time,
// a blank and the name (control characters shown as "^X"). The header line "Zip file size:
// N bytes, number of entries: M" gives the count the entries must make. A folder is what the
// mode says ("drwx---" for an entry a DOS system marked so) or what unzip takes for one
// whatever the mode: a name that ends with "/". Such an entry with data ("EVIL.COM/" and a
// program's bytes) unzip never writes, and another unpacker writes as a file.
bool ParseZipInfo(std::string_view output, std::vector<ListedEntry>& entries) {
  std::size_t announced = 0;
  bool haveCount = false;
  for (std::string_view line : LinesOf(output)) {
    constexpr std::string_view kEntries = "number of entries: ";
    if (line.starts_with("Zip file size: ")) {
      const std::size_t at = line.find(kEntries);
      if (at == std::string_view::npos) return false;
      std::string_view count = line.substr(at + kEntries.size());
      while (!count.empty() && !IsDigit(count.back())) count.remove_suffix(1);
      if (!ParseCount(count, announced)) return false;
      haveCount = true;
      continue;
    }
    // Eight words, then the name after one blank.
    std::size_t i = 0;
    std::vector<std::string_view> fields;
    while (fields.size() < 8 && i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i == start) break;
      fields.push_back(line.substr(start, i - start));
    }
    if (fields.size() < 8 || i >= line.size()) continue;
    const std::size_t nameAt = i + 1;
    const std::string_view version = fields[1], size = fields[3], date = fields[6], time = fields[7];
    uint64_t bytes = 0;
    const bool looksLikeEntry = version.find('.') != std::string_view::npos && IsDigit(version.front()) &&
                                AllDigits(size) && std::count(date.begin(), date.end(), '-') == 2 &&
                                time.size() == 5 && time[2] == ':';
    if (!looksLikeEntry || !ParseSize(size, bytes)) continue;
    ListedEntry entry;
    entry.name = std::string(line.substr(nameAt));
    entry.kind = KindOfModeType(fields[0].front());
    if (entry.kind == EntryKind::File && entry.name.ends_with('/')) entry.kind = EntryKind::Folder;
    entry.size = bytes;
    entries.push_back(std::move(entry));
  }
  return haveCount && entries.size() == announced;
}

// ---- 7zz l -slt -ba ----
// One block of "Key = Value" lines an entry, each beginning with "Path = "; a line of dashes
// ends the archive's own properties, if any come first. Attributes are the Windows letters
// ("D" a folder, "L" a reparse point) and, from a Unix system, a mode string (which the
// entries of a tar archive have in a "Mode" line of their own instead); "Folder = +"
// is 7zz's own word (a folder by its attributes or by a name ending with "/"), and "Size"
// the bytes the entry holds (a folder that holds any, 7zz makes a folder of and drops).
bool ParseSevenZip(std::string_view output, std::vector<ListedEntry>& entries) {
  struct Block {
    std::string path, folder, attributes, mode, symbolicLink, hardLink, size;
  };
  std::vector<Block> blocks;
  for (std::string_view line : LinesOf(output)) {
    if (line.starts_with("----------")) {
      blocks.clear();
      continue;
    }
    const std::size_t equals = line.find(" = ");
    const std::size_t bare = line.size() >= 2 && line.ends_with(" =") ? line.size() - 2 : std::string_view::npos;
    const std::size_t at = equals != std::string_view::npos ? equals : bare;
    if (at == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, at);
    const std::string_view value = at + 3 <= line.size() ? line.substr(at + 3) : std::string_view();
    if (key == "Path") {
      blocks.push_back({std::string(value), "", "", "", "", "", ""});
      continue;
    }
    if (blocks.empty()) continue;
    Block& block = blocks.back();
    if (key == "Folder") block.folder = value;
    if (key == "Attributes") block.attributes = value;
    if (key == "Mode") block.mode = value;
    if (key == "Symbolic Link") block.symbolicLink = value;
    if (key == "Hard Link") block.hardLink = value;
    if (key == "Size") block.size = value;
  }
  for (Block& block : blocks) {
    ListedEntry entry;
    entry.name = std::move(block.path);
    const std::vector<std::string_view> words = WordsOf(block.attributes);
    std::string_view windows;
    if (!words.empty() && !IsModeString(words.front())) windows = words.front();
    if (!words.empty() && IsModeString(words.back())) entry.kind = KindOfModeType(words.back().front());
    if (IsModeString(block.mode)) entry.kind = KindOfModeType(block.mode.front());
    if (windows.find('D') != std::string_view::npos || block.folder == "+") entry.kind = EntryKind::Folder;
    if (windows.find('d') != std::string_view::npos) entry.kind = EntryKind::Device;
    if (windows.find('L') != std::string_view::npos || !block.symbolicLink.empty()) entry.kind = EntryKind::Link;
    if (!block.hardLink.empty()) entry.kind = EntryKind::HardLink;
    ParseSize(block.size, entry.size);
    entries.push_back(std::move(entry));
  }
  return true;
}

// ---- arj v ----
// "001) DOCS/README.TXT", then " 11 UNIX  9  9 1.000 26-12-25 00:05:00 -rw-r--r-- ---  +0"
// (an entry of a DOS system has no mode string; a Unix special file has "u" for its type),
// the access and creation times, and for a special file a note: "SymLink -> x",
// "HardLink -> x", "Character device", "Block device", "FIFO pipe". The last line gives the
// count: "     4 files".
bool ParseArj(std::string_view output, std::vector<ListedEntry>& entries) {
  std::size_t announced = 0;
  bool haveCount = false;
  bool special = false;  // the current entry's mode string says "u"
  bool attributesRead = false;
  auto finishSpecial = [&] {
    if (!entries.empty() && special && entries.back().kind == EntryKind::File) entries.back().kind = EntryKind::Device;
  };
  for (std::string_view line : LinesOf(output)) {
    std::size_t digits = 0;
    while (digits < line.size() && IsDigit(line[digits])) ++digits;
    if (digits >= 3 && line.size() > digits + 1 && line[digits] == ')' && line[digits + 1] == ' ') {
      finishSpecial();
      entries.push_back({std::string(line.substr(digits + 2)), EntryKind::File});
      special = false;
      attributesRead = false;
      continue;
    }
    const std::vector<std::string_view> words = WordsOf(line);
    if (words.size() >= 2 && words[1] == "files" && AllDigits(words[0]) && line.starts_with(" ")) {
      haveCount = ParseCount(words[0], announced);
      continue;
    }
    if (entries.empty()) continue;
    if (!attributesRead) {
      // The time "hh:mm:ss", then the mode string when there is one.
      for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string_view time = words[i];
        if (time.size() == 8 && time[2] == ':' && time[5] == ':') {
          // Before the date and time: the original size, the compressed size and the ratio.
          if (i >= 4) ParseSize(words[i - 4], entries.back().size);
          const std::string_view mode = words[i + 1];
          if (IsModeString(mode)) {
            if (mode.front() == 'u') {
              special = true;
            } else {
              entries.back().kind = KindOfModeType(mode.front());
            }
          }
          attributesRead = true;
          break;
        }
      }
      continue;
    }
    const std::string_view note = words.empty() ? std::string_view() : words.front();
    if (note == "SymLink") entries.back().kind = EntryKind::Link;
    if (note == "HardLink") entries.back().kind = EntryKind::HardLink;
    if (note == "Character" || note == "Block" || note == "FIFO" || note == "Socket") {
      entries.back().kind = EntryKind::Device;
    }
  }
  finishSpecial();
  return haveCount && entries.size() == announced;
}

// ---- nomarch -l ----
// "prog.exe     \t        9   2026-12-25 00:05": the name (lower-cased, padded), a tab, the
// size, the date and the time. A line that does not end so is part of a name that holds a
// line feed.
bool ParseNomarch(std::string_view output, std::vector<ListedEntry>& entries) {
  for (std::string_view line : LinesOf(output)) {
    const std::size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos) continue;
    const std::vector<std::string_view> words = WordsOf(line.substr(tab + 1));
    if (words.size() != 3 || !AllDigits(words[0]) || words[1].size() != 10 || words[1][4] != '-' ||
        words[2].size() != 5 || words[2][2] != ':') {
      continue;
    }
    std::string_view name = line.substr(0, tab);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    entries.push_back({std::string(name), EntryKind::File});
    ParseSize(words[0], entries.back().size);
  }
  return true;
}

// ---- lsar -j ----
// A JSON value, as far as the listing needs one.
struct JsonMember;

// Only the fields that belong to `type` carry meaning; the others keep their defaults.
struct JsonValue {
  enum class Type { Null, Boolean, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  const JsonValue* Member(std::string_view key) const;
  // Accepts a flag written as true or as a number other than 0. A string is not truthy, whatever
  // it holds.
  bool Truthy() const { return (type == Type::Boolean && boolean) || (type == Type::Number && number != 0); }
};

// A member of an object: its name and its value (a type of its own, since a pair cannot hold
// the value's type before that type is complete).
struct JsonMember {
  std::string name;
  JsonValue value;
};

// With a repeated key the first member wins. The pointer belongs to this value and ends with it;
// on anything but an object the result is null, as there are no members.
const JsonValue* JsonValue::Member(std::string_view key) const {
  for (const JsonMember& member : members) {
    if (member.name == key) return &member.value;
  }
  return nullptr;
}

// A reader of JSON text (RFC 8259), nested at most 64 deep.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Anything but blanks after the value fails the document, so output with a message added at its
  // end is not half accepted.
  bool ReadDocument(JsonValue& value) {
    if (!Read(value, 0)) return false;
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Moves past `c` only when it is the next character after blanks; otherwise just the blanks are
  // gone, which lets callers try one character after another.
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word: "truex" leaves the "x", on which the caller's next
  // Take or the end test fails.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Picks the reader by the first character, with a number as the last choice. The depth limit
  // bounds the recursion, so deeply nested input fails and does not exhaust the stack.
  bool Read(JsonValue& value, int depth) {
    if (depth > 64) return false;
    SkipBlanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return ReadObject(value, depth);
    if (c == '[') return ReadArray(value, depth);
    if (c == '"') {
      value.type = JsonValue::Type::String;
      return ReadString(value.text);
    }
    if (Word("true")) {
      value.type = JsonValue::Type::Boolean;
      value.boolean = true;
      return true;
    }
    if (Word("false")) {
      value.type = JsonValue::Type::Boolean;
      return true;
    }
    if (Word("null")) return true;
    return ReadNumber(value);
  }

  // Expects `at_` on the opening brace. After a comma a quoted key must come, so "{"a":1,}" is
  // refused.
  bool ReadObject(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Object;
    ++at_;
    if (Take('}')) return true;
    do {
      SkipBlanks();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !ReadString(key) || !Take(':')) return false;
      JsonValue member;
      if (!Read(member, depth + 1)) return false;
      value.members.push_back(JsonMember{std::move(key), std::move(member)});
    } while (Take(','));
    return Take('}');
  }

  // Expects `at_` on the opening bracket. In "[1,]" the item after the comma starts with "]",
  // which ReadNumber refuses.
  bool ReadArray(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Array;
    ++at_;
    if (Take(']')) return true;
    do {
      JsonValue item;
      if (!Read(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
    } while (Take(','));
    return Take(']');
  }

  // Gathers the characters a number can have and lets strtod judge them: "1-2" is taken whole, but
  // strtod stops at the "-", so the value is refused. An unknown character gathers nothing and
  // fails too.
  bool ReadNumber(JsonValue& value) {
    const std::size_t start = at_;
    while (at_ < text_.size() && (IsDigit(text_[at_]) || text_[at_] == '-' || text_[at_] == '+' || text_[at_] == '.' ||
                                  text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
    }
    if (at_ == start) return false;
    const std::string number(text_.substr(start, at_ - start));
    char* end = nullptr;
    value.type = JsonValue::Type::Number;
    value.number = std::strtod(number.c_str(), &end);
    return end == number.c_str() + number.size();
  }

  // Reads exactly four hex digits: "00e9" gives 0xE9. The length is tested first, so the loop
  // cannot run past the end.
  bool Hex4(uint32_t& code) {
    if (at_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (IsDigit(c)) {
        code |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Expects `at_` on the opening quote and adds to `out`, which callers pass in empty. Text that
  // ends before the closing quote fails.
  bool ReadString(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            uint32_t low = 0;
            if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          common::AppendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view text_;
  // The next character to read; it moves forward only, so a failed read cannot be tried again in
  // another way.
  std::size_t at_ = 0;
};

// lsar's entries are the objects of "lsarContents", named by "XADFileName"; the kinds are
// flags of their own, and the Unix mode's type bits where the archive keeps them. Resource
// forks are left out, as unar (-k skip) leaves them.
bool ParseLsar(std::string_view output, std::vector<ListedEntry>& entries) {
  JsonValue document;
  if (!JsonReader(output).ReadDocument(document) || document.type != JsonValue::Type::Object) return false;
  const JsonValue* contents = document.Member("lsarContents");
  if (contents == nullptr || contents->type != JsonValue::Type::Array) return false;
  auto flag = [](const JsonValue& item, std::string_view key) {
    const JsonValue* value = item.Member(key);
    return value != nullptr && value->Truthy();
  };
  for (const JsonValue& item : contents->items) {
    const JsonValue* name = item.Member("XADFileName");
    if (item.type != JsonValue::Type::Object || name == nullptr || name->type != JsonValue::Type::String) return false;
    if (flag(item, "XADIsResourceFork")) continue;
    ListedEntry entry{name->text, EntryKind::File};
    if (const JsonValue* mode = item.Member("XADPosixPermissions"); mode != nullptr && mode->type == JsonValue::Type::Number) {
      switch (static_cast<uint32_t>(mode->number) & 0170000u) {
        case 0:
        case 0100000u:
          break;
        case 0040000u:
          entry.kind = EntryKind::Folder;
          break;
        case 0120000u:
          entry.kind = EntryKind::Link;
          break;
        default:
          entry.kind = EntryKind::Device;
      }
    }
    if (flag(item, "XADIsDirectory")) entry.kind = EntryKind::Folder;
    if (flag(item, "XADIsCharacterDevice") || flag(item, "XADIsBlockDevice") || flag(item, "XADIsFIFO")) {
      entry.kind = EntryKind::Device;
    }
    if (flag(item, "XADIsLink")) entry.kind = EntryKind::Link;
    if (flag(item, "XADIsHardLink")) entry.kind = EntryKind::HardLink;
    if (const JsonValue* size = item.Member("XADFileSize"); size != nullptr && size->type == JsonValue::Type::Number) {
      entry.size = size->number > 0 ? static_cast<uint64_t>(size->number) : 0;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// The parts of a name between "/" and "\" separators.
bool HasDotDotPart(std::string_view name) {
  // Whole parts are compared: "A/../B" has a ".." part, "A..B" has none. `start` may equal the
  // size, for the empty part after a final separator.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

EntryFinding::Reason ReasonOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::Folder:
      return EntryFinding::Reason::Folder;
    case EntryKind::Link:
      return EntryFinding::Reason::Link;
    case EntryKind::HardLink:
      return EntryFinding::Reason::HardLink;
    // CheckListing passes no files here, so this stands for devices.
    default:
      return EntryFinding::Reason::Device;
  }
}

// Removes the folders under `hostDirectory` that hold nothing but empty folders, 64 deep at
// most; true when `hostDirectory` is left empty.
bool RemoveEmptyFolders(const std::string& hostDirectory, int depth) {
  // The entries are collected before anything is removed, so the removals do not disturb the
  // search.
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(hostDirectory, "*.*", entries);
  bool empty = true;
  for (const common::DirEntry& entry : entries) {
    const std::string path = common::JoinHost(hostDirectory, entry.name);
    // The order of the tests matters: a folder is removed only after the call for it has emptied
    // it. A failed removal counts as not empty, and the loop goes on to the other folders either
    // way. `hostDirectory` itself is left for the caller to remove.
    if (entry.type != common::EntryType::Directory || depth >= 64 || !RemoveEmptyFolders(path, depth + 1) ||
        !common::RemoveDirectory(path).ok()) {
      empty = false;
    }
  }
  return empty;
}

}  // namespace

UnpackerKind UnpackerKindOfAnswer(std::string_view answer) {
  // The banner is the first line that holds anything (7zz begins with an empty one).
  std::string_view banner;
  for (std::string_view line : LinesOf(answer)) {
    if (line.find_first_not_of(" \t") != std::string_view::npos) {
      banner = line.substr(line.find_first_not_of(" \t"));
      break;
    }
  }
  struct Banner {
    std::string_view opening;
    UnpackerKind kind;
  };
  static constexpr Banner kBanners[] = {
      {"UnZip ", UnpackerKind::Unzip},     {"7-Zip ", UnpackerKind::SevenZip}, {"ARJ32 v ", UnpackerKind::Arj},
      {"ARJ v ", UnpackerKind::Arj},       {"ARJ64 v ", UnpackerKind::Arj},    {"nomarch ", UnpackerKind::Nomarch},
      {"unar v", UnpackerKind::Unar},
  };
  for (const Banner& known : kBanners) {
    if (banner.starts_with(known.opening)) return known.kind;
  }
  return UnpackerKind::Unknown;
}

std::optional<ListingCommand> ListingOf(UnpackerKind kind, std::string_view program) {
  const std::string word(program);
  switch (kind) {
    case UnpackerKind::Unzip:
      return ListingCommand{word + " -Z -s", ListingFormat::ZipInfo};
    case UnpackerKind::SevenZip:
      return ListingCommand{word + " l -slt -ba -p-", ListingFormat::SevenZip};
    case UnpackerKind::Arj:
      return ListingCommand{word + " v -y", ListingFormat::Arj};
    case UnpackerKind::Nomarch:
      return ListingCommand{word + " -l", ListingFormat::Nomarch};
    case UnpackerKind::Unar:
      return ListingCommand{common::DirectoryPart(word) + "lsar -j -nr", ListingFormat::Lsar};
    case UnpackerKind::Unknown:
      break;
  }
  return std::nullopt;
}

bool ParseListing(ListingFormat format, std::string_view output, std::vector<ListedEntry>& entries) {
  entries.clear();
  bool read = false;
  switch (format) {
    case ListingFormat::ZipInfo:
      read = ParseZipInfo(output, entries);
      break;
    case ListingFormat::SevenZip:
      read = ParseSevenZip(output, entries);
      break;
    case ListingFormat::Arj:
      read = ParseArj(output, entries);
      break;
    case ListingFormat::Nomarch:
      read = ParseNomarch(output, entries);
      break;
    case ListingFormat::Lsar:
      read = ParseLsar(output, entries);
      break;
  }
  // The parsers add entries as they go, so a failed one leaves some behind; clearing them keeps a
  // caller from using half a listing.
  if (!read) entries.clear();
  return read;
}

// Stricter than LeadsOutOfFolder: any separator counts, so "DOCS/README.TXT" is a path name here.
// It suits names found in the work directory, which should be plain.
bool IsPathName(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos || HasDotDotPart(name);
}

// Lets "DOCS/README.TXT" through, since folders are usual in a listing, but not "/README.TXT",
// "C:README.TXT" or "DOCS/../../README.TXT".
bool LeadsOutOfFolder(std::string_view name) {
  return name.starts_with('/') || name.starts_with('\\') || name.find(':') != std::string_view::npos ||
         HasDotDotPart(name);
}

std::string FindingLine(const EntryFinding& finding, std::string_view uploadName) {
  const std::string upload(uploadName);
  const std::string named = upload + ":" + ShownName(finding.name) + " (cannot be checked)";
  switch (finding.reason) {
    case EntryFinding::Reason::Folder:
      return "has folder " + named;
    case EntryFinding::Reason::Link:
      return "has link   " + named;
    case EntryFinding::Reason::HardLink:
      return "hard link  " + named;
    case EntryFinding::Reason::Device:
      return "not a file " + named;
    case EntryFinding::Reason::PathName:
      return "path name  " + named;
    case EntryFinding::Reason::FolderData:
      return "has data   " + upload + ":" + ShownName(finding.name) + " (a folder that holds data: cannot be checked)";
    case EntryFinding::Reason::Count:
      return "entries    " + upload + ": " + std::to_string(finding.listed) + " listed, " +
             std::to_string(finding.unpacked) + " unpacked (cannot be checked)";
    case EntryFinding::Reason::NotListed:
      return "not listed " + upload + " (cannot be checked)";
    case EntryFinding::Reason::NoLister:
      return "not listed " + upload + ": its unpacker " + ShownName(finding.name) +
             " is none whose entries can be listed (cannot be checked)";
  }
  return named;
}

// Changes the directory as well as reading it, and must run after the unpacker has ended. `files`
// counts plain files directly in the directory; those inside a remaining folder are not counted.
WorkDirectoryLook LookAtWorkDirectory(const std::string& workHost) {
  WorkDirectoryLook look;
  // Goes first, so that folders left over without any file in them are not reported below.
  RemoveEmptyFolders(workHost, 0);
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(workHost, "*.*", entries);
  for (const common::DirEntry& entry : entries) {
    const std::string path = common::JoinHost(workHost, entry.name);
    switch (entry.type) {
      case common::EntryType::Directory:
        look.findings.push_back({EntryFinding::Reason::Folder, entry.name});
        break;
      case common::EntryType::SymbolicLink:
        // The link itself is deleted before any later step could open it and read what it points
        // to.
        common::DeleteFile(path);
        look.findings.push_back({EntryFinding::Reason::Link, entry.name});
        break;
      case common::EntryType::Other:
        common::DeleteFile(path);
        look.findings.push_back({EntryFinding::Reason::Device, entry.name});
        break;
      case common::EntryType::Regular:
        // More than one link means that the same data has another name, perhaps outside this
        // directory. Two names of one file in here both go, because their counts were read before
        // the first was deleted.
        if (entry.linkCount > 1) {
          common::DeleteFile(path);
          look.findings.push_back({EntryFinding::Reason::HardLink, entry.name});
          break;
        }
        ++look.files;
        // The file stays and is counted, so an odd name does not cause a count finding as well.
        if (IsPathName(entry.name)) look.findings.push_back({EntryFinding::Reason::PathName, entry.name});
        break;
    }
  }
  return look;
}

std::vector<EntryFinding> CheckListing(const std::vector<ListedEntry>& entries, std::size_t files) {
  std::vector<EntryFinding> findings;
  std::size_t listedFiles = 0;
  for (const ListedEntry& entry : entries) {
    if (entry.kind == EntryKind::File) ++listedFiles;
    if (entry.kind != EntryKind::File && entry.kind != EntryKind::Folder) {
      findings.push_back({ReasonOf(entry.kind), entry.name});
    } else if (entry.kind == EntryKind::Folder && entry.size > 0) {
      findings.push_back({EntryFinding::Reason::FolderData, entry.name});
    } else if (LeadsOutOfFolder(entry.name)) {
      findings.push_back({EntryFinding::Reason::PathName, entry.name});
    }
  }
  if (listedFiles != files) findings.push_back({EntryFinding::Reason::Count, "", listedFiles, files});
  return findings;
}

}  // namespace quarvel
