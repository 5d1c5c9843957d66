#include "quarvel/upload/scan.h"

#include <algorithm>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/file_source.h"
#include "common/platform/text_file.h"
#include "common/text/picture.h"
#include "common/text/text.h"
#include "quarvel/upload/clamd_check.h"
#include "quarvel/upload/scan_blocks.h"
#include "quarvel/upload/signatures.h"

namespace quarvel {
namespace {

// DOS "access denied": the error reported for an entry that is not a regular file.
constexpr int kNotARegularFile = 5;

// An open file as a ByteSource for ReadBlocks, and for reads at any offset.
class FileByteSource : public common::FileByteSource, public PositionedSource {
 public:
  using common::FileByteSource::FileByteSource;
  // The qualified call forwards to the file reader's own ReadAt. An inherited member does not
  // implement the pure virtual of the other base, so without this override the class would stay
  // abstract.
  long ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const override {
    return common::FileByteSource::ReadAt(buf, n, offset, error);
  }
};

std::string UploadName(const RunState& state) { return common::FileNamePart(state.CurrentUpload); }

void LogReadError(RunState& state, std::string_view shownName, int dosError) {
  LogActivity(state, "error reading " + UploadName(state) + ":" + std::string(shownName) + " (code " +
                         common::FormatPicture(dosError, "###") + ")");
}

// CheckUnwanted with the file name its log line shows.
void CheckUnwantedNamed(RunState& state, std::string_view name, std::string_view fileName) {
  // Padding keeps a short extension from matching the start of a longer one: "PC" becomes "PC ",
  // which does not occur in "GIF PCX".
  const std::string extension = common::UpperCase(common::PadRight(ShortExtension(name), 3));
  const std::string unwanted = common::UpperCase(common::Trim(state.config.GraphicsExtensions));
  if (!common::Contains(unwanted, extension)) return;
  SetOutcome(state, UnwantedFile);
  LogActivity(state, " NOT WANTED " + UploadName(state) + " (offending file = " + std::string(fileName) + ")");
}

// Scans the file at `hostOrText` (a path text, or a host path from JoinHost).
Stop ScanPath(RunState& state, const std::string& hostOrText, std::string_view shownName,
              std::string_view fileName) {
  if (!state.SignaturesLoaded) {
    if (Stop stop = LoadSignatures(state)) return stop;
  }
  state.VirusInFile = false;
  common::File file;
  common::FileResult opened = state.disk->OpenFile(file, hostOrText, common::File::Mode::Read);
  if (!opened.ok()) {
    // Not scanned: the upload cannot be checked, so it must not pass.
    LogReadError(state, shownName, opened.DosError());
    SetOutcome(state, UnpackFailed);
    return {};
  }
  uint64_t size = 0;
  common::FileSize(hostOrText, size);
  FileByteSource source(file);
  return ScanSource(state, source, size, shownName, fileName, &source);
}

// Searches one document for a public-domain phrase; a document that cannot be opened
// holds none.
void SearchDocument(RunState& state, const std::string& hostPath) {
  common::TextFileReader reader;
  if (!reader.Open(hostPath).ok()) return;
  // PdListed outlives the document: one phrase ends this loop and also spares the later documents
  // of the upload their search.
  while (!state.PdListed && !reader.Eof()) {
    if (PdPhraseInLine(reader.ReadLine(), state.PdList, state.PdCount)) state.PdListed = true;
  }
  reader.Close();
}

}  // namespace

// ---- the table before a scanner that cannot answer ----

Stop TableFindsVirus(RunState& state, const std::vector<std::string>& hostPaths, bool& found) {
  found = false;
  if (!state.SignaturesLoaded) {
    if (Stop stop = LoadSignatures(state)) return stop;
  }
  for (const std::string& path : hostPaths) {
    common::File file;
    uint64_t size = 0;
    if (!file.Open(path, common::File::Mode::Read).ok() || !common::FileSize(path, size).ok() || size == 0) continue;
    FileByteSource source(file);
    if (TableFindsAny(state, source, kReadBufferSize, size)) {
      found = true;
      return {};
    }
  }
  return {};
}

// ---- names ----

std::string ShortExtension(std::string_view name) {
  // The last dot counts and longer extensions are cut: "A.TAR.GZ" gives "GZ", "PAGE.HTML" gives
  // "HTM", and a name ending in a dot gives an empty text.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1, 3));
}

bool IsDocument(const Configuration& config, std::string_view name, std::string_view extension) {
  return common::Contains(common::UpperCase(config.DocumentExtensions), common::UpperCase(extension)) ||
         common::Contains(kReadmeNames, common::UpperCase(name));
}

bool PdPhraseInLine(std::string_view line, const std::vector<BoundedText<80>>& pdList, int pdCount) {
  const std::string text = common::Trim(common::UpperCase(line));
  if (text.empty()) return false;
  // A negative count becomes 0 and one beyond the vector is cut to its size, so the index below
  // stays in range.
  const std::size_t count = std::min(pdList.size(), static_cast<std::size_t>(std::max(pdCount, 0)));
  bool found = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (common::Contains(text, pdList[i])) found = true;
  }
  return found;
}

