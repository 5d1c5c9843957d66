/*
 * Builds a BBS host with the checker installed on it, runs the checker over uploads, and judges
 * what the run left on disk. The archivers and the repack command come from the configuration that
 * the real setup program writes; they are read once per process and shared by the hosts built
 * here. A test configures a `CheckedHost`, adds uploads, calls `TakeHostBefore`, runs the checker
 * and passes the snapshot to `ExpectRulesKept`. The snapshot has to come before the run, because
 * the rules compare description lines and USER.CTL with their earlier state. The same rules serve
 * finished runs and killed ones, which may leave more behind.
 */
#include "tests/e2e/checked_host.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "common/text/text.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// One fixed time for the uploads keeps file dates the same from one test run to the next.
constexpr int64_t kUploadTime = 694000000;  // in 1991

// The TOML basic strings of a configuration line's value, in order ("ZIP" or ["A", "B"]),
// their escapes undone.
std::vector<std::string> TomlStrings(std::string_view value) {
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '"') continue;
    std::string text;
    for (++i; i < value.size() && value[i] != '"'; ++i) {
      // Drops the backslash and keeps the next character as it is, which undoes just the two
      // escapes `TomlText` writes: `a\\b` becomes `a\b`. An escape such as `\n` would come out as
      // the letter n.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    strings.push_back(text);
  }
  return strings;
}

// Installs into a temporary folder that is gone on return, so the presets are copied out as
// strings. Failed expectations are recorded without stopping, so a broken setup yields incomplete
// presets.
SetupPresets ReadPresetsOfSetup() {
  SetupPresets presets;
  common::test_support::ScopedTempDir temp;
  const std::string folder = temp / "installation";
  ProgramRun made = RunProgram({BinDir() + "/quarvel-setup", folder});
  EXPECT_EQ(made.exitCode, 0) << made.Both();
  std::map<std::string, std::vector<std::string>> values;
  std::istringstream file(common::test_support::ReadFileBytes(folder + "/quarvel.CFG"));
  for (std::string line; std::getline(file, line);) {
    // The key ends at the first " = ", and later ones stay in the value. An array has to stand on
    // one line, because each line is read by itself.
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos) values[line.substr(0, equals)] = TomlStrings(line.substr(equals + 3));
  }
  // Inserting further keys leaves references into a `std::map` valid, so this one survives the
  // lookups that follow.
  const std::vector<std::string>& extensions = values["ArchiverExtensions"];
  const std::vector<std::string>& commands = values["UnpackCommands"];
  EXPECT_EQ(extensions.size(), commands.size());
  // Extensions and commands belong together by position. Stopping at the shorter list keeps a
  // mismatch, already reported above, from reading past the end.
  for (std::size_t i = 0; i < extensions.size() && i < commands.size(); ++i)
    presets.archivers.emplace_back(extensions[i], commands[i]);
  if (!values["RepackType"].empty()) presets.repackType = values["RepackType"][0];
  if (!values["RepackCommand"].empty()) {
    const std::string& command = values["RepackCommand"][0];
    // Keeps the command up to and including its '<', so that a comment file's path can be
    // appended: "zip -z A < B" becomes "zip -z A <". Without a '<', npos + 1 wraps to 0, the
    // template is empty and the expectation below fails.
    presets.repackTemplate = command.substr(0, command.find('<') + 1);
  }
  EXPECT_FALSE(presets.archivers.empty() || presets.repackType.empty() || presets.repackTemplate.empty())
      << "no presets in " << folder << "/quarvel.CFG";
  return presets;
}

bool IsListName(std::string name) {
  name = AsciiUpper(name);
  return name == "FILES.BBS" || name == "FILES.CBS";
}

// One description list as a run left it: its folder and its bytes.
struct ListFile {
  std::string folder;  // with a trailing "/"
  std::string bytes;
};

// Every description list under `root`, links not followed.
std::vector<ListFile> AllLists(const std::string& root) {
  std::vector<ListFile> lists;
  std::error_code error;
  // With an error code the walk does not throw when a folder vanishes or cannot be read. It ends
  // there, and the lists found so far are returned.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file() || !IsListName(it->path().filename().string())) continue;
    lists.push_back({it->path().parent_path().string() + "/", common::test_support::ReadFileBytes(it->path().string())});
  }
  return lists;
}

