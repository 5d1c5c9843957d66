// Body signatures of a ".ndb" database of other scanners, turned into a signature source
// (signature_source.h) that `quarvelsig build` writes into a signature file.
//
// A line of the database:  NAME:TARGET:OFFSET:HEX[:MINLEVEL[:MAXLEVEL]]
//   NAME     the signature's name: printable ASCII is kept (other characters become "_"),
//            cut to the 29 characters of the name field, and further, to no fewer than 16,
//            when the record would not fit one line of the signature file otherwise
//   TARGET   the kind of file it is meant for: 0 (any), 1 (PE), 6 (ELF) and 9 (Mach-O)
//            are matched on a file's own bytes and imported; other kinds are matched by
//            their scanner on decoded or normalised contents and are skipped
//   OFFSET   only "*" (anywhere in the file): quarvel has no anchored signatures
//   HEX      pairs of hex digits, "??" (any byte) and fixed gaps "{n}" are converted, runs of
//            wildcard bytes into "*1".."*9" tokens ("{12}" becomes "*9 *3"); alternatives,
//            negations, nibble wildcards, variable and unbounded gaps are skipped
//   levels   engine levels of the other scanner; ignored
// Class "T" (trojan) when the name holds "trojan" or "backdoor" in any case, else "V".
// Blank lines and lines beginning with "#" are passed over without being counted.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarvelsig/signature_source.h"
#include "quarvelsig/signature_tool.h"

namespace quarvelsig {

/// Why a line of the database was not imported.
enum class NdbSkip {
  Malformed,       ///< not a body signature line at all (fields, name, hex, braces)
  Anchored,        ///< an offset other than "*"
  TargetType,      ///< a kind of file whose contents are decoded before they are matched
  Alternatives,    ///< "(aa|bb)", "!(...)" and other parenthesised parts
  NibbleWildcard,  ///< "?a" or "a?"
  VariableGap,     ///< "{n-m}", "{-n}", "{n-}", "[n-m]"
  UnboundedGap,    ///< "*"
  EdgeWildcard,    ///< begins or ends with a wildcard
  TooLong,         ///< more than 64 bytes from the first to the last (128 pattern characters)
  LineTooLong,     ///< the record would not fit one line of the signature file
  TableFull,       ///< beyond the 1000 signatures a file holds
  Refused,         ///< refused by the writer's own check of the record
};
inline constexpr std::size_t kNdbSkipKinds = static_cast<std::size_t>(NdbSkip::Refused) + 1;

/// The reason's text for the summary ("anchored offset (not \"*\")").
std::string_view NdbSkipText(NdbSkip skip);

/// One line of the database, converted.
struct NdbLine {
  bool imported = false;
  SourceEntry entry;   ///< when imported
  NdbSkip skip = NdbSkip::Malformed;
  std::string detail;  ///< for a malformed line: what is wrong with it
};

/// Converts one line (without its line end); `index` is the entry's place in the source
/// (0 for the first), which decides the line of the signature file it is checked on.
NdbLine ConvertNdbLine(std::string_view line, std::size_t index);

/// A malformed line of the database.
struct NdbProblem {
  std::size_t line = 0;  ///< counted from 1, every line of the file
  std::string detail;
};

/// A whole database, converted.
struct NdbImport {
  SignatureSource source;                         ///< the imported signatures in file order
  std::size_t signatureLines = 0;                 ///< lines neither blank nor comments
  std::array<std::size_t, kNdbSkipKinds> skipped{};
  std::size_t skippedTotal = 0;
  std::vector<NdbProblem> malformed;              ///< every malformed line
};

/// Converts every line of the database text (LF or CR LF line ends).
NdbImport ImportNdb(std::string_view text);

/// The source text of an import: comment lines naming `origin` and the counts, then one
/// NAME:CLASS:PATTERN line per signature, LF line ends.
std::string NdbSourceText(const NdbImport& imported, std::string_view origin);

/// quarvelsig import-ndb NDB SOURCE (`args` from the command word on); the exit code:
/// 0 written, 1 nothing could be imported (nothing written), 2 usage or file error.
int RunImportNdb(const std::vector<std::string>& args, const common::OutputStreams& streams);

}  // namespace quarvelsig
