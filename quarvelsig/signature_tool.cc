/*
 * Carries out the quarvelsig commands that build, list, verify, scan with and export a signature
 * file. RunSignatureTool picks a method of Tool by the first argument, and the method's return
 * value is the exit code. The commands that read a signature file go through LoadFile, must check
 * that it opened, and then ask Damage whether it loads. Scan passes the loaded records to
 * FindSignaturesInFile for each file, and the export passes them to ExportNdb. Argument lists
 * still hold the command word, so a command's own arguments begin at index 1.
 */
#include "quarvelsig/signature_tool.h"

#include <cstring>

#include "common/platform/disk.h"
#include "common/platform/file_source.h"
#include "common/platform/screen_text.h"
#include "common/platform/text_file.h"
#include "common/text/program_info.h"
#include "common/text/text.h"
#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_engine.h"
#include "quarvel/signatures/signature_file.h"
#include "quarvelsig/export_ndb.h"
#include "quarvelsig/signature_source.h"

namespace quarvelsig {
namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;  // build: source refused; list/verify: damaged; scan: found
constexpr int kTrouble = 2;

constexpr std::string_view kUsage =
    "usage: quarvelsig COMMAND ARGUMENTS\n"
    "       quarvelsig --help | --version\n"
    "\n"
    "  build SOURCE SIGFILE   write the signature file SIGFILE from the text SOURCE\n"
    "  list SIGFILE           show the header and every signature of SIGFILE\n"
    "  verify SIGFILE         say whether SIGFILE loads as quarvel loads it\n"
    "  scan SIGFILE FILE...   report the signatures of SIGFILE found in the files\n"
    "  export-ndb SIGFILE NDB write SIGFILE's signatures as .ndb body signatures\n"
    "  import-ndb NDB SOURCE  convert the body signatures of NDB into a source text\n"
    "\n"
    "'quarvelsig COMMAND --help' tells more about one command.\n";

// The limits 60, 29, 99, 128 and 1000 are typed out here, so a changed limit in the code has to be
// changed in this text as well.
constexpr std::string_view kBuildHelp =
    "usage: quarvelsig build SOURCE SIGFILE\n"
    "\n"
    "Writes the scrambled signature file SIGFILE (for instance QUARVEL.SIG, or\n"
    "ZUP.UPD to have quarvel install it on its next load) from the source text\n"
    "SOURCE:\n"
    "\n"
    "  # comment                 skipped, as are blank lines\n"
    "  title: TEXT               the title quarvel shows (at most once, at most 60\n"
    "                            printable characters, no \".\" or \"::\")\n"
    "  text: TEXT                free-text lines 1 to 5 of the file (at most five)\n"
    "  NAME:CLASS:PATTERN        one signature; CLASS V (virus) or T (trojan); NAME\n"
    "                            at most 29 printable characters; PATTERN tokens,\n"
    "                            blanks allowed between them: two hex digits (a\n"
    "                            byte), ?? (any byte), * and a digit 1 to 9 (that\n"
    "                            many bytes of any value)\n"
    "\n"
    "A pattern begins and ends with a byte, holds at most 99 tokens and at most 128\n"
    "characters once its gaps are expanded, and must fit one line of the file\n"
    "together with its name. At most 1000 signatures. Nothing is written when a line\n"
    "is refused; every refused line is named. Exit code 0 written, 1 refused, 2\n"
    "usage or file error.\n";

constexpr std::string_view kListHelp =
    "usage: quarvelsig list SIGFILE\n"
    "\n"
    "Decodes SIGFILE as quarvel does and prints its free-text lines, its title, the\n"
    "stated count, whether the checksum holds, and every signature (number, class,\n"
    "name, pattern).\n"
    "Texts of the file are shown as quarvel shows them: control characters as the\n"
    "code page's pictures, never acting on the terminal.\n"
    "Exit code 0 when it loads, 1 when it is damaged, 2 when it cannot be read.\n";

constexpr std::string_view kVerifyHelp =
    "usage: quarvelsig verify SIGFILE\n"
    "\n"
    "Prints one line saying whether SIGFILE loads as quarvel loads it.\n"
    "Exit code 0 when it loads, 1 when it is damaged, 2 when it cannot be read.\n";

constexpr std::string_view kScanHelp =
    "usage: quarvelsig scan [--reference] SIGFILE FILE...\n"
    "\n"
    "Scans each FILE with the signatures of SIGFILE, in blocks of 65,521 bytes as\n"
    "quarvel does, and prints a line per hit: FILE: NAME Virus (or Trojan).\n"
    "It uses quarvel's scan engine; --reference tests every signature against every\n"
    "block one after the other instead (far slower, the same hits: for checking the\n"
    "engine).\n"
    "Exit code 0 when nothing is found, 1 when something is, 2 on an error (a\n"
    "damaged SIGFILE, a FILE that cannot be read) when nothing is found.\n";

// The 3 bytes and the 2 fixed bytes in a row repeat kMinPlainBytes and kMinFixedRun and have to
// follow them.
constexpr std::string_view kExportNdbHelp =
    "usage: quarvelsig export-ndb SIGFILE NDB\n"
    "\n"
    "Writes the signatures of SIGFILE to NDB as body signatures of the .ndb format\n"
    "(NAME:0:*:HEX, one a line), so that other scanners can be given the same\n"
    "patterns.\n"
    "A signature that the format cannot carry as quarvel reads it is left out and\n"
    "named on standard error with the reason: one quarvel never matches, one that\n"
    "ends with a wildcard, one with a pair that is neither a byte nor \"??\", and one\n"
    "that ClamAV would refuse, and with it the whole database: fewer than 3 bytes\n"
    "without wildcards, or no 2 fixed bytes in a row with them.\n"
    "Exit code 0 written, 1 SIGFILE damaged (nothing written), 2 usage or file\n"
    "error.\n";

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// A signature file read as quarvel reads it.
struct LoadedFile {
  // The members have to be looked at in this order: `readError` says something only when the file
  // opened, and the reader's verdict only when `readError` is 0.
  common::FileResult opened;
  int readError = 0;
  quarvel::SignatureFileReader reader;
};

// When the file does not open, the reader is returned without a line. Callers have to test
// `opened` before anything else, or a missing file would be judged like an empty one.
LoadedFile LoadFile(const std::string& path) {
  LoadedFile loaded;
  common::TextFileReader file;
  loaded.opened = file.Open(path);
  if (!loaded.opened.ok()) return loaded;
  while (!file.Eof()) loaded.reader.AddLine(file.ReadLine());
  // Lines read before a failure are already in the reader, so the error is kept beside them;
  // without it a file read in part would look like a whole one.
  loaded.readError = file.Error();
  file.Close();
  return loaded;
}

// "" when the file loads, else why it does not.
std::string Damage(const LoadedFile& loaded) {
  // Tested before the verdict, because a file that was cut short by a read error would otherwise
  // be reported as having a wrong checksum or no header.
  if (loaded.readError != 0) return std::string("read error: ") + std::strerror(loaded.readError);
  switch (loaded.reader.Finish()) {
    case quarvel::SignatureFileReader::Verdict::Accepted:
      return "";
    case quarvel::SignatureFileReader::Verdict::NoHeader:
      return "no header (fewer than six lines that are not blank)";
    case quarvel::SignatureFileReader::Verdict::ChecksumDiffers:
      return "the checksum differs: stored " +
             std::to_string(static_cast<uint32_t>(loaded.reader.Header().StoredChecksum)) + ", computed " +
             std::to_string(loaded.reader.Checksum());
  }
  return "";
}

// A header without a checksum counts as unchecked and not as wrong. Stored and computed values are
// compared and printed as unsigned 32-bit numbers, so a stored -1 appears as 4294967295.
std::string ChecksumText(const LoadedFile& loaded) {
  const quarvel::SignatureHeader& header = loaded.reader.Header();
  if (!header.ChecksumStated) return "not stated (no check is made)";
  const std::string stored = std::to_string(static_cast<uint32_t>(header.StoredChecksum));
  if (static_cast<uint32_t>(header.StoredChecksum) == loaded.reader.Checksum()) return "holds (" + stored + ")";
  return "DIFFERS: stored " + stored + ", computed " + std::to_string(loaded.reader.Checksum());
}

// What the scan of one file found.
struct FileHits {
  common::FileResult opened;  // the result of opening the file
  int readError = 0;          // errno of a failed read (the blocks before it were tested)
  uint64_t bytesRead = 0;
  std::vector<std::size_t> hits;  // record index of every hit, block after block
};

// Reads the file at `path` in blocks of kReadBufferSize, as quarvel's scan does, and tests
// each block with `engine` when one is given, otherwise with the reference matcher over
// the first `count` records of `table`: both give the same hits.
FileHits FindSignaturesInFile(const std::vector<quarvel::SignatureRecord>& table, std::size_t count,
                              const std::string& path, const quarvel::ScanEngine* engine) {
  FileHits result;
  common::File file;
  result.opened = file.Open(path, common::File::Mode::Read);
  if (!result.opened.ok()) return result;
  common::FileByteSource source(file);
  // Scratch, hit list and buffer are declared outside the callback, so one set of them serves all
  // blocks of the file.
  quarvel::ScanScratch scratch;
  std::vector<std::size_t> blockHits;
  std::string buffer;
  // The callback adds to `result` as the blocks arrive, so hits from the blocks before a failed
  // read are kept and returned together with the error.
  result.readError =
      quarvel::ReadBlocks(source, quarvel::kReadBufferSize, buffer, result.bytesRead, [&](std::string_view block) {
        if (engine != nullptr) {
          engine->Scan(block, scratch, blockHits);
        } else {
          blockHits = quarvel::MatchingSignatures(table, count, block);
        }
        // Nothing is merged here: a record found in two blocks is listed twice, and the scan
        // prints a line for each.
        result.hits.insert(result.hits.end(), blockHits.begin(), blockHits.end());
      });
  file.Close();
  return result;
}

// The commands behind one pair of output streams. A method prints its own messages and returns the
// exit code; it changes nothing in the object, so the methods do not depend on an order of calls.
// The streams are held by reference and must outlive the object.
class Tool {
 public:
  explicit Tool(const common::OutputStreams& streams) : streams_(streams) {}