// ---- the checks of a run ----

bool EndChecks(RunState& state, const HoldBeforeThanks& holdBeforeThanks) {
  EndUploadChecks(state);
  if (!HasOutcome(state.FileOutcome, Passed)) return false;
  if (holdBeforeThanks && holdBeforeThanks()) return true;
  LogActivity(state, "THANKS for " + UploadName(state) + state.UploadSizeText.str());
  return false;
}

Stop ScanUploadContents(RunState& state, NestedArchives* nested, const HoldBeforeThanks& holdBeforeThanks) {
  common::Console& console = *state.console;
  state.DocsFound = false;
  state.PdListed = false;
  console.WriteLine("");
  console.WriteLine("Starting   Virus Scan ");
  state.FilesChecked = 0;

  // The work directory, which the pipeline made the current directory. One that cannot be
  // read (removed meanwhile) holds nothing checked: the upload fails, it does not pass empty.
  const std::string directory = common::CurrentDirectory();
  std::vector<common::DirEntry> entries;
  if (common::FileResult listed = common::SearchDirectory(directory, "*.*", entries); !listed.ok()) {
    LogReadError(state, ".", listed.DosError());
    SetOutcome(state, UnpackFailed);
  }
  // An upload that cannot be checked at all (an unpacker cannot be started, clamd cannot
  // answer) is held before any line about it reaches the caller's log.
  auto notChecked = [&console, &state] {
    if (console.IsTerminal()) console.ClearRow();
    state.ProgressCells = -1;
    console.WriteLine("Finished   Virus Scan ");
    return Stop{};
  };
  // The archives inside the upload are unpacked first, so that clamd is asked about their
  // files too.
  if (nested != nullptr && !nested->Unpack(directory, entries)) return notChecked();
  // clamd is asked about every regular file first: an upload it cannot check is held
  // before any line about it is written.
  std::vector<std::string> clamdPaths, clamdNames, tablePaths;
  for (const common::DirEntry& entry : entries) {
    if ((entry.attributes & (common::kDirectory | common::kVolume | common::kSystem)) != 0) continue;
    clamdPaths.push_back(common::JoinHost(directory, entry.name));
    clamdNames.push_back(entry.name);
    if (!IsDocument(state.config, entry.name, ShortExtension(entry.name))) tablePaths.push_back(clamdPaths.back());
  }
  // Every file of the inner archives is asked about too, and the table scans each one.
  const std::vector<InnerFile> noInnerFiles;
  const std::vector<InnerFile>& innerFiles = nested != nullptr ? nested->files() : noInnerFiles;
  for (const InnerFile& file : innerFiles) {
    clamdPaths.push_back(file.host);
    clamdNames.push_back(file.shown);
    tablePaths.push_back(file.host);
  }
  ClamdVerdicts clamd = AskClamd(state, clamdPaths, clamdNames);
  if (!clamd.checked) {
    // The table's finding beats a scanner that cannot answer: an upload the table finds
    // infected is checked now, and handled as infected; only one it passes waits for clamd.
    bool infected = false;
    if (Stop stop = TableFindsVirus(state, tablePaths, infected)) return stop;
    if (!infected) return notChecked();
    OutweighClamdFailure(state, clamd);
  }
  std::size_t clamdIndex = 0;
  for (const common::DirEntry& entry : entries) {
    if (entry.attributes & (common::kDirectory | common::kVolume)) continue;
    if (!state.config.PdTestEnabled) state.PdListed = true;
    const std::string extension = ShortExtension(entry.name);
    CheckUnwantedNamed(state, entry.name, entry.name);
    const std::string hostPath = common::JoinHost(directory, entry.name);
    if (entry.attributes & common::kSystem) {
      // A link, device or other special entry an archive carried: never followed or read.
      LogReadError(state, entry.name, kNotARegularFile);
      SetOutcome(state, UnpackFailed);
    } else if (IsDocument(state.config, entry.name, extension)) {
      state.DocsFound = true;
      if (!state.PdListed) SearchDocument(state, hostPath);
    } else if (Stop stop = ScanPath(state, hostPath, entry.name, entry.name)) {
      return stop;
    }
    if ((entry.attributes & common::kSystem) == 0) {
      const std::string& found = clamd.found[clamdIndex++];
      if (!found.empty()) ReportClamdFinding(state, entry.name, found);
    }
  }
  // Every file of the inner archives is scanned, documentation too: it is none of the upload's.
  for (const InnerFile& file : innerFiles) {
    if (Stop stop = ScanPath(state, file.host, file.shown, file.shown)) return stop;
    const std::string& found = clamd.found[clamdIndex++];
    if (!found.empty()) ReportClamdFinding(state, file.shown, found);
  }

  if (console.IsTerminal()) console.ClearRow();
  state.ProgressCells = -1;
  const std::string upload = UploadName(state);
  if (!state.DocsFound) {
    LogActivity(state, " NO DOCS    " + upload);
    SetOutcome(state, NoDocs);
  }
  if (!state.PdListed) {
    LogActivity(state, " NOT P/D ?  " + upload);
    SetOutcome(state, NotPd);
  }
  // The scan is finished before what follows from it: a hold of the upload is told after it.
  console.WriteLine("Finished   Virus Scan ");
  EndChecks(state, holdBeforeThanks);
  return {};
}

