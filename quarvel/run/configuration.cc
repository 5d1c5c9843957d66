// The configuration file: TOML, keys named like the fields of the record, texts converted
// between UTF-8 (the file) and code page 437 (the record).
//
// This file is compiled without exceptions, so the TOML library reports parse errors
// through its result value instead of throwing.
#include "quarvel/run/configuration.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <toml++/toml.h>
#include <vector>

#include "common/platform/disk.h"
#include "common/text/text.h"

// The code below tests the parse result and asks it for the error, which the library offers only
// in this mode; with exceptions on, toml::parse returns the table itself.
static_assert(!TOML_EXCEPTIONS, "configuration.cc must be compiled without exceptions");

namespace quarvel {

namespace {

// Unicode code points of code page 437's characters 128 to 255; 0 to 127 are ASCII.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Up to three bytes are enough, because the largest code point in the table is 0x25A0. U+00E9
// takes two: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Unsigned, since a negative char would index in front of the table. Byte 0x82 takes entry 2,
    // U+00E9.
    auto b = static_cast<unsigned char>(c);
    AppendUtf8(out, b < 0x80 ? char32_t(b) : kCp437High[b - 0x80]);
  }
  return out;
}

// UTF-8 (already checked by the TOML parser) to code page 437; nullopt names the first
// character that has no code page 437 form in `missing`.
std::optional<std::string> Utf8ToCp437(std::string_view text, char32_t& missing) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp = b;
    std::size_t len = 1;
    // The lead byte gives the length and the top bits; the tests go from the highest limit down
    // because each lower one would match too. E2 96 88 starts with 2 and length 3, and the loop
    // below gives 0x96 and then 0x2588.
    if (b >= 0xF0) { cp = b & 0x07; len = 4; }
    else if (b >= 0xE0) { cp = b & 0x0F; len = 3; }
    else if (b >= 0xC0) { cp = b & 0x1F; len = 2; }
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    // The table holds only the upper half, so ASCII has been dealt with above. 0x2588 is entry 91
    // and becomes byte 0x80 + 91 = 0xDB.
    const char32_t* hit = std::find(std::begin(kCp437High), std::end(kCp437High), cp);
    if (hit == std::end(kCp437High)) {
      missing = cp;
      return std::nullopt;
    }
    out += static_cast<char>(0x80 + (hit - std::begin(kCp437High)));
  }
  return out;
}

std::string CodePointText(char32_t cp) {
  static const char* hex = "0123456789ABCDEF";
  std::string digits;
  for (int shift = 20; shift >= 0; shift -= 4) digits += hex[(cp >> shift) & 0xF];
  // Drops leading zeros from the six digits but keeps at least four: 0020AC becomes 20AC, 000100
  // becomes 0100 and 01F600 becomes 1F600.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 4));
  return "U+" + digits;
}

// A TOML basic string of code page 437 `text`: quotes, backslash and control characters escaped.
std::string TomlString(std::string_view text) {
  std::string utf8 = Cp437ToUtf8(text);
  std::string out = "\"";
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (b < 0x20 || b == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else out += c;
  }
  return out + "\"";
}

// One problem found in the file: the line of the value and what is wrong with it.
struct Problem {
  // Used to pick the problem nearest to the top of the file.
  uint32_t line = 0;
  std::string text;
};

// Reads one field from `node`, or records why it cannot.
class FieldReader {
 public:
  // Name, node and problem list are not copied, so they must outlive the reader. The type of the
  // field passed to the call picks the overload and with it the check; when a check fails, the
  // field keeps its value.
  FieldReader(std::string_view name, const toml::node& node, std::vector<Problem>& problems)
      : name_(name), node_(node), problems_(problems) {}

  template <std::size_t Max>
  void operator()(BoundedText<Max>& field) {
    if (auto text = TextOf(node_)) field = *text;
  }

