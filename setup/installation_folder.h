// quarvel-setup: makes a new installation folder of quarvel for a BBS.
//
//   quarvel-setup [--programs DIR] [--samples DIR] [--clamd SOCKET | --no-clamd] FOLDER
//
// The folder (new, or empty) receives
//   - links quarvel, gtusernum and quarvelsig to the installed programs, so that the folder
//     is quarvel's program directory when the BBS's batch file starts FOLDER/quarvel;
//   - the sample letter templates (THANKS.zup ... ADDON.zup), the public-domain phrase list
//     PD-LIST.zup and the archive comment header ZIPHEAD.TXT, as DOS text files (CR LF);
//   - the sample signature source signatures.txt and the signature file quarvel.SIG built
//     from it by "quarvelsig build";
//   - the configuration file quarvel.CFG: the built-in defaults with the archiver table and
//     the repack command of the Linux archivers, the socket of a clamd that answers (the
//     second scanner), NestedArchiveDepth = 3 (archives inside uploads are checked too)
//     and FirstRun = false, so that the sysop refines it (SysopName,
//     DestinationDirectory, ...) with "quarvel /INSTALL";
//   - the message control file QUARVEL.T2M (ControlFileLines), through which the host
//     sends the two letters of each run;
//   - the DOS programs QUARVEL.COM and GTUSERNU.COM, which a batch file inside a DOS
//     emulator runs as QUARVEL and GTUSERNUM: they hand each call to quarvel-bridge.
// Nothing in an existing folder is ever replaced: a folder that holds anything is refused.
// When a step fails, everything the run made is removed again.
//
// The programs are taken from the directory of quarvel-setup itself, the samples from
// ../share/quarvel beside it and the DOS programs from its dos/ folder (the layout of an
// installation and of a build tree alike).
//
// Exit codes: 0 made, 1 refused or failed (nothing left behind), 2 usage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/output_streams.h"

namespace setup {

/// What to make, and from what. Paths are host paths.
struct SetupRequest {
  std::string folder;       ///< the installation folder to make
  std::string programsDir;  ///< holds quarvel, gtusernum and quarvelsig
  std::string samplesDir;   ///< holds the sample files, and the DOS programs in dos/
  /// The socket of the clamd that also scans every file (ClamdSocket); "" looks for one
  /// that answers (ClamdSocketCandidates).
  std::string clamdSocket;
  bool noClamd = false;  ///< ClamdSocket stays empty, and no clamd is looked for
};

/// The sample files copied into a new folder, as they are named there.
std::vector<std::string> SampleFiles();

/// The lines of a new message control file (each a field ended by "|"): two letters of
/// eight lines each, lines 1 to 8 the letter to the caller, 9 to 16 the one to the sysop:
/// its text file (`folderAsTheHostNamesIt` + `letterFileName` + ".zup" or ".sys"), the
/// message area 1, the sender, the addressee, the subject, private "Y", two empty fields of
/// the host's own. Every run rewrites lines 4, 5, 11, 12 and 13 and keeps the others; the
/// sender of the caller's letter (line 3) is `senderName`.
std::vector<std::string> ControlFileLines(const std::string& folderAsTheHostNamesIt, std::string_view letterFileName,
                                          std::string_view senderName);

/// Makes the installation folder; 0 made, 1 refused or failed with nothing left behind.
int MakeInstallationFolder(const SetupRequest& request, const common::OutputStreams& streams);

/// Runs quarvel-setup with the arguments after the program name; `ownPath` is the path by
/// which it was started. Returns the exit code.
int RunSetup(const std::vector<std::string>& args, std::string_view ownPath, const common::OutputStreams& streams);

}  // namespace setup