Stop ScanFile(RunState& state, std::string_view name) {
  return ScanPath(state, std::string(name), name, common::FileNamePart(name));
}

Stop ScanFileAs(RunState& state, const std::string& hostPath, std::string_view name) {
  return ScanPath(state, hostPath, name, common::FileNamePart(name));
}

void CheckUnwanted(RunState& state, std::string_view name) {
  CheckUnwantedNamed(state, name, common::FileNamePart(name));
}

void ScanBlock(RunState& state, std::string_view block) { ScanBlockWithEngine(state, block); }

void ScanBlockByRecords(RunState& state, std::string_view block) {
  const std::size_t end = std::min<std::size_t>(state.SignatureCount, state.SignatureTable.size());
  // A hit does not end the loop; a block matching two records is reported twice.
  for (std::size_t i = 0; i < end; ++i) MatchSignature(state, state.SignatureTable[i], block);
}

bool MatchSignature(RunState& state, const SignatureRecord& record, std::string_view block) {
  const bool hit = PatternMatches(record.PatternText, block);
  // The report comes before the progress update because it resets ProgressCells, which lets the
  // ShowProgress call below redraw the bar after the hit's lines.
  if (hit) ReportSignatureHit(state, record);
  state.TestsDone = (state.TestsDone + 1) & 0xFFFF;
  ShowProgress(state, state.TestsDone, (state.BlockCount * state.SignatureCount) & 0xFFFF);
  return hit;
}

namespace {

// The lines of a hit of `name` in the file `fileName`: the bell, "infected by " + name in
// the highlight colour, and "VIRUS     (" + upload + ") " + fileName + " has " + name.
void ReportHit(RunState& state, std::string_view fileName, std::string_view name) {
  common::Console& console = *state.console;
  const std::string shown = "infected by " + std::string(name);
  console.Bell();
  console.WriteLine("");
  if (console.IsTerminal()) {
    console.WriteInRow(1, common::PadRight(shown, static_cast<std::size_t>(console.Width())),
                       common::ConsoleColour::Highlight);
  } else {
    console.WriteLine(shown);
  }
  // ShowProgress never computes -1 cells, so this value makes its next drawing call count as a
  // change.
  state.ProgressCells = -1;
  LogActivity(state, "VIRUS     (" + UploadName(state) + ") " + std::string(fileName) + " has " + std::string(name));
}

}  // namespace

