/*
 * Checks the files a run reads besides its configuration: the comment header, the signature file
 * and its waiting update, the public-domain phrases and the letter templates. Each check takes its
 * paths from the run state, adds its own lines and needs no result from the others. The signature
 * file goes through the reader class line by line and is judged at the end; the templates are only
 * looked up by name.
 */
#include "quarvel/tools/check_program_files.h"

#include "common/platform/disk.h"
#include "common/platform/text_file.h"
#include "common/text/text.h"
#include "quarvel/install/value_checks.h"
#include "quarvel/signatures/signature_file.h"
#include "quarvel/upload/check_uploads.h"
#include "quarvel/upload/signatures.h"

namespace quarvel {

namespace {

std::string InProgramDirectory(const RunState& state, std::string_view name) {
  return state.ProgramDirectory.str() + std::string(name);
}

}  // namespace

void CheckHeaderFile(const RunState& state, CheckLines& check) {
  const std::string header = install::HeaderFileOf(state.config.RepackCommand.str());
  // A RepackCommand that names no header file needs none, so there is nothing to report.
  if (header.empty()) return;
  common::TextFileReader reader;
  if (!reader.Open(header).ok()) {
    check.Problem("comment header file", header + " cannot be read: the first call with a file to scan stops there",
                  "make it (its text opens every archive comment), or name another after \"<\" in RepackCommand");
    return;
  }
  check.Ok("comment header file", header);
}

// Adds exactly one line and returns whether the file was accepted. Each failure returns the false
// that Problem gives.
bool CheckSignatureFile(CheckLines& check, const std::string& what, const std::string& path, const std::string& fix) {
  common::TextFileReader reader;
  if (!reader.Open(path).ok()) return check.Problem(what, path + " cannot be read", fix);
  SignatureFileReader file;
  while (!reader.Eof()) file.AddLine(reader.ReadLine());
  const bool readFailed = reader.Error() != 0;
  reader.Close();
  // Comes before the verdict, because a file cut short by a read error could otherwise be reported
  // as having no header or a wrong checksum.
  if (readFailed) return check.Problem(what, path + " cannot be read to its end", fix);
  switch (file.Finish()) {
    case SignatureFileReader::Verdict::NoHeader:
      return check.Problem(what, path + " has no header (fewer than six lines)", fix);
    case SignatureFileReader::Verdict::ChecksumDiffers:
      return check.Problem(what, path + " is damaged: its checksum does not hold", fix);
    case SignatureFileReader::Verdict::Accepted: break;
  }
  // Records left out do not fail the file; they are only counted beside the others, as in "4
  // signatures (2 more left out)".
  check.Ok(what, path + ": \"" + common::Trim(file.Header().Title) + "\", " + common::Decimal(file.Records().size()) +
                     " signatures" +
                     (file.LeftOut() > 0 ? " (" + common::Decimal(file.LeftOut()) + " more left out)" : ""));
  return true;
}

// A waiting update is checked first, since the next scanning call will use it. The signature file
// it replaces is then checked only if present, as its absence does not matter; with no update, a
// missing signature file is a problem.
void CheckSignatureFiles(const RunState& state, CheckLines& check) {
  const std::string signatures = SignatureFilePath(state);
  const std::string update = InProgramDirectory(state, kSignatureUpdateName);
  const std::string build = "build one with \"quarvelsig build signatures.txt " + signatures + "\"";
  if (common::FileExists(update)) {
    // The next call that scans a file puts it in the place of the signature file.
    CheckSignatureFile(check, "signature update (" + std::string(kSignatureUpdateName) + ")", update,
                       "the next call puts it in place and stops on it: build it anew or remove it");
    if (common::FileExists(signatures)) CheckSignatureFile(check, "signature file", signatures, build);
    return;
  }
  CheckSignatureFile(check, "signature file", signatures, "every call with a file to scan stops with 255: " + build);
}

std::optional<std::size_t> FirstEmptyPhrase(const std::vector<std::string>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An empty last line is excused unless it is the only line. So {"a", "", "b"} gives 1, {"a",
    // ""} gives none, and {""} gives 0.
    if (common::Trim(text[i]).empty() && !(i + 1 == text.size() && text.size() > 1)) return i;
  }
  return std::nullopt;
}

void CheckPdList(const RunState& state, CheckLines& check) {
  const std::string path = InProgramDirectory(state, kPdListName);
  // With the test off, the list is not opened, so a missing or faulty one is no problem.
  if (!state.config.PdTestEnabled) {
    check.Ok("public-domain phrases", "the test is off (PdTestEnabled)");
    return;
  }
  std::vector<std::string> text;
  if (!ReadTextLines(path, text)) {
    check.Problem("public-domain phrases", path + " cannot be read: every call skips the public-domain test",
                  "write one phrase a line into it");
    return;
  }
  if (const std::optional<std::size_t> empty = FirstEmptyPhrase(text)) {
    check.Problem("public-domain phrases",
                  path + " line " + common::Decimal(*empty + 1) +
                      " is empty: an empty phrase is found in every document",
                  "remove the empty line");
    return;
  }
  check.Ok("public-domain phrases", path + ", " + common::Decimal(text.size()) + " phrases");
}

void CheckTemplates(const RunState& state, CheckLines& check) {
  const Configuration& c = state.config;
  std::string missing, found;
  // These six templates are required. Each name joins the found or the missing list, and one
  // missing name is enough for a problem.
  for (const std::string& name : {c.ThanksTemplate.str(), c.NoDocTemplate.str(), c.NotPdTemplate.str(),
                                  c.BadFileTemplate.str(), c.AlertTemplate.str(), c.IdiotTemplate.str()}) {
    // The reference picks the list to extend, and the next line puts a space before every name but
    // the first in that list.
    std::string& list = common::FileExists(InProgramDirectory(state, name + ".zup")) ? found : missing;
    list += (list.empty() ? "" : " ") + name + ".zup";
  }
  // These two are optional: they are named when present, and their absence is not reported. The
  // leading space needs no test, because the found list is shown only when nothing is missing, and
  // it then already holds the six names above.
  for (const std::string& name : {c.IntroTemplate.str(), c.AddOnTemplate.str()}) {
    if (common::FileExists(InProgramDirectory(state, name + ".zup"))) found += " " + name + ".zup";
  }
  if (!missing.empty()) {
    check.Problem("letter templates",
                  "missing in " + state.ProgramDirectory.str() + ": " + missing +
                      " (a letter that needs one gets no text of it)",
                  "write them (quarvel-setup's samples show what they hold)");
    return;
  }
  check.Ok("letter templates", found);
}

}  // namespace quarvel
