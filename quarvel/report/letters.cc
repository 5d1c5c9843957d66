#include "quarvel/report/letters.h"

#include <string>
#include <vector>

#include "common/platform/disk.h"
#include "common/text/text.h"
#include "quarvel/report/message_control.h"
#include "quarvel/report/report_files.h"
#include "quarvel/report/upload_stats.h"

namespace quarvel {

namespace {

bool RunPassed(const RunState& state) { return (state.RunOutcome & (1u << Passed)) != 0; }
bool RunHas(const RunState& state, OutcomeBit bit) { return (state.RunOutcome & (1u << bit)) != 0; }

std::string TemplatePath(const RunState& state, std::string_view name) {
  return state.ProgramDirectory + std::string(name) + ".zup";
}

/// The part of SysopName before its first blank; empty when it holds none.
std::string SysopFirstName(const RunState& state) {
  const std::string& name = state.config.SysopName.str();
  const std::size_t blank = name.find(' ');
  return blank == std::string::npos ? std::string() : name.substr(0, blank);
}

/// ProgramDirectory + LetterFileName + `extension`.
std::string LetterPath(const RunState& state, std::string_view extension) {
  return state.ProgramDirectory.str() + state.config.LetterFileName.str() + std::string(extension);
}

std::string ProgramTitle(const RunState& state) {
  return state.config.ProgramName.str() + state.config.ProgramVersion.str();
}

std::string IdentTexts(const RunState& state) { return state.IdentTextA.str() + " " + state.IdentTextB.str(); }

/// Copies the template `name` into the letter, followed by an empty line; a template that
/// cannot be read adds nothing. Its name goes into LetterParts either way.
void AppendTemplate(RunState& state, std::string_view name, TextBuilder& letter) {
  state.LetterParts += std::string(name) + ",";
  std::vector<std::string> lines;
  if (!ReadTextLines(*state.disk, TemplatePath(state, name), lines)) return;
  letter.Lines(lines);
  letter.Line();
}

/// Appends a template only when its file is there.
void AppendOptionalTemplate(RunState& state, std::string_view name, TextBuilder& letter) {
  if (common::FileExists(TemplatePath(state, name))) AppendTemplate(state, name, letter);
}

void AppendTemplates(RunState& state, TextBuilder& letter) {
  const Configuration& config = state.config;
  if (RunPassed(state)) {
    AppendTemplate(state, config.ThanksTemplate, letter);
    return;
  }
  AppendOptionalTemplate(state, config.IntroTemplate, letter);
  const struct {
    OutcomeBit bit;
    std::string_view name;
  } problems[] = {
      {NoDocs, config.NoDocTemplate},        {NotPd, config.NotPdTemplate},
      {UnpackFailed, config.BadFileTemplate}, {VirusFound, config.AlertTemplate},
      {UnwantedFile, config.IdiotTemplate},
  };
  for (const auto& problem : problems) {
    if (RunHas(state, problem.bit)) AppendTemplate(state, problem.name, letter);
  }
  AppendOptionalTemplate(state, config.AddOnTemplate, letter);
}

/// Logs the list of templates used and empties it.
void LogLetterParts(RunState& state) {
  std::string parts = state.LetterParts.str();
  if (!parts.empty()) parts.pop_back();
  LogActivity(state, "letter to  " + state.CallerFullName + " (" + parts + ")");
  state.LetterParts = "";
}

void WriteUploaderLetter(RunState& state) {
  TextBuilder letter;
  letter.Line("Hello " + state.CallerFirstName + ",");
  letter.Line();

  // The statistics lines must be in the caller log and the sysop log before the letters
  // quote them.
  UpdateUploadStats(state);

  AppendTemplates(state, letter);
  LogLetterParts(state);

  letter.Line();
  if (!RunPassed(state)) {
    letter.Line("Here is your file log " + state.CallerFirstName + ":");
    letter.Line();
    std::vector<std::string> callerLog;
    ReadTextLines(*state.disk, state.CallerLogFile, callerLog);
    letter.Lines(callerLog);
  }
  letter.Line();
  letter.Line("produced by " + ProgramTitle(state) + IdentTexts(state));
  letter.Line();
  ReplaceTextFile(*state.disk, LetterPath(state, ".zup"), letter);
}

// What came of this caller's uploads, and of the earlier calls' uploads checked again.
void WriteOutcomeLines(const RunState& state, bool callerLetter, TextBuilder& letter) {
  if (callerLetter) {
    letter.Line(state.CallerFullName + "'s upload " + (RunPassed(state) ? "passed checks." : "had a problem:"));
  } else if (state.HeldAfterChecks > 0) {
    letter.Line(state.CallerFullName + "'s upload passed checks, but was left in the upload directory (below).");
  } else {
    letter.Line(state.CallerFullName + " uploaded nothing that was checked.");
  }
  letter.Line();
  if (state.EarlierOutcome != 0) {
    const bool problem = (state.EarlierOutcome & (1u << Passed)) == 0;
    letter.Line(std::string("Uploads of earlier calls checked again: ") +
                (problem ? "a problem was found (below)." : "they passed checks."));
    letter.Line();
  }
}

void WriteSysopLetter(RunState& state, bool callerLetter) {
  const std::string sysopFirstName = SysopFirstName(state);
  TextBuilder letter;
  letter.Line("Hi " + sysopFirstName + ",");
  letter.Line();
  letter.Line("(This is really " + ProgramTitle(state) + "using " + state.CallerFirstName + "'s name)");
  letter.Line();
  letter.Line();
  WriteOutcomeLines(state, callerLetter, letter);

  std::vector<std::string> callerLog;
  ReadTextLines(*state.disk, state.CallerLogFile, callerLog);
  letter.Lines(callerLog);

  std::vector<std::string> sysopLog;
  if (ReadTextLines(*state.disk, state.SysopLogFile, sysopLog) && !sysopLog.empty()) {
    letter.Line();
    letter.Line("here's the information " + sysopFirstName + ",");
    letter.Line();
    letter.Lines(sysopLog);
  }

  // What the run could not put away stays in the upload directory: the sysop must know why.
  if (!state.LeftBehind.held.empty()) {
    letter.Line();
    letter.Line("left in the upload directory, checked again at the next call:");
    letter.Line();
    for (const LeftBehindUpload& held : state.LeftBehind.held) {
      const std::string whose = held.caller == state.CallerFullName.str() ? "" : " (" + held.caller + "'s, since " +
                                                                                     held.since + ")";
      letter.Line(common::SafeText("  " + held.name + whose + ": " + held.reason));
    }
  }

  letter.Line();
  if (callerLetter) {
    letter.Line("Sent letter to " + state.CallerFirstName + ".");
  } else {
    letter.Line("Sent no letter to " + state.CallerFirstName + ": nothing of this call was " +
                (state.HeldAfterChecks > 0 ? "put away or rejected." : "checked."));
  }
  letter.Line();
  letter.Line("Cheers, " + ProgramTitle(state) + IdentTexts(state));
  letter.Line();

  // The sysop log goes only once its lines are safely in the letter; otherwise the next
  // letter quotes them.
  if (ReplaceTextFile(*state.disk, LetterPath(state, ".sys"), letter).ok()) {
    common::RemoveFile(state.SysopLogFile);
  }
}

}  // namespace

void WriteLetters(RunState& state) {
  common::RemoveFile(state.CommentFile.empty() ? state.ProgramDirectory + "Ad" : state.CommentFile);
  if (!state.config.MoveUploads) return;
  // The caller gets a letter only for an upload of this call checked to its end and put
  // away or rejected (one held counts in no outcome); the sysop also hears of what came of
  // earlier calls' uploads and of every upload held.
  const bool callerLetter = state.RunOutcome != 0;
  if (!callerLetter && state.EarlierOutcome == 0 && state.LeftBehind.held.empty()) return;

  if (state.console != nullptr) {
    state.console->WriteLine(ProgramTitle(state) + "writing letter to " +
                             (callerLetter ? state.CallerFullName.str() : "the sysop"));
  }
  if (callerLetter) {
    WriteUploaderLetter(state);
  } else {
    // The letter of an earlier call is not this caller's: nothing may send it again.
    common::RemoveFile(LetterPath(state, ".zup"));
  }
  RewriteControlFile(state, callerLetter ? ControlForm::BothLetters : ControlForm::SysopOnly);
  WriteSysopLetter(state, callerLetter);
}

}  // namespace quarvel
