#include "quarvel/upload/signatures.h"

#include "common/platform/disk.h"
#include "common/platform/text_file.h"
#include "common/text/box.h"
#include "common/text/text.h"
#include "common/time/dates.h"
#include "quarvel/state/banner.h"
#include "quarvel/upload/scan.h"

namespace quarvel {
namespace {

// A missing header file of the repack command ends the run as one that checked nothing.
constexpr int kHeaderFileExit = 0;
constexpr std::size_t kBoxWidth = 75;

Stop StopMissingFile(RunState& state, const std::string& path) {
  const std::string title = state.ProgramBaseName + " [" + common::Trim(state.config.ProgramName) + "]" +
                            state.config.ProgramVersion;
  state.console->WriteLine(ShowBanner(state, title, path + " virus signature file missing "));
  return Stop::EndRun(kFatalExitCode);
}

Stop StopCorrupted(RunState& state, const std::string& path) {
  common::Console& console = *state.console;
  console.WriteLine("");
  console.WriteLine("");
  console.WriteLine(path + " Data File Corrupted, program stopped.");
  console.WriteLine("Copy a clean \"" + std::string(kSignatureUpdateName) + "\" Data File back into " +
                    state.ProgramDirectory);
  console.WriteLine("");
  return Stop::EndRun(kFatalExitCode);
}

// The highlighted parts are recoloured after the line is written, since the console writes
// at the cursor in the normal colour only.
Stop StopHeaderFileMissing(RunState& state, const std::string& headerName) {
  common::Console& console = *state.console;
  console.WriteLine("");
  const std::string lead = "ERROR: Compression Header File ";
  const std::string marked = " " + headerName + " ";
  console.Write(lead + marked + " does NOT exist !");
  console.HighlightCells(static_cast<int>(lead.size()) + 1, static_cast<int>(marked.size()),
                         common::ConsoleColour::Highlight);
  console.WriteLine("");
  const std::string lead2 = "       to reinstall " + state.config.ProgramName + " re-run ";
  const std::string marked2 = " " + state.ProgramBaseName + " /install ";
  console.Write(lead2 + marked2 + " ");
  console.HighlightCells(static_cast<int>(lead2.size()) + 1, static_cast<int>(marked2.size()),
                         common::ConsoleColour::Highlight);
  console.WriteLine("");
  return Stop::EndRun(kHeaderFileExit);
}

}  // namespace

// ---- the loader of a run ----

std::string SignatureFilePath(const RunState& state) {
  return state.ProgramDirectory.str() + state.ProgramBaseName.str() + state.config.SignatureExtension.str();
}

void InstallSignatureUpdate(RunState& state) {
  const std::string update = state.ProgramDirectory + std::string(kSignatureUpdateName);
  if (!common::FileExists(update)) return;
  const std::string path = SignatureFilePath(state);
  common::RemoveFile(path);
  common::RenameFile(update, path);
}

Stop LoadSignatures(RunState& state) {
  common::Console& console = *state.console;
  InstallSignatureUpdate(state);
  const std::string path = SignatureFilePath(state);
  common::SetAttributes(path, common::kHidden | common::kSystem);

  common::TextFileReader file;
  if (!file.Open(path).ok()) return StopMissingFile(state, path);

  SignatureFileReader reader;
  state.SignatureCount = 0;
  state.ProgressCells = -1;
  while (!file.Eof()) {
    const std::string line = file.ReadLine();
    const int n = reader.NextLineNumber();
    switch (reader.AddLine(line)) {
      case SignatureFileReader::LineKind::Header: {
        const SignatureHeader& header = reader.Header();
        console.HideCursor();
        console.Write(state.config.ProgramName + header.Title);
        console.Write("knows " + header.CountWord + "nasties");
        state.NastiesText = NastiesTextOf(header.CountWord);
        state.StatedCount = StatedCountOf(header.CountWord);
        break;
      }
      case SignatureFileReader::LineKind::Record:
        ShowProgress(state, n, state.StatedCount);
        break;
      default:
        break;
    }
  }
  // A read error ends the file early: what was read cannot be trusted as the whole file.
  const bool readFailed = file.Error() != 0;
  file.Close();
  if (readFailed || reader.Finish() != SignatureFileReader::Verdict::Accepted) return StopCorrupted(state, path);

  state.SignatureTable = std::move(reader.Records());
  state.SignatureCount = static_cast<uint16_t>(state.SignatureTable.size());
  state.SignaturesLeftOut = reader.LeftOut();

  if (console.IsTerminal()) {
    console.ClearRow();
  } else {
    console.WriteLine("");  // ends the title line, which a redirected console cannot wipe
  }
  state.ProgressCells = -1;
  if (state.SignaturesLeftOut > 0) {
    const std::string note = "signatures " + common::Decimal(state.SignaturesLeftOut) + " records of " + path +
                             " left out: the table holds " + common::Decimal(kMaxSignatures);
    console.WriteLine(note);
    LogActivity(state, note);
  }
  state.SignaturesLoaded = true;
  return WriteCommentFile(state);
}

Stop WriteCommentFile(RunState& state) {
  const std::string command = state.config.RepackCommand;
  const std::size_t lt = command.find('<');
  if (lt == std::string::npos) return {};
  const std::string after = common::Trim(std::string_view(command).substr(lt + 1));
  const std::string headerName = after.substr(0, after.find(' '));
  const std::string commentPath = state.ProgramDirectory + std::string(kCommentFileName);
  state.config.RepackCommand = command.substr(0, lt + 1) + commentPath;

  common::TextFileReader header;
  if (!header.Open(headerName).ok()) return StopHeaderFileMissing(state, headerName);
  std::vector<std::string> lines;
  do {
    lines.push_back(header.ReadLine());
  } while (!header.Eof());
  header.Close();
  lines.push_back("");
  const std::string checkedBy =
      "This file checked by " + state.config.ProgramName + state.config.ProgramVersion + state.IdentTextA + " " + state.IdentTextB;
  const std::string passed = "passed scan for " + common::Trim(state.NastiesText) + " on " + common::LongDateText();
  for (const std::string& line : common::BoxLines(common::BoxFrame::DoubleBars, kBoxWidth, {checkedBy, passed}))
    lines.push_back(line);
  lines.push_back("");

  // The comment file is the packer's standard input, read as a program of this system reads
  // text: lines ended by LF. A packer that joins the lines it reads with CR LF in the
  // archive (Info-ZIP's zip, which stores a CR it reads as a character of the line) then
  // stores the comment with CR LF line ends, exactly as the header file has them; one more
  // line end after the last line gives that line its own CR LF.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += "\n";
  common::File comment;
  if (comment.Open(commentPath, common::File::Mode::CreateTruncate).ok()) comment.Write(text.data(), text.size());
  state.CommentFile = commentPath;
  return {};
}

}  // namespace quarvel