  // A text of the signature file as the console of quarvel shows it: a hand-made file may
  // hold any bytes, and none of them may act on the terminal.
  std::string Shown(std::string_view text) const { return screen_.Show(text); }

  // Adds no line end, so callers put one into the text.
  void Out(std::string_view text) const { streams_.out(text); }
  void Err(std::string_view text) const { streams_.err(text); }
  // For wrong arguments: message and usage text both go to the error stream, while a requested
  // help text goes to the output stream through Help.
  int UsageError(std::string_view message, std::string_view usage) const {
    Err("quarvelsig: " + std::string(message) + "\n");
    Err(usage);
    return kTrouble;
  }

  int Build(const std::vector<std::string>& args) const {
    if (args.size() == 2 && IsHelp(args[1])) return Help(kBuildHelp);
    if (args.size() != 3) return UsageError("build takes SOURCE and SIGFILE", kBuildHelp);
    const std::string& sourcePath = args[1];
    const std::string& target = args[2];
    std::string text;
    if (common::FileResult read = common::ReadWholeFile(sourcePath, text); !read.ok()) {
      Err("quarvelsig: cannot read the source: " + read.message + "\n");
      return kTrouble;
    }
    SignatureSource source;
    std::vector<SourceError> errors;
    std::string bytes;
    // The builder runs only on a source that parsed without a problem. Its result can be ignored
    // because both steps put their problems into `errors`, which is tested next.
    if (ParseSignatureSource(text, source, errors)) BuildSignatureFile(source, bytes, errors);
    if (!errors.empty()) {
      for (const SourceError& e : errors) {
        Err(sourcePath + (e.line > 0 ? ":" + std::to_string(e.line) : std::string()) + ": " + e.reason + "\n");
      }
      Err("quarvelsig: " + target + " not written\n");
      return kRefused;
    }
    // Reached with an empty error list only, so a refused source leaves an existing target
    // untouched.
    if (common::FileResult written = common::WriteFileAtomically(target, bytes); !written.ok()) {
      Err("quarvelsig: cannot write the signature file: " + written.message + "\n");
      return kTrouble;
    }
    Out("wrote " + target + ": " + std::to_string(source.entries.size()) + " signatures\n");
    return kOk;
  }

