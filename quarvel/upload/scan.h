// The content checks of an upload: the signature scan of every file, the search for
// documentation and for a public-domain phrase in it, and the unwanted extensions.
//
// The reference matcher (PatternMatches, MatchingSignatures) is pure: a const table and
// bytes in, hits out. Everything that shows or logs a hit is in the RunState procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/disk.h"
#include "common/text/dos_lines.h"
#include "quarvel/state/run_state.h"

namespace quarvel {

/// The largest block a file is read in.
inline constexpr std::size_t kReadBufferSize = 65521;
/// Names that count as documentation, searched as one text.
inline constexpr std::string_view kReadmeNames = "README READ.ME README.!!! !READ.ME ";

// ---- the reference matcher (pure) ----

/// The bytes of the valid hexadecimal pairs of `run` read from its start; any other pair
/// gives nothing, an odd last character is ignored.
std::string LiteralBytes(std::string_view run);

/// Whether the pattern text (hex pairs and "?" wildcards, as in SignatureRecord) matches
/// `block`. Without "?": its bytes (an odd last character read as one hex digit) occur
/// anywhere in the block. With "?": only the first occurrence of its first run is tried,
/// and each later run must stand at its exact place; wildcards at the end of a pattern need
/// their bytes inside the block. An empty byte string never matches.
bool PatternMatches(std::string_view patternText, std::string_view block);

/// The indices (in table order, below `count`) of the records whose pattern matches `block`.
std::vector<std::size_t> MatchingSignatures(const std::vector<SignatureRecord>& table, std::size_t count,
                                            std::string_view block);

/// "Virus" or "Trojan" name of a record: NameField without its class letter, then " Virus"
/// when that letter is "V", else " Trojan".
std::string DisplayName(const SignatureRecord& record);

/// Reads `source` in consecutive blocks of at most `blockSize` bytes (each filled as far as
/// the source goes) and hands each non-empty block to `onBlock`. Returns the error number of
/// a failed read (0 when the source was read to its end); the blocks before it were handed on.
/// `bytesRead` gets the total.
template <typename OnBlock>
int ReadBlocks(common::ByteSource& source, std::size_t blockSize, std::string& buffer, uint64_t& bytesRead,
               OnBlock&& onBlock);

/// Fills `data` with up to `blockSize` bytes of `source`, reading until the block is full or
/// the source ends. Returns 0, or the error number of a failed read (-1 when the source gives
/// none); `filled` gets the bytes read before the end or the error.
inline int FillBlock(common::ByteSource& source, char* data, std::size_t blockSize, std::size_t& filled);

/// What the scan of one file found, for tools that need the hits without a run.
struct FileHits {
  common::FileResult opened;          ///< the result of opening the file
  int readError = 0;                  ///< errno of a failed read (the blocks before it were tested)
  uint64_t bytesRead = 0;
  std::vector<std::size_t> hits;      ///< record index of every hit, block after block
};

class ScanEngine;
class PositionedSource;
struct ScanWorkspace;

/// Reads the file at the path text `path` in blocks of kReadBufferSize, as ScanFile does, and
/// tests each block with `engine` (built from the same table and count, on several threads
/// for a large file, with the buffers of `workspace` when given) when one is given, otherwise
/// with MatchingSignatures; both give the same hits.
FileHits FindSignaturesInFile(const std::vector<SignatureRecord>& table, std::size_t count, std::string_view path,
                              const ScanEngine* engine = nullptr, ScanWorkspace* workspace = nullptr);

// ---- names ----

/// The text after the last "." of `name`, at most three characters; "" without a ".".
std::string ShortExtension(std::string_view name);

/// True when the upper-cased extension occurs in DocumentExtensions, or the upper-cased
/// name in ReadmeNames (plain substring search; an empty extension always occurs).
bool IsDocument(const Configuration& config, std::string_view name, std::string_view extension);

/// True when an entry 1..pdCount of the phrase list occurs in `line` once it is
/// upper-cased and trimmed; an empty line holds none (an empty entry occurs in any other).
bool PdPhraseInLine(std::string_view line, const std::vector<BoundedText<80>>& pdList, int pdCount);

// ---- the checks of a run ----

/// Examines every entry of the current directory (the unpacked upload named by
/// CurrentUpload): scans files, searches documents, checks extensions, and leaves problem
/// bits or Passed in FileOutcome and RunOutcome.
void ScanUploadContents(RunState& state);

/// Scans one file (a path text, relative to the current directory or full). Loads the
/// signature file first when needed. Adds to FilesChecked; may set VirusFound or UnpackFailed.
void ScanFile(RunState& state, std::string_view name);

/// Sets UnwantedFile and logs " NOT WANTED " when the extension of `name` (three
/// characters, blank padded) occurs in GraphicsExtensions (trimmed, upper-cased).
void CheckUnwanted(RunState& state, std::string_view name);

/// Tests `block` against every record of SignatureTable in table order, through the scan
/// engine (scan_engine.h): hits, lines and progress as ScanBlockByRecords gives them.
void ScanBlock(RunState& state, std::string_view block);

/// The reference form of ScanBlock: MatchSignature for each record in turn.
void ScanBlockByRecords(RunState& state, std::string_view block);

/// Tests one record against `block`; on a hit shows and logs it and sets VirusInFile.
/// Counts the test in TestsDone and draws the progress bar. Returns whether it hit.
bool MatchSignature(RunState& state, const SignatureRecord& record, std::string_view block);

/// Shows and logs a hit of `record` in the file being scanned and sets VirusInFile.
void ReportSignatureHit(RunState& state, const SignatureRecord& record);

/// The scan of one open byte source, named `shownName` (as handed in) and `fileName` (for
/// hit lines); `size` is the file's size for the progress display. Shared by ScanFile and
/// the scan of the entries of a work directory; a test may hand in any ByteSource. When
/// `positioned` gives the same bytes at any offset, a large file is scanned on several
/// threads, with the same results.
void ScanSource(RunState& state, common::ByteSource& source, uint64_t size, std::string_view shownName,
                std::string_view fileName, const PositionedSource* positioned = nullptr);

// ---- template body ----

inline int FillBlock(common::ByteSource& source, char* data, std::size_t blockSize, std::size_t& filled) {
  filled = 0;
  while (filled < blockSize) {
    const long got = source.Read(data + filled, blockSize - filled);
    if (got < 0) {
      const int error = source.LastError();
      return error != 0 ? error : -1;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

template <typename OnBlock>
int ReadBlocks(common::ByteSource& source, std::size_t blockSize, std::string& buffer, uint64_t& bytesRead,
               OnBlock&& onBlock) {
  buffer.resize(blockSize);
  bytesRead = 0;
  for (;;) {
    std::size_t filled = 0;
    const int error = FillBlock(source, buffer.data(), blockSize, filled);
    bytesRead += filled;
    if (filled > 0) onBlock(std::string_view(buffer.data(), filled));
    if (error != 0 || filled < blockSize) return error;
  }
}

}  // namespace quarvel
