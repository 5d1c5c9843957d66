// A BBS host set up for whole checks with the real archivers of the Linux presets, as the
// hostile, fault and crash suites use it, and the rules every run must keep whatever is
// done to it (a hostile upload, a full disk, a kill at any moment):
//   - every upload lies in exactly one place the rules allow (still in the upload
//     directory, or moved to its destination), or it is gone only where the rules let it
//     go (replaced by its repacked archive, or erased when rejects are erased); a run cut
//     off while it moved an upload to another file system may leave it twice, whole in the
//     upload directory and whole at the destination (never nowhere);
//   - every description entry is in some list (the upload directory's or a destination's;
//     twice only while a run is cut off, never lost), and after a clean run exactly once,
//     no list ends inside a line, and every line that names an upload names, byte for byte,
//     a file in the folder beside it (the upload, or the archive it was repacked into);
//   - the activity log is a readable text file;
//   - USER.CTL keeps its size and every record but the caller's upload figures.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/bbs_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {

/// Files by name and bytes, in the order a packer gets them.
using FileList = std::vector<std::pair<std::string, std::string>>;

/// Bytes no packer can make smaller.
std::string Incompressible(std::size_t size, uint32_t seed = 1);
/// ASCII letters upper-cased, as the run keeps directory texts.
std::string AsciiUpper(std::string text);

/// Archives of `files` made by zip, arj, arc and 7zz (upload_files.h's PackWith).
std::string ZipOf(const FileList& files);
std::string ArjOf(const FileList& files);
std::string ArcOf(const FileList& files);
std::string SevenZipOf(const FileList& files);

/// The contents of an upload that passes every check: a document naming it public domain
/// and a program.
FileList GoodFiles();

/// The Linux archiver presets, as the built quarvel-setup writes them into the
/// configuration of a new installation (made once, in a temporary folder): the archiver
/// table in slot order, RepackType, and RepackCommand up to and including its "<" (the
/// header file's path follows it).
struct SetupPresets {
  std::vector<std::pair<std::string, std::string>> archivers;  ///< extension, unpack command
  std::string repackType;
  std::string repackTemplate;
};
const SetupPresets& PresetsOfSetup();

/// `text` as a TOML basic string (quotes and backslashes escaped).
std::string TomlText(std::string_view text);

/// The ArchiverExtensions and UnpackCommands lines of the presets, the unpack command of
/// the type `extension` replaced by `command` when `extension` is given.
std::string PresetArchiverToml(std::string_view extension = "", std::string_view command = "");

/// Makes `host` and gives its installation folder what every checked run reads: the
/// signature file built from the sample signatures, ZIPHEAD.TXT and PD-LIST.zup. The run of
/// quarvelsig that built the signature file.
ProgramRun PrepareInstallation(BbsHost& host);

/// A writable folder on another file system than the temporary folder (so that moves to it
/// copy), or "" when the machine has none: /dev/shm when it is a file system of its own.
std::string OtherFileSystemFolder();

/// True when strace can trace a program here (a container may forbid ptrace).
bool StraceWorks();

/// A folder made in `parent` (quarvel-<what>-XXXXXX), removed with everything in it at the
/// end of scope; path() is "" when it could not be made.
class ScopedFolder {
 public:
  ScopedFolder(const std::string& parent, const std::string& what);
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A small tmpfs mounted on `folder` for the life of the object, when the tests may mount
/// (root with the right to do it); otherwise why not.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& folder, const std::string& size);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

/// True when every process whose pid the file `pidFile` lists (one a line) has ended, or
/// ends within a few seconds (a killed process needs a moment; a zombie that no one reaps
/// counts as ended).
bool AllEnd(const std::string& pidFile);

/// Every entry under `root` (links not followed), by its path relative to `root`: a file
/// as its mode and bytes, a folder as its mode, a link as its target. Two snapshots are
/// equal when nothing under `root` was made, removed, renamed, written or re-moded.
std::map<std::string, std::string> TreeSnapshot(const std::string& root);

/// The host, its signature file, header file and public-domain list, the file area and
/// the virus directory, and a configuration with the Linux presets.
class CheckedHost {
 public:
  CheckedHost();

