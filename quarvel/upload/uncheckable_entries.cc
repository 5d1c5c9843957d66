/*
 * Decides whether an unpack can be vouched for, in two stages. The work directory is looked at
 * first; only if that yields no finding is the archive listed by a command derived from its slot's
 * unpack command, and the listing compared with the files that were found. Both stages feed one
 * list of findings, which is logged at the end and whose emptiness is the answer.
 */
#include "quarvel/upload/uncheckable_entries.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/platform/process.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/upload/archiver_commands.h"
#include "quarvel/upload/entry_check.h"

namespace quarvel {

namespace {

// The most of a listing that is read: an archive whose listing is longer cannot be checked.
constexpr std::size_t kListingLimit = 16u << 20;

}  // namespace

bool FindUncheckableEntries(RunState& state, int slot, const std::string& workHost, std::string_view sourceDirectory,
                            std::string_view sourceName, std::string_view loggedName) {
  WorkDirectoryLook look = LookAtWorkDirectory(workHost);
  std::vector<EntryFinding> findings = std::move(look.findings);
  const std::string& command = state.config.UnpackCommands[slot].str();
  // Stays empty in two cases, findings already made or no lister known, which is why the next test
  // asks for findings again.
  const std::optional<ListingCommand> listing =
      findings.empty() ? UnpackerListing(state, command) : std::nullopt;
  if (findings.empty() && !listing && !state.config.TrustUnlistedUnpackers) {
    findings.push_back({EntryFinding::Reason::NoLister, CommandProgram(command)});
  }
  if (findings.empty() && listing) {
    const common::CapturedRun run =
        common::RunDirectCaptured(ArchiveCommand(listing->command, sourceDirectory, sourceName),
                                  ArchiverOptions(state, workHost, false), kListingLimit);
    std::vector<ListedEntry> entries;
    // Output cut at 16 MiB counts as a failure even if its part would parse, since the entries
    // beyond the cut would go uncompared.
    if (run.result.startError != 0 || run.result.exitStatus != 0 || run.outputCut ||
        !ParseListing(listing->format, run.output, entries)) {
      findings.push_back({EntryFinding::Reason::NotListed, ""});
    } else {
      findings = CheckListing(entries, look.files);
    }
  }
  for (const EntryFinding& finding : findings) LogActivity(state, FindingLine(finding, loggedName));
  return !findings.empty();
}

}  // namespace quarvel
