#include "quarvel/upload/archiver_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/process.h"
#include "common/text/text.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/configuration.h"
#include "quarvel/state/host_paths.h"

namespace quarvel {

namespace {

// Free space an unpack must leave on the work root's file system, whatever UnpackSizeLimit
// allows: below it the unpacker is stopped and the upload counts as failed to unpack. A fixed
// figure, not a share of the disk: room for the run's logs, lists and letters and for the
// host's own work, while a share of a large disk would refuse uploads on a disk with
// gigabytes free (and the file system keeps its own reserve for root besides).
constexpr uint64_t kUnpackFreeSpaceMargin = 64ull * 1024 * 1024;

char HexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

}  // namespace

std::string ArchiveExtensionOf(std::string_view name) {
  return common::Cut(common::ExtensionOf(common::UpperCase(name)), 3);
}

int ArchiverSlotOf(const RunState& state, std::string_view extension) {
  int found = -1;
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    if (state.config.ArchiverExtensions[slot].str() == extension) found = slot;
  }
  return found;
}

int UnpackSlotOf(const RunState& state, std::string_view extension) {
  const int slot = ArchiverSlotOf(state, extension);
  return slot >= 0 && state.config.UnpackCommands[slot].str() != kSlotNotUsed ? slot : -1;
}

bool NeedsAlias(std::string_view name) {
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-' || c == '~';
    if (!plain) return true;
  }
  return false;
}

void AppendDirectory(common::CommandLine& command, std::string_view directory) {
  const bool quote = directory.find_first_of(" \t") != std::string_view::npos &&
                     directory.find('"') == std::string_view::npos;
  command.push_back({quote ? "\"" + std::string(directory) + "\"" : std::string(directory), false});
}

common::CommandLine ArchiveCommand(std::string_view program, std::string_view sourceDirectory,
                                   std::string_view sourceName) {
  common::CommandLine command;
  command.push_back({std::string(program) + " ", false});
  AppendDirectory(command, sourceDirectory);
  command.push_back({std::string(sourceName), true});
  return command;
}

common::CommandLine UnpackCommand(const RunState& state, int slot, std::string_view sourceDirectory,
                                  std::string_view sourceName) {
  return ArchiveCommand(state.config.UnpackCommands[slot].str(), sourceDirectory, sourceName);
}

common::RunOptions ArchiverOptions(RunState& state, const std::string& workHost, bool unpacking) {
  common::RunOptions options;
  options.workingDirectory = workHost;
  options.startDirectory = common::ToHostPath(state.StartDirectory.str());
  options.timeLimitSeconds = state.config.ProgramTimeLimit;
  if (unpacking) {
    options.writeLimitBytes = static_cast<uint64_t>(state.config.UnpackSizeLimit) * 1024;
    options.writeLimitFiles = state.config.UnpackFileLimit;
    options.freeSpaceMargin = kUnpackFreeSpaceMargin;
  }
  options.logLine = [&state](const std::string& line) { LogActivity(state, line); };
  options.programsFound = &state.ProgramsFound;
  // An archiver's messages name the entries of an upload as they are: through the console's
  // safe form, neither a name nor a progress count's backspaces can drive the screen or
  // reach a redirected log.
  options.output = [&state](std::string_view text) {
    if (state.console != nullptr) state.console->WriteProgramText(text);
  };
  return options;
}

