// The repack template and the word splitting of commands: whatever the template and
// however the upload is named, the name reaches the packer whole, inside one argument,
// never as the program, never as a redirection, never as an option.
#include <algorithm>

#include "common/platform/command_interp.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/upload/archiver_commands.h"

namespace {

// A directory that does not exist, so that no wildcard word finds files.
constexpr std::string_view kBase = "/nonexistent-quarvel-fuzz";

std::size_t OutsideCharacters(const std::vector<common::CommandWord>& words) {
  std::size_t n = 0;
  for (const common::CommandWord& word : words) {
    FUZZ_CHECK(word.kinds.size() == word.text.size());
    n += static_cast<std::size_t>(std::count(word.kinds.begin(), word.kinds.end(), common::CharKind::Outside));
  }
  return n;
}

std::size_t OutsidePieces(const common::CommandLine& command) {
  return static_cast<std::size_t>(
      std::count_if(command.begin(), command.end(), [](const common::CommandPiece& p) { return p.outside; }));
}

void CheckPrepared(const common::CommandLine& command, const std::vector<common::CommandWord>& words,
                   const std::string& ownText, bool interpreted) {
  common::PreparedCommand prepared = interpreted ? common::PrepareInterpretedCommand(command, kBase)
                                                 : common::PrepareDirectCommand(command, kBase);
  // Redirections come only from operators in the command's own text.
  const std::size_t operators = static_cast<std::size_t>(std::count(ownText.begin(), ownText.end(), '<') +
                                                         std::count(ownText.begin(), ownText.end(), '>'));
  FUZZ_CHECK(prepared.redirections.size() <= operators);
  if (!interpreted) {
    FUZZ_CHECK(prepared.redirections.empty());
    if (prepared.error.empty() && !words.empty()) FUZZ_CHECK(prepared.arguments.size() + 1 == words.size());
  }
  for (const common::CommandWord& word : words) {
    const std::string argument = common::ArgumentOfWord(word, kBase);
    if (!word.kinds.empty() && word.kinds[0] == common::CharKind::Outside && word.text[0] == '-') {
      FUZZ_CHECK(!argument.empty() && argument[0] != '-');
    }
  }
}

}  // namespace

QUARVEL_FUZZ_TARGET(repack_template) {
  fuzz::Input input(data, size);
  const std::string repackTemplate = input.Piece();
  const std::string uploadName = input.Piece(80);
  const std::string directory = input.Piece(40);
  const std::string ownCommand = input.Rest();

  const common::CommandLine nameToken = {{directory, false}, {uploadName, true}, {" ", false}};
  const common::CommandLine fileToken = {{directory, false}, {uploadName, true}, {"/*.* ", false}};
  const common::CommandLine command = quarvel::ExpandRepackTemplate(repackTemplate, nameToken, fileToken);
  std::string ownText;
  for (const common::CommandPiece& piece : command) {
    if (piece.outside) FUZZ_CHECK(piece.text == uploadName);
    else ownText += piece.text;
  }
  // Every token of the template gives one name, nothing else does.
  std::size_t tokens = 0;
  for (std::size_t i = 0; i + 1 < repackTemplate.size(); ++i) {
    if (repackTemplate[i] == '%') {
      ++tokens;
      ++i;
    }
  }
  FUZZ_CHECK(OutsidePieces(command) == tokens);

  const std::vector<common::CommandWord> words = common::SplitCommandWords(command);
  FUZZ_CHECK(OutsideCharacters(words) == tokens * uploadName.size());
  CheckPrepared(command, words, ownText, true);

  // An unpack command as the pipeline builds it: its own text, then the upload's name.
  const common::CommandLine unpack = {{ownCommand + " ", false}, {directory, false}, {uploadName, true}};
  const std::vector<common::CommandWord> unpackWords = common::SplitCommandWords(unpack);
  FUZZ_CHECK(OutsideCharacters(unpackWords) == uploadName.size());
  CheckPrepared(unpack, unpackWords, ownCommand + " " + directory, false);
  return 0;
}
