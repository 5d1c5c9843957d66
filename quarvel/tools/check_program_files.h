// The files of the program directory in "quarvel --check" that a call reads: the comment
// header file of RepackCommand, the signature file and an update waiting to replace it,
// the public-domain phrases and the letter templates.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quarvel/state/run_state.h"
#include "quarvel/tools/check_lines.h"

namespace quarvel {

/// The header file named after "<" in RepackCommand: readable. No line when the command
/// names none.
void CheckHeaderFile(const RunState& state, CheckLines& check);

/// One signature file at `path` read as a run reads it, about `what`: ok with its title
/// and the number of records (and of those left out), or a problem ending in `fix` when
/// it cannot be read to its end, has no header or fails its checksum. False on a problem.
bool CheckSignatureFile(CheckLines& check, const std::string& what, const std::string& path, const std::string& fix);

/// The signature file; when ZUP.UPD waits beside it, the update first (the next call that
/// scans a file puts it in place) and then the signature file only when it is there.
void CheckSignatureFiles(const RunState& state, CheckLines& check);

/// The index of the first line of a phrase list that is empty (blanks only), which the
/// run would find in every document; a last empty line after other lines is the file's
/// end and no phrase. Nothing when every phrase holds text.
std::optional<std::size_t> FirstEmptyPhrase(const std::vector<std::string>& text);

/// The public-domain phrases, when PdTestEnabled: readable, and no empty phrase.
void CheckPdList(const RunState& state, CheckLines& check);

/// The six letter templates a letter needs (".zup" files), all there; ok names them and
/// those of the intro and add-on texts that are there.
void CheckTemplates(const RunState& state, CheckLines& check);

}  // namespace quarvel