  // Prints whatever could be read, even from a damaged file, and leaves the judgement to Verdict
  // at the end. A file without a header thus still shows its free texts and record count, and
  // exits with 1.
  int List(const std::vector<std::string>& args) const {
    if (args.size() == 2 && IsHelp(args[1])) return Help(kListHelp);
    if (args.size() != 2) return UsageError("list takes one SIGFILE", kListHelp);
    const std::string& path = args[1];
    LoadedFile loaded = LoadFile(path);
    if (!loaded.opened.ok()) return CannotOpen(loaded);

    const quarvel::SignatureFileReader& reader = loaded.reader;
    Out("file      " + path + "\n");
    for (const std::string& text : reader.FreeTexts()) Out("text      " + Shown(text) + "\n");
    if (reader.HasHeader()) {
      Out("title     " + Shown(common::TrimBlanks(reader.Header().Title)) + "\n");
      // The count appears twice: as the number read out of the count word, and as the word itself,
      // put directly before "nasties", so that any blank has to come from the word.
      Out("stated    " + std::to_string(quarvel::StatedCountOf(reader.Header().CountWord)) + " (\"knows " +
          Shown(reader.Header().CountWord) + "nasties\")\n");
      Out("checksum  " + ChecksumText(loaded) + "\n");
    } else {
      Out("header    none\n");
    }
    Out("records   " + std::to_string(reader.Records().size()) + "\n");
    if (reader.LeftOut() > 0)
      Out("left out  " + std::to_string(reader.LeftOut()) + " (the table holds " +
          std::to_string(quarvel::kMaxSignatures) + ")\n");
    for (std::size_t i = 0; i < reader.Records().size(); ++i) {
      const quarvel::SignatureRecord& r = reader.Records()[i];
      const std::string& field = r.NameField;
      // The first character of the name field is the class letter: "VFoo" is the virus "Foo". Any
      // other letter, and an empty field, is shown as a Trojan.
      const bool virus = !field.empty() && field[0] == 'V';
      // substr(1) on an empty string throws, hence the test.
      const std::string name = field.empty() ? std::string() : field.substr(1);
      // The number counts from 1, the same number the export uses when it names a signature it
      // left out. The name is padded before Shown converts it, so the width of 30 counts
      // characters of the file and not the bytes they turn into.
      Out(common::RightAlign(std::to_string(i + 1), 5) + "  " + common::PadRight(virus ? "Virus" : "Trojan", 7) +
          Shown(common::PadRight(name, 30)) + Shown(r.PatternText.str()) + "\n");
    }
    // With `false` an intact file adds no closing line, since the listing has said enough; damage
    // is still reported.
    return Verdict(path, loaded, false);
  }

