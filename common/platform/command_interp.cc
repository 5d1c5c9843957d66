/*
 * Turns a command line of pieces into a program word, argument texts and redirections without
 * calling a shell. Splitting gives each character a kind, and the later steps look at that kind
 * before they treat a character as an operator, wildcard, separator or drive letter. Both Prepare
 * functions start from SplitCommandWords and build arguments with ArgumentOfWord; the interpreted
 * one first takes out redirections and tries wildcard expansion. A word's text and kinds are
 * indexed together, so they must keep equal length. No state survives between calls.
 */
#include "common/platform/command_interp.h"

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "common/text/wildcards.h"

namespace common {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsOwn(CharKind kind) { return kind != CharKind::Outside; }

// A separator of the word's own text (quoted or not); outside text is never split.
bool IsOwnSeparator(const CommandWord& word, std::size_t i) {
  return IsOwn(word.kinds[i]) && IsSeparator(word.text[i]);
}

// The length of an own drive prefix ("C:") at the word's start, else 0.
std::size_t DriveLength(const CommandWord& word) {
  // Quoted characters count as own here, so a quoted "C:\X" still has a drive, while an outside
  // "C:" gives 0.
  if (word.text.size() >= 2 && IsOwn(word.kinds[0]) && IsOwn(word.kinds[1]) &&
      IsAsciiLetter(word.text[0]) && word.text[1] == ':') {
    return 2;
  }
  return 0;
}

// Where the word's last component starts: after its last own separator or its drive.
std::size_t LastComponentStart(const CommandWord& word) {
  // `i` is one past the character being tested, so it is also the start of what follows a
  // separator: `sub\*.c` gives 4, and `C:*.c` falls through to 2. A word ending in a separator
  // gives its full length, an empty last component.
  for (std::size_t i = word.text.size(); i > DriveLength(word); --i) {
    if (IsOwnSeparator(word, i - 1)) return i;
  }
  return DriveLength(word);
}

CommandWord SubWord(const CommandWord& word, std::size_t from, std::size_t to) {
  CommandWord part;
  part.text = word.text.substr(from, to - from);
  part.kinds.assign(word.kinds.begin() + static_cast<std::ptrdiff_t>(from),
                    word.kinds.begin() + static_cast<std::ptrdiff_t>(to));
  return part;
}

bool IsWild(const CommandWord& word, std::size_t i) {
  // Tests for Own itself rather than IsOwn, because quoting turns a wildcard into a literal but
  // leaves a separator a separator.
  return word.kinds[i] == CharKind::Own && (word.text[i] == '*' || word.text[i] == '?');
}

// A host path as handed to a child: the leading "//" that marks a path joined literally
// (see JoinHost) becomes "/".
std::string PlainHostPath(std::string path) {
  while (path.size() >= 2 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
  return path;
}

// The base directory of relative words as a text ToHostPath maps again ("" = current).
std::string BaseText(std::string_view baseDirectory) {
  return baseDirectory.empty() ? std::string() : PlainHostPath(std::string(baseDirectory));
}

bool IsNul(const CommandWord& word) {
  // One outside character is enough to make the word an ordinary name; a quoted "nul" still counts
  // as the device.
  if (word.HasOutside()) return false;
  return EqualsIgnoringAsciiCase(word.text, "nul");
}

}  // namespace

bool CommandWord::HasOutside() const {
  for (CharKind kind : kinds) {
    if (kind == CharKind::Outside) return true;
  }
  return false;
}

std::vector<CommandWord> SplitCommandWords(const CommandLine& command) {
  std::vector<CommandWord> words;
  CommandWord current;
  bool inWord = false, quoted = false;
  auto add = [&](char c, CharKind kind) {
    current.text += c;
    current.kinds.push_back(kind);
    inWord = true;
  };
  for (const CommandPiece& piece : command) {
    if (piece.outside) {
      for (char c : piece.text) add(c, CharKind::Outside);
      // An empty outside piece adds no characters, so the flag must be set here for it to make a
      // word. `quoted` is left alone: a quote opened before the piece is still open after it.
      inWord = true;
      continue;
    }
    for (char c : piece.text) {
      if (c == '"') {
        quoted = !quoted;
        // Without this, `""` would vanish instead of giving an empty word.
        inWord = true;
      } else if (!quoted && IsBlank(c)) {
        // In a run of blanks only the first ends a word; at the others `inWord` is already false.
        if (inWord) words.push_back(std::move(current));
        current = CommandWord();
        inWord = false;
      } else {
        add(c, quoted ? CharKind::Quoted : CharKind::Own);
      }
    }
  }
  if (inWord) words.push_back(std::move(current));
  return words;
}

bool IsPathWord(const CommandWord& word) {
  if (word.text.empty()) return false;
  if (word.text[0] == '-' && IsOwn(word.kinds[0])) return false;  // an option
  if (DriveLength(word) > 0) return true;
  for (std::size_t i = 0; i < word.text.size(); ++i) {
    if (IsOwnSeparator(word, i)) return true;
  }
  return false;
}

std::string HostPathOfWord(const CommandWord& word, std::string_view baseDirectory) {
  const std::size_t drive = DriveLength(word);
  // A drive alone makes the word absolute, so `C:x` becomes the path text "C:/x".
  const bool absolute = drive > 0 || (!word.text.empty() && IsOwnSeparator(word, 0));
  // Noted now because the split below drops the separators.
  const bool trailing = !word.text.empty() && IsOwnSeparator(word, word.text.size() - 1);

  // Components after the drive, split at own separators only.
  std::vector<CommandWord> components;
  std::size_t start = drive;
  // Goes one step past the end so that the last component is closed too. Empty components are
  // skipped, so doubled separators count as one.
  for (std::size_t i = drive; i <= word.text.size(); ++i) {
    if (i == word.text.size() || IsOwnSeparator(word, i)) {
      if (i > start) components.push_back(SubWord(word, start, i));
      start = i + 1;
    }
  }

  // The components before the first one with outside text form a path text of our own.
  std::string text = word.text.substr(0, drive);
  // A relative text must not begin with "/", or it would read as absolute; after a drive or a
  // leading separator the slash is required.
  bool separate = absolute;
  std::size_t k = 0;
  for (; k < components.size() && !components[k].HasOutside(); ++k) {
    if (separate) text += '/';
    text += components[k].text;
    separate = true;
  }
  // Reached for a lone `\`, or when the first component after a leading separator holds outside
  // text.
  if (absolute && text.empty()) text.push_back('/');
  if (!absolute) {
    std::string base = BaseText(baseDirectory);
    if (!base.empty()) text = base + "/" + text;
  }
  std::string host = ToHostPath(text);
  // The rest is joined literally: an outside name is one component whatever it holds.
  for (; k < components.size(); ++k) host = JoinHost(host, components[k].text);
  if (trailing && host.back() != '/') host += '/';
  return host;
}

std::string ArgumentOfWord(const CommandWord& word, std::string_view baseDirectory) {
  if (word.text.empty()) return "";
  // The path test comes first, so outside text beginning with "-" is mapped as a path when an own
  // separator follows it.
  if (IsPathWord(word)) return PlainHostPath(HostPathOfWord(word, baseDirectory));
  if (word.kinds[0] == CharKind::Outside && word.text[0] == '-') return "./" + word.text;
  return word.text;
}

bool MatchesWordPattern(std::string_view name, const CommandWord& pattern) {
  const std::size_t start = LastComponentStart(pattern);
  // The matcher counts from the start of the last component, so `start` is added back to reach the
  // right kind: for `sub\*.c`, index 0 is kinds[4].
  return MatchesDosPattern(name, std::string_view(pattern.text).substr(start),
                           [&](std::size_t i) { return pattern.kinds[start + i] != CharKind::Own; });
}

std::vector<std::string> ExpandWordWildcards(const CommandWord& word, std::string_view baseDirectory) {
  std::vector<std::string> matches;
  const std::size_t start = LastComponentStart(word);
  bool wild = false;
  for (std::size_t i = start; i < word.text.size(); ++i) wild = wild || IsWild(word, i);
  if (!wild) return matches;

  std::string directory;
  if (start == 0) {
    directory = baseDirectory.empty() ? CurrentDirectory() : std::string(baseDirectory);
  } else {
    // The part before `start` keeps its separator or drive, and outside names in it are joined
    // literally.
    directory = HostPathOfWord(SubWord(word, 0, start), baseDirectory);
  }
  std::vector<DirEntry> entries;
  // Lists all names and filters them below, since a plain pattern text could not tell a literal
  // "*" from a wild one. A failed search counts as no match.
  if (!SearchDirectory(directory, "*.*", entries).ok()) return matches;
  if (directory.back() != '/') directory += '/';
  for (const DirEntry& entry : entries) {
    if ((entry.attributes & (kDirectory | kSystem)) != 0) continue;  // regular files only
    if (!MatchesWordPattern(entry.name, word)) continue;
    if (start > 0) {
      matches.push_back(PlainHostPath(directory + entry.name));
    } else {
      // The prefix keeps a file name from being taken for an option; with a directory in front the
      // name needs none.
      matches.push_back(entry.name[0] == '-' ? "./" + entry.name : entry.name);
    }
  }
  return matches;
}

PreparedCommand PrepareDirectCommand(const CommandLine& command, std::string_view baseDirectory) {
  PreparedCommand prepared;
  std::vector<CommandWord> words = SplitCommandWords(command);
  if (words.empty()) return prepared;
  prepared.program = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    prepared.arguments.push_back(ArgumentOfWord(words[i], baseDirectory));
  }
  return prepared;
}

