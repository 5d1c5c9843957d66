/*
 * Asks for an upload directory and brings the answer into the form a run uses and the form kept in
 * the configuration file. The three functions do not call each other, so a caller carries the
 * result of AskUploadDirectory to the other two. An empty result means there is no directory, and
 * it has to be tested before that, since neither of them checks for it.
 */
#include "quarvel/install/option_o.h"

#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/install/prompts.h"
#include "quarvel/install/value_checks.h"
#include "quarvel/state/configuration.h"

namespace quarvel::install {

namespace {

// Counts the closing separator: an answer of 126 characters without one still fits, one of 127
// does not.
constexpr std::size_t kUploadDirectoryMax = 127;

}  // namespace

std::string AskUploadDirectory(std::string_view kept, common::TerminalInput& in, common::Console& out) {
  std::string keptText = kept.empty() ? std::string() : common::EnsureTrailingSeparator(kept, false);
  if (keptText.size() > kUploadDirectoryMax) keptText.clear();  // it cannot be used uncut
  for (;;) {
    std::string line;
    common::LineRead read = PromptLine(
        in, out, "Upload directory" + (keptText.empty() ? std::string() : " [" + keptText + "]") + ": ", line);
    if (read == common::LineRead::Interrupted) {
      out.WriteLine("Interrupted.");
      return "";
    }
    std::string answer = common::TrimBlanks(line);
    if (answer.empty()) {
      // From a pipe or at the end of input, asking again would bring nothing better, so even an
      // empty keptText is returned instead of looping.
      if (!keptText.empty() || read == common::LineRead::Ended || !in.IsTerminal()) return keptText;
      out.WriteLine("An upload directory is needed for this run.");
      continue;
    }
    std::string directory = common::EnsureTrailingSeparator(answer, false);
    if (directory.size() > kUploadDirectoryMax) {
      // Cut, it would name another folder.
      out.WriteLine("The directory " + directory + " is longer than " + common::Decimal(kUploadDirectoryMax) +
                    " characters with its closing separator.");
      if (!in.IsTerminal()) return "";
      continue;
    }
    if (StateOfDirectory(directory) == DirectoryState::Exists) return directory;
    out.WriteLine("The directory " + directory + " does not exist.");
    if (!in.IsTerminal()) return directory;
    Answer a = AskYesNo(in, out, "Use it all the same?", false);
    if (a == Answer::Yes) return directory;
    if (a == Answer::Interrupted) return "";
    if (a == Answer::Ended) return keptText;
  }
}

std::string UploadDirectoryText(std::string_view directory) {
  std::string text = common::UpperCase(directory);
  if (!common::EndsWithSeparator(text)) text += common::SeparatorOf(text);
  return text;
}

bool KeepUploadDirectory(std::string_view configPath, std::string_view directory, std::string& message) {
  Configuration config;
  ConfigurationLoad load = LoadConfiguration(configPath, config);
  // Returns before the save, as writing `config` back now would replace the file's content with a
  // record that was not properly read.
  if (load.status == ConfigurationLoad::Status::Invalid) {
    message = load.message;
    return false;
  }
  config.LastUploadDirectory = directory;
  return SaveConfiguration(configPath, config, message);
}

}  // namespace quarvel::install