// Where the upper-cased `line` holds the upper-cased `name`: npos when it does not.
std::size_t PlaceOf(const std::string& line, const std::string& name) {
  // An empty name has to be caught, since `find` would report it at place 0 of any line.
  // Upper-casing ASCII letters keeps the length, so the place also holds in the line as it was
  // written.
  return name.empty() ? std::string::npos : AsciiUpper(line).find(AsciiUpper(name));
}

// The forms an entry line may take once its upload is put away: as it was, or naming the
// archive an upload it names was repacked into.
std::vector<std::string> FormsOf(const std::string& line, const std::vector<UploadFate>& uploads) {
  std::vector<std::string> forms = {line};
  for (const UploadFate& fate : uploads) {
    const std::size_t at = PlaceOf(line, fate.name);
    if (fate.repackedAs.empty() || at == std::string::npos) continue;
    const std::string repacked = fs::path(fate.repackedAs).filename().string();
    // With GAME.ZIP repacked as GAME.ARJ, "GAME.ZIP  A game" gains the form "GAME.ARJ  A game". A
    // longer new name can push the line past 255 characters, so it is cut as the lines in the
    // snapshot are.
    forms.push_back((line.substr(0, at) + repacked + line.substr(at + fate.name.size())).substr(0, 255));
  }
  return forms;
}

bool RegularFile(const std::string& path) {
  struct stat st;
  // `lstat` looks at the entry itself, so a symbolic link does not pass for a file even when it
  // points to one.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A copy of an upload that is not cut short: its own bytes, or (a ZIP that the repack
// command gave a comment) at least as long, with its beginning unchanged.
bool WholeCopy(const std::string& bytes, const std::string& original) {
  if (bytes == original) return true;
  // For an original of 3000 bytes, a copy of 3040 passes if its first 64 bytes agree, while one of
  // 2999 fails. Originals shorter than 64 bytes are compared over their full length.
  const std::size_t head = std::min<std::size_t>(64, original.size());
  return bytes.size() >= original.size() && bytes.compare(0, head, original, 0, head) == 0;
}

}  // namespace

// The same size and seed give the same bytes in each run, so tests can compare contents. The
// factor is odd, so different seeds start from different states.
std::string Incompressible(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (char& c : bytes) {
    // Three xorshift steps on 32 bits. A state of 0 would stay 0, which is why seed 0 starts from
    // a nonzero constant.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

std::string AsciiUpper(std::string text) { return common::AsciiUpperCase(text); }

std::string ZipOf(const FileList& files) { return ZipArchive(files); }
std::string ArjOf(const FileList& files) { return PackWith({"arj", "a", "-y"}, "OUT.ARJ", files); }
std::string ArcOf(const FileList& files) { return PackWith({"arc", "a"}, "OUT.ARC", files); }
std::string SevenZipOf(const FileList& files) { return PackWith({"7zz", "a", "-bd", "-t7z"}, "OUT.7z", files); }

// Writes two blocks of eight lines, each opening with the path of a letter. `SentLetters` relies
// on that block length. The lines are returned so that a test can compare them with what a run
// leaves.
std::vector<std::string> WriteTwoLetterControl(BbsHost& host) {
  const std::vector<std::string> lines = {host.ProgramFile("LETTER.zup") + "|", "1|", "QUARVEL|", "|", "|", "Y|", "|", "|",
                                          host.ProgramFile("LETTER.sys") + "|", "2|", "|", "|", "|", "Y|", "|", "|"};
  host.WriteFile(host.ProgramFile("QUARVEL.T2M"), DosText(lines));
  return lines;
}

std::vector<std::string> SentLetters(const BbsHost& host) {
  std::vector<std::string> sent;
  const std::vector<std::string> control = DosLines(host.Read(host.ProgramFile("QUARVEL.T2M")));
  for (std::size_t i = 0; i < control.size(); i += 8) sent.push_back(control[i]);
  return sent;
}

bool StraceWorks() {
  // Tried once per process and remembered. Finding strace is not enough, since a container may
  // forbid tracing, so it also has to trace a trivial program successfully.
  static const bool works = [] {
    if (common::FindProgram("strace", "").empty()) return false;
    return RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "true"}).exitCode == 0;
  }();
  return works;
}