PreparedCommand PrepareInterpretedCommand(const CommandLine& command, std::string_view baseDirectory) {
  PreparedCommand prepared;
  std::vector<CommandWord> words = SplitCommandWords(command);
  std::vector<CommandWord> rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const CommandWord& word = words[i];
    // Only the start of a word is examined, so `a>b` stays one ordinary word.
    if (word.text.empty() || word.kinds[0] != CharKind::Own || (word.text[0] != '<' && word.text[0] != '>')) {
      rest.push_back(word);
      continue;
    }
    Redirection redirection;
    std::size_t operatorLength = 1;
    if (word.text[0] == '>') {
      redirection.kind = Redirection::Kind::Output;
      // The second ">" must be unquoted own text as well: `>">x"` is an output to a file named
      // ">x".
      if (word.text.size() >= 2 && word.text[1] == '>' && word.kinds[1] == CharKind::Own) {
        redirection.kind = Redirection::Kind::Append;
        operatorLength = 2;
      }
    }
    CommandWord target = SubWord(word, operatorLength, word.text.size());
    if (target.text.empty()) {
      if (i + 1 == words.size()) {
        // The words gathered so far still become program and arguments, so a caller has to look at
        // `error` before using the result.
        prepared.error = "no file name after " + word.text;
        break;
      }
      // Advancing `i` uses up the file word, which keeps it out of the arguments.
      target = words[++i];
    }
    redirection.path = IsNul(target) ? "/dev/null" : PlainHostPath(HostPathOfWord(target, baseDirectory));
    prepared.redirections.push_back(std::move(redirection));
  }
  if (rest.empty()) return prepared;
  prepared.program = rest[0];
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (IsNul(rest[i])) {
      prepared.arguments.push_back("/dev/null");
      continue;
    }
    std::vector<std::string> matches = ExpandWordWildcards(rest[i], baseDirectory);
    if (matches.empty()) {
      // An unmatched wildcard word is still mapped if it is a path word.
      prepared.arguments.push_back(ArgumentOfWord(rest[i], baseDirectory));
    } else {
      prepared.arguments.insert(prepared.arguments.end(), matches.begin(), matches.end());
    }
  }
  return prepared;
}

}  // namespace common