void ReportSignatureHit(RunState& state, const SignatureRecord& record) {
  ReportHit(state, state.ScannedFileName, DisplayName(record));
  // Only the flag is set here; ScanSource turns it into VirusFound after the last block, however
  // many records hit.
  state.VirusInFile = true;
}

void ReportClamdFinding(RunState& state, std::string_view fileName, std::string_view signature) {
  ReportHit(state, fileName, signature);
  // Set directly, since clamd's verdict is handled outside ScanSource, whose VirusInFile step
  // would not pick it up.
  SetOutcome(state, VirusFound);
}

Stop ScanSource(RunState& state, common::ByteSource& source, uint64_t size, std::string_view shownName,
                std::string_view fileName, const PositionedSource* positioned) {
  if (!state.SignaturesLoaded) {
    if (Stop stop = LoadSignatures(state)) return stop;
  }
  state.VirusInFile = false;
  state.ScannedFileName = fileName;
  // An empty file is logged and left before FilesChecked is raised, so it takes no number in the
  // display.
  if (size == 0) {
    LogActivity(state, "EMPTY File " + UploadName(state) + ":" + std::string(shownName));
    return {};
  }
  common::Console& console = *state.console;
  state.FilesChecked += 1;
  const auto width = static_cast<std::size_t>(console.Width());
  const std::string row = "Checking File No:" + common::RightAlign(common::Decimal(state.FilesChecked), 6) + " " +
                          std::string(shownName);
  // Padding then cutting makes the row exactly as wide as the console, which overwrites the
  // remains of a longer name.
  console.WriteInRow(1, common::Cut(common::PadRight(row, width), width), common::ConsoleColour::Normal);
  state.ProgressCells = -1;

  // The block count is kept in 8 bits and serves only the progress total. A quotient of 300 gives
  // 301 % 256 = 45; a quotient of 255 gives 0, which is raised to 1 so the total does not vanish.
  const uint64_t blocks = (size / kReadBufferSize + 1) % 256;
  state.BlockCount = static_cast<uint8_t>(blocks == 0 ? 1 : blocks);
  state.TestsDone = 0;

  uint64_t bytesRead = 0;
  int error = 0;
  if (const unsigned threads = ScanThreadsFor(size); threads > 1 && positioned != nullptr) {
    error = ScanBlocksInRun(state, *positioned, kReadBufferSize, threads, bytesRead);
  } else {
    std::string buffer;
    error = ReadBlocks(source, kReadBufferSize, buffer, bytesRead,
                       [&state](std::string_view block) { ScanBlock(state, block); });
  }
  // Evaluated before the read error, so hits found in the blocks read so far still count and both
  // outcomes can be set.
  if (state.VirusInFile) SetOutcome(state, VirusFound);
  state.VirusInFile = false;
  if (error != 0) {
    // Positive values are system error numbers and are translated to DOS codes; negative ones are
    // logged as they are.
    LogReadError(state, shownName, error > 0 ? common::DosErrorOf(error) : error);
    SetOutcome(state, UnpackFailed);
  }
  return {};
}

void ShowProgress(RunState& state, int32_t done, int32_t total) {
  // This also guards the division below against a zero total, which the 16-bit mask of the callers
  // can produce.
  if (total <= 0 || done >= total || done < 0) return;
  // Both divisions round down: 150 of 400 tests is 37 percent, and on 80 columns 37 * 80 / 100
  // gives 29 cells.
  const int64_t percent = static_cast<int64_t>(done) * 100 / total;
  const int cells = static_cast<int>(percent * state.console->Width() / 100);
  if (cells == state.ProgressCells) return;
  state.ProgressCells = cells;
  if (cells > 0) state.console->HighlightCells(1, cells, common::ConsoleColour::Highlight);
}

}  // namespace quarvel