  BbsHost host;
  std::string FilesDir() const { return host.Root() + "/FILES/"; }
  std::string VirusDir() const { return host.Root() + "/VIRUS/"; }

  /// The configuration: the presets, VerboseLog, EraseRejected false, a time limit of 30 s,
  /// the virus directory, DestinationDirectory `destination` (default FilesDir()), and
  /// `extraToml`, whose settings take the place of these.
  void Configure(std::string_view extraToml = "", std::optional<std::string> destination = std::nullopt);
  /// The configuration with the unpack command of slot `extension` replaced by `command`
  /// (kept by later Configure calls).
  void ConfigureUnpacker(std::string_view extension, std::string_view command, std::string_view extraToml = "");
  /// The configuration with the presets' unpack commands again.
  void UsePresetUnpackers(std::string_view extraToml = "");

  /// An upload with a fixed time in 1991.
  void Upload(const std::string& name, const std::string& bytes);
  /// A run of quarvel on the host (GTPATH and the program link as BbsHost::Run).
  ProgramRun Check(LaunchOptions launch = {}) const;

  /// The activity log's bytes.
  std::string Log() const { return host.Read(host.ActivityLog()); }
  /// True when some line of the activity log holds `part`.
  bool Logged(std::string_view part) const;
  /// The names in a directory, sorted ("" entries never; none when it is missing).
  std::vector<std::string> Names(const std::string& directory) const;
  /// The names inside a ZIP archive (unzip -Z1), one per line.
  std::string ZipListing(const std::string& path) const;

 private:
  std::string toml_;
  std::string extra_;
  std::optional<std::string> destination_;
  void WriteConfiguration();
};

/// Writes into the program directory of `host` a QUARVEL.T2M with the host's lines, as
/// quarvel-setup writes one (both letters, eight lines each), and returns its lines.
std::vector<std::string> WriteTwoLetterControl(BbsHost& host);

/// The letter files the QUARVEL.T2M of `host` tells the host to send (its lines 1, 9, ...).
std::vector<std::string> SentLetters(const BbsHost& host);

/// What the rules allow for one upload.
struct UploadFate {
  std::string name;   ///< as uploaded
  std::string bytes;  ///< its bytes, to tell it from a partial copy
  /// Folders (relative to the host's root, or absolute) where the upload itself may lie
  /// besides the upload directory: its destination, a problem subfolder, the virus folder.
  std::vector<std::string> destinations;
  /// The repacked archive (relative to the root, or absolute) whose presence lets the upload be gone;
  /// "" when the upload may never be gone.
  std::string repackedAs;
  /// Erased by the run (an infected upload when rejects are erased): it and its entry may be
  /// gone, and after a clean run are.
  bool erased = false;
};

/// What the rules are checked against: the host before the run.
struct HostBefore {
  std::vector<UploadFate> uploads;
  std::vector<std::string> entryLines;  ///< entry lines of the upload directory's lists
  std::vector<int> entryOwners;         ///< for each, the upload (index) whose entry it is part of, or -1
  std::string userCtl;                  ///< USER.CTL's bytes
  std::size_t callerRecord = 1;         ///< the record whose upload figures may change
  std::vector<std::string> otherFolders;  ///< folders outside the root that hold destinations
};

/// Takes the entry lines and USER.CTL of the host as they are now.
HostBefore TakeHostBefore(const CheckedHost& checked, std::vector<UploadFate> uploads);

/// Checks every rule of the header; `afterCleanRun` adds what a finished run leaves: no
/// work root, no upload left in the upload directory that a run would have moved, and no
/// copy of an upload that is not whole.
void ExpectRulesKept(const CheckedHost& checked, const HostBefore& before, bool afterCleanRun);

}  // namespace e2e
