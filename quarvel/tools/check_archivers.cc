/*
 * Looks up the program behind each archiver command of the configuration and reports where it was
 * found or how to put it right. CheckArchivers walks the slots in use, passes each command to
 * CheckArchiverProgram and then asks whether the entries can be counted, even when the lookup has
 * failed. The packer goes through the same lookup, with its own advice.
 */
#include "quarvel/tools/check_archivers.h"

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/program_lookup.h"
#include "common/text/text.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/nested_archives.h"

namespace quarvel {

void CheckArchiverProgram(const RunState& state, CheckLines& check, const std::string& what,
                          const std::string& command, const std::string& fix) {
  const std::string program = CommandProgram(command);
  if (program.empty()) {
    check.Problem(what, "the command is empty", fix);
    return;
  }
  const std::string found = common::FindProgram(program, FullPathText(state, state.StartDirectory));
  if (!found.empty()) {
    check.Ok(what, found);
    return;
  }
  const std::string_view package = PresetPackage(program);
  // Stays empty for a program the presets do not know, so the advice is then the caller's text
  // alone: "arj" gets the Debian package first, the misspelt "arjj" does not.
  const std::string install = package.empty() ? "" : "install it (Debian package " + std::string(package) + "), or ";
  // A command with a directory part names one file, so its problem line speaks of that file and
  // not of PATH.
  const bool named = !common::DirectoryPart(program).empty();
  if (named && common::FileExists(FullPathText(state, program)))
    check.Problem(what, program + " cannot be run (not an executable file)",
                  "make it executable (chmod +x), or " + fix);
  else
    check.Problem(what, program + (named ? " does not exist" : " is not found on PATH"), install + fix);
}

void CheckArchivers(RunState& state, CheckLines& check) {
  const std::string screen2 = "correct the command with \"" + state.ProgramBaseName.str() + " /INSTALL\", screen 2";
  for (int slot = 0; slot < kArchiverSlots; ++slot) {
    const std::string& extension = state.config.ArchiverExtensions[slot].str();
    const std::string& command = state.config.UnpackCommands[slot].str();
    // A blank extension also makes a slot unused. An empty command with an extension is not
    // skipped: it becomes a problem line.
    if (command == kSlotNotUsed || common::TrimBlanks(extension).empty()) continue;
    CheckArchiverProgram(state, check, "unpacker " + extension + " (slot " + common::Decimal(slot) + ")", command,
                         screen2);
    // The call fills both texts for the problem line; a slot whose entries can be counted adds no
    // line here.
    if (std::string found, fix; !UnpackerEntriesCanBeCounted(state, command, found, fix))
      check.Problem("entries of " + extension + " (slot " + common::Decimal(slot) + ")", found, fix);
  }
  CheckArchiverProgram(state, check, "packer (RepackCommand)", state.config.RepackCommand.str(),
                       "correct it with \"" + state.ProgramBaseName.str() + " /INSTALL\", screen 3");
  check.Ok("archives in uploads (NestedArchiveDepth)", NestedArchiveDepthText(state.config));
}

}  // namespace quarvel