  template <std::size_t Max, std::size_t Count>
  void operator()(std::array<BoundedText<Max>, Count>& field) {
    const toml::array* array = node_.as_array();
    if (array == nullptr || array->size() != Count) {
      Fail(node_, "expected an array of " + std::to_string(Count) + " texts");
      return;
    }
    // Collected apart and assigned at the end, so a bad element leaves the whole field as it was.
    // The first bad element stops the loop, so one array adds one problem at most.
    std::array<BoundedText<Max>, Count> values;
    for (std::size_t i = 0; i < Count; ++i) {
      auto text = TextOf((*array)[i]);
      if (!text) return;
      values[i] = *text;
    }
    field = values;
  }

  void operator()(bool& field) {
    // value_exact does not convert, so 1 is not taken for true.
    if (auto value = node_.value_exact<bool>()) field = *value;
    else Fail(node_, "expected true or false");
  }

  void operator()(uint32_t& field) {
    auto value = node_.value_exact<int64_t>();
    // The check is made in 64 bits, before the cast: 4294967296 would become 0 and -1 would become
    // 4294967295.
    if (!value || *value < 0 || *value > std::numeric_limits<uint32_t>::max()) {
      Fail(node_, "expected a whole number from 0 to 4294967295");
      return;
    }
    field = static_cast<uint32_t>(*value);
  }

 private:
  std::optional<std::string> TextOf(const toml::node& node) {
    const toml::value<std::string>* value = node.as_string();
    if (value == nullptr) {
      Fail(node, "expected a text in double quotes");
      return std::nullopt;
    }
    char32_t missing = 0;
    auto text = Utf8ToCp437(value->get(), missing);
    if (!text) Fail(node, "the character " + CodePointText(missing) + " has no code page 437 form");
    return text;
  }

  void Fail(const toml::node& node, const std::string& why) {
    // For an array element the node is the element itself, so the line is right in an array spread
    // over several lines.
    problems_.push_back({node.source().begin.line, "field " + std::string(name_) + ": " + why});
  }

  std::string_view name_;
  const toml::node& node_;
  std::vector<Problem>& problems_;
};

// Writes one field as a TOML line.
struct FieldWriter {
  std::string& out;

  template <std::size_t Max>
  std::string Value(const BoundedText<Max>& field) { return TomlString(field.str()); }
  template <std::size_t Max, std::size_t Count>
  std::string Value(const std::array<BoundedText<Max>, Count>& field) {
    std::string text = "[";
    // Two slots give ["A", "B"]; every slot is written, empty ones too, because the reader insists
    // on the full count.
    for (std::size_t i = 0; i < Count; ++i) text += (i ? ", " : "") + TomlString(field[i].str());
    return text + "]";
  }
  std::string Value(bool field) { return field ? "true" : "false"; }
  std::string Value(uint32_t field) { return std::to_string(field); }

  template <class Field>
  void operator()(std::string_view name, const Field& field) {
    out += std::string(name) + " = " + Value(field) + "\n";
  }
};