// A rename between two file systems fails, so a folder on another device than the temporary one
// forces a move to copy and delete. Callers have to handle the empty result, which means that no
// such writable folder exists.
std::string OtherFileSystemFolder() {
  struct stat tmp, shm;
  if (stat("/dev/shm", &shm) != 0 || stat(fs::temp_directory_path().c_str(), &tmp) != 0) return "";
  if (shm.st_dev == tmp.st_dev || access("/dev/shm", W_OK) != 0) return "";
  return "/dev/shm";
}

ScopedFolder::ScopedFolder(const std::string& parent, const std::string& what) {
  std::string pattern = parent + "/quarvel-" + what + "-XXXXXX";
  // `mkdtemp` writes the chosen name over the X's in place, so it needs a buffer of its own. On
  // failure `path_` stays empty.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScopedFolder::~ScopedFolder() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing out of the destructor. Nothing is removed
  // when the folder was never made.
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

ScopedTmpfs::ScopedTmpfs(const std::string& folder, const std::string& size) : folder_(folder) {
  fs::create_directories(folder);
  const std::string options = "size=" + size + ",mode=0755";
  // Mounting needs privileges a test run may lack, so a failure is kept as text in `why_` instead
  // of thrown. `mounted_` tells the destructor whether there is anything to unmount.
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::strerror(errno);
  }
}

ScopedTmpfs::~ScopedTmpfs() {
  // A lazy unmount takes the file system out of the tree even while a process still has files open
  // there; a plain one would fail as busy.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

// Waits for the processes whose pids stand one per line in `pidFile`. The file has to be filled
// beforehand, because an empty one counts as all ended at once.
bool AllEnd(const std::string& pidFile) {
  auto allEnded = [&] {
    std::istringstream pids(common::test_support::ReadFileBytes(pidFile));
    std::string pid;
    while (std::getline(pids, pid)) {
      if (pid.empty()) continue;
      const std::string stat = common::test_support::ReadFileBytes("/proc/" + pid + "/stat");
      // An ended process that its parent has not yet collected still has a stat file, with state Z
      // after the name in parentheses, as in "123 (sh) Z 1". It counts as ended.
      if (!stat.empty() && stat.find(") Z ") == std::string::npos) return false;
    }
    return true;
  };
  // Polls every 20 ms, 150 times, for about 3 seconds. One more look follows the last sleep.
  for (int i = 0; i < 150; ++i) {
    if (allEnded()) return true;
    usleep(20000);
  }
  return allEnded();
}

// Two snapshots are equal when paths, kinds, modes, file contents and link targets agree; times
// and owners are not compared.
std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string path = it->path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    const std::string mode = std::to_string(st.st_mode) + " ";
    // Keys are paths relative to `root`, so trees in different places can be compared. The mode is
    // in decimal: a file with mode 0644 begins "file 33188 ".
    std::string& entry = entries[path.substr(root.size())];
    if (S_ISLNK(st.st_mode)) entry = "link " + fs::read_symlink(it->path(), error).string();
    else if (S_ISDIR(st.st_mode)) entry = "folder " + mode;
    else entry = "file " + mode + common::test_support::ReadFileBytes(path);
  }
  return entries;
}

FileList GoodFiles() {
  // The README holds the phrase "PUBLIC DOMAIN", which `PrepareInstallation` also puts into
  // PD-LIST.zup.
  return {{"README.TXT", "A fine game.\r\nThis program is PUBLIC DOMAIN.\r\n"}, {"GAME.EXE", Incompressible(3000)}};
}

const SetupPresets& PresetsOfSetup() {
  // The setup program runs at the first call only; later calls return the same object.
  static const SetupPresets presets = ReadPresetsOfSetup();
  return presets;
}

