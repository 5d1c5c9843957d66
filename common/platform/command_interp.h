// The built-in command interpreter: how a command line of pieces becomes the words of a
// run (program, arguments, redirections). No shell syntax but what is listed here: words
// split at blanks (double quotes grouping), "<file", ">file", ">>file", the device "nul",
// DOS wildcards, path words mapped to host paths. Starting the program is process.h's job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/process.h"

namespace common {

/// How a character of a word was written.
enum class CharKind : uint8_t {
  Own,      ///< the command's own text, unquoted: may be an operator or a wildcard
  Quoted,   ///< the command's own text inside double quotes: literal, may be a path
  Outside,  ///< outside text: literal, never split at its "\"
};

/// One word of a command line: its characters (quotes removed) and how each was written.
struct CommandWord {
  std::string text;
  std::vector<CharKind> kinds;  ///< one per character of `text`

  bool HasOutside() const;
};

/// The words of a command line: the command's own text is split at blanks and tabs; a
/// double quote starts or ends a quoted run (and is dropped); an outside piece joins the
/// word it touches. A pair of quotes or an outside piece makes a word even when empty.
/// An unclosed quote runs to the end of the command.
///   `a  "b c"d` => [a] [b cd];  own `x ` + outside `my file` + own `.zip` => [x] [my file.zip]
std::vector<CommandWord> SplitCommandWords(const CommandLine& command);

/// True for a word the interpreter treats as a path: its own text (quoted or not) holds
/// a "\" or "/", or it begins with a drive letter and ":", and it does not begin with "-".
bool IsPathWord(const CommandWord& word);

/// The host path of a word read as a path text: own components mapped by ToHostPath
/// (drive, separators, case), a relative text taken against `baseDirectory` ("" = the
/// current directory); a component holding outside text is joined literally, and so is
/// everything after it. A word ending with a separator keeps a trailing "/".
std::string HostPathOfWord(const CommandWord& word, std::string_view baseDirectory);

/// The argument a word gives: a path word its host path, others their text; a word that
/// begins with outside text beginning with "-" gets "./" in front.
std::string ArgumentOfWord(const CommandWord& word, std::string_view baseDirectory);

/// True when `name` matches the last component of a wildcard word: unquoted own "*" (any
/// run) and "?" (one character) are wild, an unquoted own "*.*" matches every name, other
/// characters compare ignoring ASCII case; outside and quoted characters are never wild.
bool MatchesWordPattern(std::string_view name, const CommandWord& pattern);

/// The expansion of a wildcard word: when the last component holds an unquoted own "*"
/// or "?", the regular files (links not followed) of its directory that match, sorted by
/// name (byte order), each as a host path (a bare name when the word had no directory,
/// with "./" in front of one beginning with "-"). Empty when the word has no wildcard or
/// nothing matches.
std::vector<std::string> ExpandWordWildcards(const CommandWord& word, std::string_view baseDirectory);

/// One redirection of an interpreted command.
struct Redirection {
  enum class Kind { Input, Output, Append };
  Kind kind = Kind::Input;
  std::string path;  ///< host path; "/dev/null" for "nul"
};

/// A command made ready to start.
struct PreparedCommand {
  CommandWord program;                    ///< the program word ("" text when none)
  std::vector<std::string> arguments;     ///< the argument words after the program
  std::vector<Redirection> redirections;  ///< in command order; the last of a kind wins
  std::string error;                      ///< why the command cannot be made, "" when fine
};

/// A direct run's words: the first is the program, the others arguments (ArgumentOfWord);
/// no redirections, no wildcards.
PreparedCommand PrepareDirectCommand(const CommandLine& command, std::string_view baseDirectory);

/// An interpreted run's words: redirection words anywhere in the command (operator in
/// unquoted own text at the word's start, file in the rest of the word or the next word,
/// "nul" in any case the null device); of the others the first is the program, the rest
/// arguments, wildcard words expanded (a word that matches nothing stays as it is), an
/// own "nul" the null device.
PreparedCommand PrepareInterpretedCommand(const CommandLine& command, std::string_view baseDirectory);

}  // namespace common