// Calls `visit(name, field)` for every field of the record, in the order the record holds them.
template <class Config, class Visit>
void ForEachField(Config& c, Visit&& visit) {
  // The names here are the keys of the file, for loading as well as saving. A field left out is
  // neither read nor written, and its key in a file is refused as unknown; a changed name makes
  // files with the old key fail.
  visit("SignatureExtension", c.SignatureExtension);
  visit("DescriptionLists", c.DescriptionLists);
  visit("TempListName", c.TempListName);
  visit("ThanksTemplate", c.ThanksTemplate);
  visit("NoDocTemplate", c.NoDocTemplate);
  visit("NotPdTemplate", c.NotPdTemplate);
  visit("BadFileTemplate", c.BadFileTemplate);
  visit("AlertTemplate", c.AlertTemplate);
  visit("IdiotTemplate", c.IdiotTemplate);
  visit("AddOnTemplate", c.AddOnTemplate);
  visit("IntroTemplate", c.IntroTemplate);
  visit("LetterFileName", c.LetterFileName);
  visit("UserFileName", c.UserFileName);
  visit("ProgramName", c.ProgramName);
  visit("ProgramVersion", c.ProgramVersion);
  visit("FirstRun", c.FirstRun);
  visit("ArchiverExtensions", c.ArchiverExtensions);
  visit("UnpackCommands", c.UnpackCommands);
  visit("DestinationDirectory", c.DestinationDirectory);
  visit("DocumentExtensions", c.DocumentExtensions);
  visit("HostDirectorySetting", c.HostDirectorySetting);
  visit("SysopName", c.SysopName);
  visit("RepackType", c.RepackType);
  visit("GraphicsExtensions", c.GraphicsExtensions);
  visit("RepackCommand", c.RepackCommand);
  visit("VerboseLog", c.VerboseLog);
  visit("EraseRejected", c.EraseRejected);
  visit("VirusDirectory", c.VirusDirectory);
  visit("PdTestEnabled", c.PdTestEnabled);
  visit("MoveUploads", c.MoveUploads);
  visit("ProgramTimeLimit", c.ProgramTimeLimit);
  visit("UnpackSizeLimit", c.UnpackSizeLimit);
  visit("RunWaitLimit", c.RunWaitLimit);
  visit("LastUploadDirectory", c.LastUploadDirectory);
}

}  // namespace

// Changes `config` only when the result is Loaded. A missing file is reported apart from a faulty
// one, and no message is set for it.
ConfigurationLoad LoadConfiguration(std::string_view path, Configuration& config) {
  ConfigurationLoad load;
  std::string bytes;
  common::FileResult read = common::ReadWholeFile(path, bytes);
  if (read.status == common::FileResult::Status::Missing) {
    load.status = ConfigurationLoad::Status::Missing;
    return load;
  }
  // Set ahead, so that every return up to the last one reports a faulty file.
  load.status = ConfigurationLoad::Status::Invalid;
  const std::string file(path);
  if (!read.ok()) {
    load.message = file + ": cannot be read: " + read.message;
    return load;
  }

  toml::parse_result parsed = toml::parse(bytes, file);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    load.message = file + ":" + std::to_string(error.source().begin.line) +
                   ": not a valid TOML file: " + std::string(error.description());
    return load;
  }
  const toml::table& table = parsed.table();

  // Starts from the caller's values, so a field that the file leaves out keeps the one it had.
  Configuration next = config;
  std::vector<Problem> problems;
  std::vector<std::string_view> known;
  ForEachField(next, [&](std::string_view name, auto& field) {
    // Noted even when the file lacks the field: the loop below needs the full list to tell unknown
    // keys.
    known.push_back(name);
    if (const toml::node* node = table.get(name)) FieldReader(name, *node, problems)(field);
  });
  for (const auto& [key, node] : table) {
    if (std::find(known.begin(), known.end(), key.str()) == known.end())
      problems.push_back({key.source().begin.line, "unknown field " + std::string(key.str())});
  }
  if (!problems.empty()) {
    const Problem& first = *std::min_element(problems.begin(), problems.end(),
                                             [](const Problem& a, const Problem& b) { return a.line < b.line; });
    load.message = file + ":" + std::to_string(first.line) + ": " + first.text;
    return load;
  }
  config = next;
  load.status = ConfigurationLoad::Status::Loaded;
  return load;
}

bool SaveConfiguration(std::string_view path, const Configuration& config, std::string& message) {
  // A TOML comment, which the parser skips when the file is loaded again.
  std::string out = "# quarvel configuration: texts are shown as UTF-8 and stored as code page 437.\n";
  FieldWriter writer{out};
  ForEachField(config, writer);
  // The text is complete before the file is touched.
  common::FileResult written = common::WriteFileAtomically(path, out);
  if (!written.ok()) {
    message = std::string(path) + ": cannot be written: " + written.message;
    return false;
  }
  message.clear();
  return true;
}

}  // namespace quarvel