  int Verify(const std::vector<std::string>& args) const {
    if (args.size() == 2 && IsHelp(args[1])) return Help(kVerifyHelp);
    if (args.size() != 2) return UsageError("verify takes one SIGFILE", kVerifyHelp);
    LoadedFile loaded = LoadFile(args[1]);
    if (!loaded.opened.ok()) return CannotOpen(loaded);
    return Verdict(args[1], loaded, true);
  }

  // Takes the arguments by value because the option is erased from them. After that SIGFILE is at
  // index 1 and the first FILE at 2, with or without the option.
  int Scan(std::vector<std::string> args) const {
    if (args.size() == 2 && IsHelp(args[1])) return Help(kScanHelp);
    // The option is recognised directly after the command word only; further right it is taken for
    // a file name.
    const bool reference = args.size() > 1 && args[1] == "--reference";
    if (reference) args.erase(args.begin() + 1);
    if (args.size() < 3) return UsageError("scan takes SIGFILE and at least one FILE", kScanHelp);
    LoadedFile loaded = LoadFile(args[1]);
    if (!loaded.opened.ok()) return CannotOpen(loaded);
    if (std::string damage = Damage(loaded); !damage.empty()) {
      Err("quarvelsig: " + args[1] + " is damaged: " + damage + "\n");
      // Not kRefused as in the other commands: for a scan, 1 means that something was found, so a
      // damaged signature file has to give 2.
      return kTrouble;
    }
    const std::vector<quarvel::SignatureRecord>& table = loaded.reader.Records();
    // For the reference run the engine is built over 0 records, which spares the work, and is then
    // not used: a null pointer selects the one-by-one matcher below.
    const quarvel::ScanEngine engine(table, reference ? 0 : table.size());
    bool found = false, trouble = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const std::string& path = args[i];
      const FileHits hits = FindSignaturesInFile(table, table.size(), path, reference ? nullptr : &engine);
      if (!hits.opened.ok()) {
        Err("quarvelsig: " + hits.opened.message + "\n");
        // A file that does not open is remembered and the remaining files are still scanned.
        trouble = true;
        continue;
      }
      // Hits are printed before the read error is looked at, so what was found in the readable
      // part of a file is not lost.
      for (std::size_t hit : hits.hits) {
        Out(path + ": " + Shown(quarvel::DisplayName(table[hit])) + "\n");
        found = true;
      }
      if (hits.readError != 0) {
        Err("quarvelsig: " + path + ": read error after " + std::to_string(hits.bytesRead) +
            " bytes: " + std::strerror(hits.readError) + "\n");
        trouble = true;
      }
    }
    // A hit outweighs trouble: with one unreadable file and one hit in another the exit code is 1,
    // so 1 does not say that every file was read to its end.
    if (found) return kRefused;
    return trouble ? kTrouble : kOk;
  }