std::string RepackedName(std::string_view uploadName, std::string_view repackType) {
  const std::size_t dot = uploadName.find('.');
  const std::string_view extension = dot == std::string_view::npos ? "" : uploadName.substr(dot + 1);
  const bool lower = std::any_of(extension.begin(), extension.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                     std::none_of(extension.begin(), extension.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string type(repackType);
  if (lower) {
    for (char& c : type) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return std::string(uploadName.substr(0, dot)) + "." + type;
}

common::CommandLine ExpandRepackTemplate(std::string_view repackTemplate, const common::CommandLine& nameToken,
                                         const common::CommandLine& fileToken) {
  common::CommandLine command;
  std::string own;
  auto flush = [&] {
    if (!own.empty()) command.push_back({own, false});
    own.clear();
  };
  for (std::size_t i = 0; i < repackTemplate.size(); ++i) {
    const char c = repackTemplate[i];
    if (c != '%' || i + 1 == repackTemplate.size()) {
      own += c;
      continue;
    }
    const char letter = repackTemplate[++i];
    const common::CommandLine& token = (letter == 'F' || letter == 'f') ? fileToken : nameToken;
    flush();
    command.insert(command.end(), token.begin(), token.end());
  }
  flush();
  return command;
}

std::string PackingErrorCode(int startError, int exitStatus) {
  return {HexDigit(startError >> 4), HexDigit(startError), HexDigit(exitStatus >> 4), HexDigit(exitStatus)};
}

std::string StartFailureReason(std::string_view role, std::string_view command, int startError) {
  const std::string program(command.substr(0, command.find(' ')));
  const bool named = !common::DirectoryPart(program).empty();
  std::string why;
  switch (startError) {
    case 2: why = named ? "it does not exist" : "it is not found on PATH"; break;
    case 3: why = "its folder does not exist"; break;
    case 5:
    case 11: why = "it cannot be run (not an executable program)"; break;
    default: why = "error " + common::Decimal(startError); break;
  }
  return "the " + std::string(role) + " " + program + " cannot be started: " + why;
}

bool ProgramCanStart(RunState& state, std::string_view role, std::string_view command, std::string& reason) {
  const std::string program(command.substr(0, command.find(' ')));
  const std::string start = common::ToHostPath(state.StartDirectory.str());
  if (!program.empty() && !common::FindProgram(program, start, &state.ProgramsFound).empty()) return true;
  // Named with a folder and there, it is no program; else it is not found.
  const bool there = !common::DirectoryPart(program).empty() && common::FileExists(FullPathText(state, program));
  reason = StartFailureReason(role, command, there ? 5 : 2);
  return false;
}

namespace {

// Bytes of an answer read: a banner is one line.
constexpr std::size_t kAnswerLimit = 4096;
// The longest wait for an answer, whatever ProgramTimeLimit allows.
constexpr unsigned kAnswerSeconds = 10;

UnpackerKind AskWhatItIs(RunState& state, const std::string& program, const std::string& workHost) {
  common::RunOptions options = ArchiverOptions(state, workHost, false);
  options.timeLimitSeconds =
      state.config.ProgramTimeLimit == 0 ? kAnswerSeconds : std::min(state.config.ProgramTimeLimit, kAnswerSeconds);
  std::string answer;
  options.output = [&answer](std::string_view text) { answer += text.substr(0, kAnswerLimit); };
  common::RunDirect({{program, false}}, options);
  return UnpackerKindOfAnswer(answer);
}

}  // namespace

namespace {

// UnpackerListing, the program asked in the folder at the host path `askIn` ("": the work
// root) when its kind is not known yet.
std::optional<ListingCommand> ListingAskedIn(RunState& state, std::string_view unpackCommand, std::string askIn) {
  const std::string program = CommandProgram(unpackCommand);
  const std::string start = common::ToHostPath(state.StartDirectory.str());
  const std::string found = program.empty() ? "" : common::FindProgram(program, start, &state.ProgramsFound);
  if (found.empty()) return std::nullopt;
  auto known = std::find_if(state.UnpackerKinds.begin(), state.UnpackerKinds.end(),
                            [&](const auto& entry) { return entry.first == found; });
  if (known == state.UnpackerKinds.end()) {
    if (askIn.empty()) askIn = common::ToHostPath(FullPathText(state, state.WorkRootDirectory));
    state.UnpackerKinds.emplace_back(found, static_cast<int>(AskWhatItIs(state, program, askIn)));
    known = state.UnpackerKinds.end() - 1;
  }
  const auto kind = static_cast<UnpackerKind>(known->second);
  // lsar beside unar, else on PATH (a link to unar in a folder of its own).
  if (kind == UnpackerKind::Unar && !common::DirectoryPart(program).empty() &&
      common::FindProgram(common::DirectoryPart(program) + "lsar", start, &state.ProgramsFound).empty()) {
    return ListingOf(kind, "unar");
  }
  return ListingOf(kind, program);
}

}  // namespace

std::optional<ListingCommand> UnpackerListing(RunState& state, std::string_view unpackCommand) {
  return ListingAskedIn(state, unpackCommand, "");
}

bool UnpackerEntriesCanBeCounted(RunState& state, std::string_view unpackCommand, std::string& found,
                                 std::string& fix) {
  if (state.config.TrustUnlistedUnpackers) return true;
  const std::string folder = common::MakeTemporaryFolder("quarvel-ask-");
  const bool listed = !folder.empty() && ListingAskedIn(state, unpackCommand, folder).has_value();
  if (!folder.empty()) {
    common::EmptyFolder(folder);
    common::RemoveDirectory(folder);
  }
  if (listed) return true;
  const std::string program = CommandProgram(unpackCommand);
  found = program + " answers as none of unzip, 7zz, arj, nomarch and unar, whose entries can be listed: every "
          "upload it unpacks fails as one that cannot be checked";
  fix = "name one of those (the installation mode's screen 2), or set TrustUnlistedUnpackers = true in the "
        "configuration file to take this unpacker at its word";
  return false;
}

void LogPackingError(RunState& state, std::string_view prefix, int startError, int exitStatus,
                     std::string_view name) {
  LogActivity(state, std::string(prefix) + "-packing error (" + PackingErrorCode(startError, exitStatus) + ") " +
                         std::string(name) + state.UploadSizeText.str());
}

}  // namespace quarvel