std::string TomlText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped, so the text must hold no line breaks or other
    // control characters, which a TOML basic string does not allow bare.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string PresetArchiverToml(std::string_view extension, std::string_view command) {
  std::string extensions, commands;
  for (const auto& [type, unpack] : PresetsOfSetup().archivers) {
    extensions += (extensions.empty() ? "" : ", ") + TomlText(type);
    // Replaces the command of the one matching extension and keeps the order, so both arrays stay
    // in step. The match is exact in case, and an extension not among the presets changes nothing.
    // Each quoted item holds at least its two quotes, so only the first goes without a comma.
    commands += (commands.empty() ? "" : ", ") + TomlText(!extension.empty() && type == extension ? command : unpack);
  }
  return "ArchiverExtensions = [" + extensions + "]\nUnpackCommands = [" + commands + "]\n";
}

// The host has to be made first, since the other files go into its program directory. The result
// of building the signatures is returned for the caller to check.
ProgramRun PrepareInstallation(BbsHost& host) {
  host.Make();
  ProgramRun built = RunProgram({BinDir() + "/quarvelsig", "build", SourceDir() + "/samples/signatures.txt",
                                 host.ProgramFile("quarvel.SIG")});
  host.WriteFile(host.ProgramFile("ZIPHEAD.TXT"), DosText({"Checked by QUARVEL on the test BBS"}));
  host.WriteFile(host.ProgramFile("PD-LIST.zup"), DosText({"PUBLIC DOMAIN", "FREEWARE"}));
  return built;
}

CheckedHost::CheckedHost() {
  EXPECT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
  ProgramRun built = PrepareInstallation(host);
  EXPECT_EQ(built.exitCode, 0) << built.Both();
  fs::create_directories(FilesDir());
  fs::create_directories(VirusDir());
  // Comes last, because it writes the configuration, which names files and folders of the host.
  UsePresetUnpackers();
}

// Replaces the extra settings and the destination of earlier calls, but keeps the unpackers in
// `toml_`.
void CheckedHost::Configure(std::string_view extraToml, std::optional<std::string> destination) {
  extra_ = extraToml;
  destination_ = destination;
  WriteConfiguration();
}

void CheckedHost::ConfigureUnpacker(std::string_view extension, std::string_view command, std::string_view extraToml) {
  // Has to precede `Configure`, which writes the file from `toml_`.
  toml_ = PresetArchiverToml(extension, command);
  Configure(extraToml);
}

// An empty extension overrides no preset.
void CheckedHost::UsePresetUnpackers(std::string_view extraToml) { ConfigureUnpacker("", "", extraToml); }

void CheckedHost::WriteConfiguration() {
  // The settings of these suites, each unless `extra_` sets it itself.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"SysopName", "\"SYSOP\""},
      {"VerboseLog", "true"},
      {"EraseRejected", "false"},
      {"ProgramTimeLimit", "30"},
      {"RepackType", TomlText(PresetsOfSetup().repackType)},
      {"RepackCommand", TomlText(PresetsOfSetup().repackTemplate + host.ProgramFile("ZIPHEAD.TXT"))},
      {"DestinationDirectory", TomlText(destination_.value_or(FilesDir()))},
      {"VirusDirectory", TomlText(VirusDir())},
  };
  std::string toml = toml_;
  for (const auto& [key, value] : settings) {
    // The test looks for the key, one space and "=" as plain text. An extra line "VerboseLog =
    // false" suppresses the default, while "VerboseLog=false" would not, and the key would then
    // stand twice, which TOML forbids.
    if (extra_.find(key + " =") == std::string::npos) toml += key + " = " + value + "\n";
  }
  // The extra text goes last, so a table header in it cannot draw the settings above into its
  // table.
  host.WriteConfig(toml + extra_);
}

void CheckedHost::Upload(const std::string& name, const std::string& bytes) { host.AddUpload(name, bytes, kUploadTime); }

// Only a timeout fails here; the exit code is left to the caller, as some tests expect a failing
// run.
ProgramRun CheckedHost::Check(LaunchOptions launch) const {
  ProgramRun run = host.Run({}, launch);
  EXPECT_FALSE(run.timedOut) << run.Both();
  return run;
}