  int ExportNdbFile(const std::vector<std::string>& args) const {
    if (args.size() == 2 && IsHelp(args[1])) return Help(kExportNdbHelp);
    if (args.size() != 3) return UsageError("export-ndb takes SIGFILE and NDB", kExportNdbHelp);
    LoadedFile loaded = LoadFile(args[1]);
    if (!loaded.opened.ok()) return CannotOpen(loaded);
    if (std::string damage = Damage(loaded); !damage.empty()) {
      Err("quarvelsig: " + args[1] + " is damaged: " + damage + "\n");
      // A damaged file ends the export before anything is written. Signatures merely left out do
      // not: they are named, and the exit code stays 0.
      return kRefused;
    }
    const NdbExport exported = ExportNdb(loaded.reader.Records());
    for (const NdbLeftOut& left : exported.leftOut) {
      // The index counts from 0, the message from 1, as the listing does.
      Err(args[1] + ": signature " + std::to_string(left.record + 1) + " left out: " + left.reason + "\n");
    }
    if (common::FileResult written = common::WriteFileAtomically(args[2], exported.text); !written.ok()) {
      Err("quarvelsig: cannot write " + args[2] + ": " + written.message + "\n");
      return kTrouble;
    }
    Out("wrote " + args[2] + ": " + std::to_string(exported.written) + " signatures" +
        (exported.leftOut.empty() ? "" : ", " + std::to_string(exported.leftOut.size()) + " left out") + "\n");
    return kOk;
  }

  // Also prints the version text, which needs the same treatment: output stream and exit code 0.
  int Help(std::string_view text) const {
    Out(text);
    return kOk;
  }

 private:
  int CannotOpen(const LoadedFile& loaded) const {
    Err("quarvelsig: cannot read the signature file: " + loaded.opened.message + "\n");
    return kTrouble;
  }

  // The common end of list and verify: damage goes to the error stream with exit code 1. `sayOk`
  // decides only whether an intact file gets a line; the exit code is the same either way.
  int Verdict(const std::string& path, const LoadedFile& loaded, bool sayOk) const {
    if (std::string damage = Damage(loaded); !damage.empty()) {
      Err(path + ": damaged: " + damage + "\n");
      return kRefused;
    }
    if (sayOk) {
      Out(path + ": loads, " + std::to_string(loaded.reader.Records().size()) + " signatures" +
          (loaded.reader.LeftOut() > 0 ? ", " + std::to_string(loaded.reader.LeftOut()) + " left out" : "") + "\n");
    }
    return kOk;
  }

  const common::OutputStreams& streams_;
  const common::ScreenCharacters screen_;
};

}  // namespace

int RunSignatureTool(const std::vector<std::string>& args, const common::OutputStreams& streams) {
  Tool tool(streams);
  // Has to come before args[0] is read, which an empty list does not have.
  if (args.empty()) return tool.UsageError("no command given", kUsage);
  const std::string& command = args[0];
  if (IsHelp(command)) return tool.Help(kUsage);
  if (common::InfoOptionOf(command) == common::InfoOption::Version) return tool.Help(common::VersionText("quarvelsig"));
  if (command == "build") return tool.Build(args);
  if (command == "list") return tool.List(args);
  if (command == "verify") return tool.Verify(args);
  if (command == "scan") return tool.Scan(args);
  if (command == "export-ndb") return tool.ExportNdbFile(args);
  return tool.UsageError("unknown command \"" + command + "\"", kUsage);
}

}  // namespace quarvelsig
