// The signature file of a run: beside the program (base name + SignatureExtension), with
// its update "ZUP.UPD", loaded once into the run state (the file's format and reader are in
// quarvel/signatures/signature_file.h).
#pragma once

#include <string>
#include <string_view>

#include "quarvel/signatures/signature_file.h"
#include "quarvel/state/run_state.h"
#include "quarvel/state/stop.h"

namespace quarvel {

/// Name of the update file in the program directory.
inline constexpr std::string_view kSignatureUpdateName = "ZUP.UPD";
/// Name of the archive comment file in the program directory.
inline constexpr std::string_view kCommentFileName = "Ad";

// ---- the loader of a run ----

/// ProgramDirectory + ProgramBaseName + SignatureExtension.
std::string SignatureFilePath(const RunState& state);

/// Loads the signature file once: installs a pending update, decodes every line into
/// SignatureTable, shows the title and "knows ... nasties", checks the checksum, sets
/// SignaturesLoaded and writes the comment file. A missing or damaged file stops the run
/// (kFatalExitCode), as does a missing header file of RepackCommand (exit code 0), each
/// after its message on the console.
Stop LoadSignatures(RunState& state);

/// When ProgramDirectory holds "ZUP.UPD": removes the signature file and renames the update
/// into its place. Failures are not reported.
void InstallSignatureUpdate(RunState& state);

/// When RepackCommand holds a "<": points the command at ProgramDirectory + "Ad" and writes
/// that file as a copy of the header file named after the "<", followed by the checked-by
/// box. A header file that cannot be opened stops the run (exit code 0).
Stop WriteCommentFile(RunState& state);

}  // namespace quarvel