bool CheckedHost::Logged(std::string_view part) const {
  // The part has to lie within one log line, in the same case.
  for (const std::string& line : DosLines(Log())) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> CheckedHost::Names(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so sorting makes the result comparable. A folder
  // that cannot be read gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CheckedHost::ZipListing(const std::string& path) const { return RunProgram({"unzip", "-Z1", path}).out; }

// Records each nonempty list line along with the index of the upload it belongs to, or -1. It
// leaves the caller's record and the other folders at their defaults, for the test to set.
HostBefore TakeHostBefore(const CheckedHost& checked, std::vector<UploadFate> uploads) {
  HostBefore before;
  before.uploads = std::move(uploads);
  for (const char* list : {"Files.bbs", "Files.cbs"}) {
    int owner = -1;
    for (const std::string& line : DosLines(checked.host.Read(checked.host.UploadFile(list)))) {
      // A line that starts with a space continues the entry above and keeps its owner. After
      // "GAME.ZIP  A game", the line "  for two" belongs to GAME.ZIP too; a heading that names no
      // upload resets the owner to -1.
      if (!line.empty() && line[0] != ' ') {
        owner = -1;
        for (std::size_t i = 0; i < before.uploads.size(); ++i) {
          if (PlaceOf(line, before.uploads[i].name) != std::string::npos) owner = static_cast<int>(i);
        }
      }
      if (line.empty()) continue;
      before.entryLines.push_back(line.substr(0, 255));  // lines are read as 255 characters
      before.entryOwners.push_back(owner);
    }
  }
  before.userCtl = checked.host.Read(checked.host.HostFile("USER.CTL"));
  return before;
}

// With `afterCleanRun` false, the states a killed run may leave are accepted, such as hidden
// copies or an upload present twice, but a lost upload or description line still fails.
void ExpectRulesKept(const CheckedHost& checked, const HostBefore& before, bool afterCleanRun) {
  const BbsHost& host = checked.host;
  const std::string root = host.Root() + "/";

  for (const UploadFate& fate : before.uploads) {
    SCOPED_TRACE("upload " + fate.name);
    int whole = 0, partial = 0;
    bool inUploadDirectory = false;
    std::string seen;  // what lies where, for the failure message
    std::vector<std::string> places = {host.UploadDir()};
    auto at = [&](const std::string& path) { return path.starts_with("/") ? path : root + path; };
    // A destination is relative to the host's root unless it starts with "/". It has to end in
    // "/", because file names are appended directly.
    for (const std::string& destination : fate.destinations) places.push_back(at(destination));
    for (const std::string& place : places) {
      std::string path = place + fate.name;
      // From the repack command on a processed upload until the run has flushed the file
      // area, the upload as it came lies beside it under a hidden name: a run killed then
      // leaves that copy, which the next run puts back over what lies under the name.
      const std::string kept = place + "." + fate.name + ".quarvel-keep";
      if (place != host.UploadDir() && RegularFile(kept)) {
        EXPECT_FALSE(afterCleanRun) << "the hidden copy stays after a clean run: " << kept;
        path = kept;
      }
      // From its first read to its put-away an upload lies under a private name in the
      // upload directory: a run killed then leaves it so, and the next run puts it back.
      const std::string taken = place + ".quarvel-taken." + fate.name;
      if (place == host.UploadDir() && RegularFile(taken)) {
        EXPECT_FALSE(afterCleanRun) << "an upload stays taken after a clean run: " << taken;
        // The private name counts only when nothing lies under the upload's own name; otherwise
        // that file is the one judged.
        if (!RegularFile(path)) path = taken;
      }
      if (!RegularFile(path)) continue;
      const std::string bytes = host.Read(path);
      seen += "\n  " + path + ": " + std::to_string(bytes.size()) + " of " + std::to_string(fate.bytes.size()) + " bytes";
      // In the upload directory the bytes have to be exactly those uploaded. Elsewhere a repack
      // may have added a comment.
      if (place == host.UploadDir() ? bytes == fate.bytes : WholeCopy(bytes, fate.bytes)) {
        ++whole;
        inUploadDirectory = inUploadDirectory || place == host.UploadDir();
      } else {
        ++partial;
      }
    }
    const bool repacked = !fate.repackedAs.empty() && RegularFile(at(fate.repackedAs));
    // A move to another file system copies and then deletes the source: a run cut off right
    // between the two leaves the upload twice, never nowhere; the next run moves it again.
    const bool copiedNotYetDeleted = !afterCleanRun && whole == 2 && inUploadDirectory;
    // One whole copy is the normal case. None is accepted only if the repacked archive exists or
    // the upload was to be erased.
    EXPECT_TRUE(whole == 1 || (whole == 0 && (repacked || fate.erased)) || copiedNotYetDeleted)
        << whole << " whole copies" << (repacked ? ", repacked" : ", not repacked") << seen;
    if (afterCleanRun && fate.erased) {
      EXPECT_EQ(whole, 0) << "not erased" << seen;
    }
    // A folder or a link under the upload's name fails, even after a killed run.
    EXPECT_FALSE(host.Exists(host.UploadDir() + fate.name) && !RegularFile(host.UploadDir() + fate.name));
    if (afterCleanRun) {
      EXPECT_EQ(partial, 0) << "a copy cut short stays after a clean run";
      // An upload with neither a destination nor a repacked name may stay where it was.
      if (!fate.destinations.empty() || !fate.repackedAs.empty()) {
        EXPECT_FALSE(host.Exists(host.UploadDir() + fate.name)) << "a clean run leaves it in the upload directory";
      }
    }
  }

  // Every line of the upload directory's lists is in some list (twice only while a run is
  // cut off), and after a clean run exactly once, no list half written, and every line that
  // names an upload names, byte for byte, a file in the folder beside it.
  std::vector<ListFile> lists = AllLists(host.Root());
  // Destinations may lie outside the host's root, where the first search does not reach.
  for (const std::string& folder : before.otherFolders) {
    std::vector<ListFile> more = AllLists(folder);
    lists.insert(lists.end(), more.begin(), more.end());
  }
  // A multiset, because how often a line occurs matters as much as whether it does.
  std::multiset<std::string> lines;
  for (const ListFile& list : lists) {
    for (const std::string& line : DosLines(list.bytes)) lines.insert(line);
    if (afterCleanRun) {
      EXPECT_TRUE(list.bytes.empty() || list.bytes.ends_with("\r\n")) << "a list ends inside a line: " << list.folder;
    }
  }
  // Lines of different uploads may take one form (GAME.ARJ repacked next to GAME.ZIP): such
  // lines are counted together.
  std::vector<std::set<std::string>> groups;  // the forms of the lines of each group
  std::vector<std::size_t> members;           // how many lines each group stands for
  for (std::size_t l = 0; l < before.entryLines.size(); ++l) {
    const std::string& line = before.entryLines[l];
    const std::vector<std::string> forms = FormsOf(line, before.uploads);
    std::size_t found = 0;
    for (const std::string& form : forms) found += lines.count(form);
    const int owner = l < before.entryOwners.size() ? before.entryOwners[l] : -1;
    if (owner >= 0 && before.uploads[static_cast<std::size_t>(owner)].erased) {
      // Taken out with its upload, never doubled.
      EXPECT_LE(found, 1u) << "description line twice: " << line;
      if (afterCleanRun) {
        EXPECT_EQ(found, 0u) << "the entry of an erased upload stays: " << line;
      }
      continue;
    }
    EXPECT_GE(found, 1u) << "description line lost: " << line;
    // A repack that keeps the file name gives the same form twice. The set holds it once, so the
    // final count does not double it.
    std::set<std::string> group(forms.begin(), forms.end());
    std::size_t count = 1;
    for (std::size_t i = 0; i < groups.size();) {
      if (std::none_of(forms.begin(), forms.end(), [&](const std::string& f) { return groups[i].count(f) > 0; })) {
        ++i;
        continue;
      }
      // Takes in each group that shares a form with this line, so the groups stay disjoint. Say
      // GAME.ZIP becomes GAME.ARJ beside an uploaded GAME.ARJ with the same text: both lines form
      // one group of 2, and two equal lines are then right. Counted apart, each would look
      // doubled.
      group.merge(groups[i]);
      count += members[i];
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
      members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
    }
    groups.push_back(std::move(group));
    members.push_back(count);
  }
  // The condition skips this count after a killed run, when a line may stand in two lists.
  for (std::size_t i = 0; afterCleanRun && i < groups.size(); ++i) {
    std::size_t found = 0;
    for (const std::string& form : groups[i]) found += lines.count(form);
    EXPECT_EQ(found, members[i]) << "description line twice: " << *groups[i].begin();
  }
  for (const ListFile& list : afterCleanRun ? lists : std::vector<ListFile>{}) {
    for (const std::string& line : DosLines(list.bytes)) {
      for (const UploadFate& fate : before.uploads) {
        for (const std::string& name : {fate.name, fs::path(fate.repackedAs).filename().string()}) {
          const std::size_t at = PlaceOf(line, name);
          if (at == std::string::npos) continue;
          // The name is found without regard to case but looked up as the line spells it, so an
          // entry "game.zip" needs a file of just that spelling. An upload that was not repacked
          // gives an empty second name, which matches nothing.
          const std::string named = line.substr(at, name.size());
          EXPECT_TRUE(RegularFile(list.folder + named))
              << "the entry \"" << line << "\" in " << list.folder << " names no file there";
        }
      }
    }
  }

  if (host.Exists(host.ActivityLog())) {
    const std::string log = checked.Log();
    EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << "activity log ends inside a line";
    EXPECT_EQ(log.find('\0'), std::string::npos) << "activity log holds a 0 byte";
  }

  const std::string userCtl = host.Read(host.HostFile("USER.CTL"));
  // A fatal check, because the loop below indexes both contents with one counter. When it fails,
  // the checks after it are skipped.
  ASSERT_EQ(userCtl.size(), before.userCtl.size()) << "USER.CTL changed its size";
  // Only four bytes of the caller's 176-byte record may change, starting at its byte 142. For
  // record 2 that is 2 * 176 + 142 = 494, so bytes 494 to 497 are passed over.
  const std::size_t figures = before.callerRecord * 176 + 142;
  for (std::size_t i = 0; i < userCtl.size(); ++i) {
    if (i >= figures && i < figures + 4) continue;
    if (userCtl[i] != before.userCtl[i]) {
      ADD_FAILURE() << "USER.CTL byte " << i << " of record " << i / 176 << " changed";
      // One changed byte is enough to report; a shifted file would otherwise fail thousands of
      // times.
      break;
    }
  }

  if (afterCleanRun) {
    EXPECT_FALSE(host.Exists(host.WorkRoot())) << "the work root stays after a clean run";
    // Nothing of a move or a repack on its way into a folder stays there.
    for (const UploadFate& fate : before.uploads) {
      for (const std::string& destination : fate.destinations) {
        const std::string folder = destination.starts_with("/") ? destination : root + destination;
        for (const std::string& name : checked.Names(folder)) {
          EXPECT_FALSE(name.starts_with(".quarvel-copy.") || name.starts_with(".quarvel-pack."))
              << "a copy or a packed archive on its way stays: " << folder + name;
        }
      }
    }
    // What an interrupted rewrite left in the upload and program directories is gone, but
    // for a file whose writer's pid another process has taken meanwhile.
    EXPECT_FALSE(host.Exists(host.HostFile("PUTAWAY.zup"))) << "the intent record of a put-away stays";
    for (const std::string& folder : {host.UploadDir(), host.ProgramDir(), host.HostDir()}) {
      for (const std::string& name : checked.Names(folder)) {
        EXPECT_FALSE(name.find(".quarvel-aside") != std::string::npos) << "a replaced file stays aside: " << name;
        EXPECT_FALSE(name.starts_with(".quarvel-taken")) << "an upload stays taken: " << name;
        if (!name.starts_with(".") || !name.ends_with(".tmp")) continue;
        // The pid stands between the last dot before the dash and the dash:
        // ".Files.bbs.4711-2.tmp" gives 4711. Without a dash the text after the last dot, "tmp",
        // is taken; no process has that name, so the file is reported.
        const std::size_t dash = name.rfind('-'), dot = name.rfind('.', dash);
        const std::string pid = dot == std::string::npos ? "" : name.substr(dot + 1, dash - dot - 1);
        if (!pid.empty() && fs::exists("/proc/" + pid)) continue;
        ADD_FAILURE() << "a temporary file stays: " << folder + name;
      }
    }
  }
}

}  // namespace e2e
