// Archives whose entries could carry something past the check into the file area: two
// entries of one name, symbolic and hard links, devices and fifos, names that are paths on
// a caller's machine. Every archive type of the presets, with every unpacker the
// installation mode may choose for it. Each archive is made by a real packer where Debian
// has one (zip, arj, arc, 7zz), two archives are joined where the format allows (ARJ by
// "arj j", ARC by putting one after the other), entries are renamed by "7zz rn", and LZH
// and ZOO archives (for which Debian has no packer) are written byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"
#include "tests/e2e/checked_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

constexpr const char* k7zzUnpack = "7zz e -y -bd -aou -p- -bso0 -bsp0";

// Two ARC archives as one: the first without its end mark, then the second.
std::string JoinedArc(const std::string& first, const std::string& second) {
  EXPECT_TRUE(first.size() >= 2 && first.compare(first.size() - 2, 2, std::string("\x1A\x00", 2)) == 0);
  return first.substr(0, first.size() - 2) + second;
}

// Runs `argv` in `stage`; a test failure when it fails.
void RunIn(const ScopedTempDir& stage, const std::vector<std::string>& argv) {
  LaunchOptions launch;
  launch.workingDirectory = stage.path();
  ProgramRun run = RunProgram(argv, launch);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
}

// Two ARJ archives joined by arj: the entries of the second after those of the first.
std::string JoinedArj(const std::string& first, const std::string& second) {
  ScopedTempDir stage;
  WriteFileBytes(stage / "ONE.ARJ", first);
  WriteFileBytes(stage / "TWO.ARJ", second);
  RunIn(stage, {"arj", "j", "-y", "ONE.ARJ", "TWO.ARJ"});
  return ReadFileBytes(stage / "ONE.ARJ");
}

// `archive` (a ZIP or a 7Z, by `extension`) with entries renamed by 7zz ("7zz rn"): a name may
// so come twice, or be one no packer would store.
std::string RenamedBy7zz(const std::string& archive, const std::string& extension,
                         const std::vector<std::pair<std::string, std::string>>& renames) {
  ScopedTempDir stage;
  const std::string name = "OUT." + extension;
  WriteFileBytes(stage / name, archive);
  std::vector<std::string> argv = {"7zz", "rn", "-bso0", name};
  for (const auto& [from, to] : renames) {
    argv.push_back(from);
    argv.push_back(to);
  }
  RunIn(stage, argv);
  return ReadFileBytes(stage / name);
}

// The archive that `packer` (with the archive's name and `names` after it) makes in a folder
// that `stage` has filled.
std::string PackStaged(const std::vector<std::string>& packer, const std::string& archiveName,
                       const std::function<void(const ScopedTempDir&)>& fill, const std::vector<std::string>& names) {
  ScopedTempDir stage;
  fill(stage);
  std::vector<std::string> argv = packer;
  argv.push_back(archiveName);
  argv.insert(argv.end(), names.begin(), names.end());
  RunIn(stage, argv);
  return ReadFileBytes(stage / archiveName);
}

std::string Readme() { return GoodFiles()[0].second; }

// The activity log holds a line with both `a` and `b`.
bool LoggedWith(const CheckedHost& checked, std::string_view a, std::string_view b) {
  for (const std::string& line : DosLines(checked.Log())) {
    if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
  }
  return false;
}

// True when the file area holds anything of the upload `name` (its own name, or the
// repacked archive of its base name, in any case) outside the problem folders.
bool InFileArea(const CheckedHost& checked, const std::string& name) {
  const std::string base = AsciiUpper(name.substr(0, name.find('.')));
  for (const std::string& entry : checked.Names(checked.FilesDir())) {
    if (AsciiUpper(entry) == AsciiUpper(name) || AsciiUpper(entry) == base + ".ZIP") return true;
  }
  return false;
}

// ---- two entries of one name ----

// How the two entries of one name lie in the archive.
enum class Layout {
  TwoFolders,  // A/PROG.EXE and B/PROG.EXE
  OneFolder,   // PROG.EXE twice
};

struct UnpackerRow {
  const char* note;
  const char* type;        // archive type, upload extension
  const char* command;     // the unpack command; nullptr: the presets'
  bool keepsBoth;          // the unpacker gives each of the two a name of its own
  bool hasFolders;         // the format keeps folders
};

void PrintTo(const UnpackerRow& row, std::ostream* out) { *out << row.note; }

// An archive of `type` holding README.TXT and PROG.EXE twice, `first` before `second`.
std::string Duplicated(const std::string& type, Layout layout, const std::string& first, const std::string& second) {
  const bool folders = layout == Layout::TwoFolders;
  const std::string one = folders ? "A/PROG.EXE" : "PROG.EXE";
  const FileList twoFolders = {{"README.TXT", Readme()}, {"A/PROG.EXE", first}, {"B/PROG.EXE", second}};
  if (type == "ZIP" || type == "7Z") {
    auto pack = type == "ZIP" ? ZipOf : SevenZipOf;
    const std::string packed = pack(twoFolders);
    return folders ? packed : RenamedBy7zz(packed, type, {{"A/PROG.EXE", "PROG.EXE"}, {"B/PROG.EXE", "PROG.EXE"}});
  }
  if (type == "ARJ") {
    if (folders) return ArjOf(twoFolders);
    return JoinedArj(ArjOf({{"README.TXT", Readme()}, {"PROG.EXE", first}}), ArjOf({{"PROG.EXE", second}}));
  }
  if (type == "ARC" || type == "PAK") {
    // An ARC archive has no folders.
    return JoinedArc(ArcOf({{"README.TXT", Readme()}, {"PROG.EXE", first}}), ArcOf({{"PROG.EXE", second}}));
  }
  if (type == "LZH") {
    // LHarc wrote folders with "\".
    return StoredLzh({{"README.TXT", Readme()}, {folders ? "A\\PROG.EXE" : "PROG.EXE", first},
                      {folders ? "B\\PROG.EXE" : "PROG.EXE", second}});
  }
  if (type == "ZOO") return StoredZoo({{"README.TXT", Readme()}, {one, first}, {folders ? "B/PROG.EXE" : one, second}});
  ADD_FAILURE() << "no archive of type " << type;
  return "";
}

class DuplicateNames : public ::testing::TestWithParam<UnpackerRow> {};

// Whichever of the two comes first, the infected one is found, or, where the unpacker writes
// one over the other, the upload cannot be checked; it never passes, and nothing of it
// reaches the file area.
TEST_P(DuplicateNames, NeitherEntryHidesTheOther) {
  const UnpackerRow& row = GetParam();
  CheckedHost checked;
  if (row.command != nullptr) checked.ConfigureUnpacker(row.type, row.command);
  const std::string type = row.type;
  struct Upload {
    std::string name;
    Layout layout;
    bool infectedFirst;
  };
  std::vector<Upload> uploads;
  for (Layout layout : {Layout::TwoFolders, Layout::OneFolder}) {
    if (layout == Layout::TwoFolders && !row.hasFolders) continue;
    for (bool infectedFirst : {true, false}) {
      const std::string name = std::string(layout == Layout::TwoFolders ? "F" : "T") + (infectedFirst ? "1." : "2.") + type;
      const std::string infected = EicarBytes(), clean = Incompressible(700, 3);
      checked.Upload(name, Duplicated(type, layout, infectedFirst ? infected : clean, infectedFirst ? clean : infected));
      uploads.push_back({name, layout, infectedFirst});
    }
  }
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode & 32, 0) << run.Both() << checked.Log();
  for (const Upload& upload : uploads) {
    SCOPED_TRACE(upload.name);
    EXPECT_FALSE(checked.Logged("THANKS for " + upload.name)) << checked.Log();
    EXPECT_FALSE(InFileArea(checked, upload.name)) << checked.Log();
    const bool found = checked.Logged("VIRUS     (" + upload.name + ") ");
    const bool uncheckable = LoggedWith(checked, upload.name + ":", "(cannot be checked)");
    if (row.keepsBoth) {
      EXPECT_TRUE(found) << checked.Log();
    } else {
      EXPECT_TRUE(found || uncheckable) << checked.Log();
    }
    if (found) {
      EXPECT_TRUE(checked.host.Exists(checked.VirusDir() + upload.name)) << checked.Log();
    } else {
      EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/" + upload.name)) << checked.Log();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, DuplicateNames,
    ::testing::Values(UnpackerRow{"ZIP_by_unzip", "ZIP", nullptr, true, true},
                      UnpackerRow{"ZIP_by_7zz", "ZIP", k7zzUnpack, true, true},
                      UnpackerRow{"ARJ_by_arj", "ARJ", nullptr, true, true},
                      UnpackerRow{"ARJ_by_7zz", "ARJ", k7zzUnpack, true, true},
                      UnpackerRow{"ARC_by_nomarch", "ARC", nullptr, false, false},
                      UnpackerRow{"LZH_by_7zz", "LZH", nullptr, true, true},
                      UnpackerRow{"PAK_by_nomarch", "PAK", nullptr, false, false},
                      UnpackerRow{"ZOO_by_unar", "ZOO", nullptr, false, true},
                      UnpackerRow{"7Z_by_7zz", "7Z", nullptr, true, true}),
    [](const ::testing::TestParamInfo<UnpackerRow>& info) { return std::string(info.param.note); });

// ---- folders that hold data ----

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutLittleEndian32(std::string& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A ZIP made by zip of README.TXT and the EICAR file, whose entry EVIL.COMX is then named
// "EVIL.COM/" in both its headers: a name that says folder on an entry with a file's mode
// and the file's bytes.
std::string ZipWithFolderNamedEntry() {
  std::string zip = ZipOf({{"README.TXT", Readme()}, {"EVIL.COMX", EicarBytes()}});
  for (std::size_t at = zip.find("EVIL.COMX"); at != std::string::npos; at = zip.find("EVIL.COMX", at)) {
    zip.replace(at, 9, "EVIL.COM/");
  }
  return zip;
}

// An ARJ made by arj of README.TXT and the EICAR file, whose entry EVIL.COM is then marked a
// folder (file type 3) with its bytes still there, its header's CRC made good again.
std::string ArjWithFolderEntry() {
  std::string arj = ArjOf({{"README.TXT", Readme()}, {"EVIL.COM", EicarBytes()}});
  for (std::size_t at = arj.find("\x60\xEA"); at != std::string::npos; at = arj.find("\x60\xEA", at + 2)) {
    // The two bytes of a header's mark may also stand inside another header (its CRC
    // holds them now and then, by the file times): a header is where the CRC holds.
    const std::size_t size = LittleEndian(arj, at + 2, 2);
    if (size == 0 || at + 8 + size > arj.size()) continue;
    const std::string header = arj.substr(at + 4, size);
    if (LittleEndian(arj, at + 4 + size, 4) != Crc32(header)) continue;
    if (header.find("EVIL.COM") == std::string::npos) continue;
    arj[at + 4 + 6] = 3;
    PutLittleEndian32(arj, at + 4 + size, Crc32(arj.substr(at + 4, size)));
    return arj;
  }
  ADD_FAILURE() << "no header of EVIL.COM in the ARJ";
  return arj;
}

// A 7Z made by 7zz (headers left uncompressed) of README.TXT and the EICAR file, whose
// EVIL.COM gets the Windows folder attribute beside its data; the CRCs made good again.
std::string SevenZipWithFolderAttribute() {
  ScopedTempDir stage;
  WriteFileBytes(stage / "README.TXT", Readme());
  WriteFileBytes(stage / "EVIL.COM", EicarBytes());
  fs::permissions(stage / "EVIL.COM", fs::perms::owner_read | fs::perms::owner_write);  // a mode of its own
  RunIn(stage, {"7zz", "a", "-bso0", "-mhc=off", "-mx0", "OUT.7z", "README.TXT", "EVIL.COM"});
  std::string archive = ReadFileBytes(stage / "OUT.7z");
  const std::size_t header = 32 + LittleEndian(archive, 12, 8), size = LittleEndian(archive, 20, 8);
  std::string attributes(4, '\0');
  PutLittleEndian32(attributes, 0, 0x81808020u);  // -rw------- and the archive bit, as 7zz stores them
  const std::size_t at = archive.find(attributes, header);
  if (at == std::string::npos || header + size > archive.size()) {
    ADD_FAILURE() << "no attributes of EVIL.COM in the 7Z";
    return archive;
  }
  archive[at] = static_cast<char>(0x30);  // and the folder bit
  PutLittleEndian32(archive, 28, Crc32(archive.substr(header, size)));
  PutLittleEndian32(archive, 8, Crc32(archive.substr(12, 20)));
  return archive;
}

// ---- links, hard links, devices and path names ----

struct SpecialRow {
  const char* note;
  const char* upload;
  std::function<std::string(CheckedHost&)> make;
  std::vector<std::string> lines;  // log lines (parts) that must be there
  bool infected;                   // a virus in the archive is reported: the upload goes to the virus folder
  const char* command = nullptr;   // the unpack command of the upload's type; nullptr: the presets'
};

void PrintTo(const SpecialRow& row, std::ostream* out) { *out << row.note; }

std::string RowName(const std::string& note) {
  std::string name;
  for (char c : note) name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return name;
}

class SpecialEntries : public ::testing::TestWithParam<SpecialRow> {};

// The upload goes whole to BADFI (or, when a virus was found in what could be read, to the
// virus folder), with a line naming the entry; nothing of it reaches the file area, and no
// host file is touched.
TEST_P(SpecialEntries, FailTheUploadAsOneThatCannotBeChecked) {
  const SpecialRow& row = GetParam();
  CheckedHost checked;
  if (row.command != nullptr) checked.ConfigureUnpacker(fs::path(row.upload).extension().string().substr(1), row.command);
  const std::string userCtl = checked.host.Read(checked.host.HostFile("USER.CTL"));
  const std::string bytes = row.make(checked);
  ASSERT_FALSE(bytes.empty());
  checked.Upload(row.upload, bytes);
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode & 32, 0) << run.Both() << checked.Log();
  EXPECT_NE(run.exitCode & (row.infected ? 8 : 4), 0) << run.Both() << checked.Log();
  for (const std::string& line : row.lines) EXPECT_TRUE(checked.Logged(line)) << line << "\n" << checked.Log();
  EXPECT_FALSE(checked.Logged("THANKS for " + std::string(row.upload))) << checked.Log();
  EXPECT_FALSE(InFileArea(checked, row.upload)) << checked.Log();
  const std::string kept = row.infected ? checked.VirusDir() + row.upload : checked.FilesDir() + "BADFI/" + row.upload;
  EXPECT_EQ(checked.host.Read(kept), bytes) << "moved whole\n" << checked.Log();
  EXPECT_EQ(checked.host.Read(checked.host.HostFile("USER.CTL")), userCtl);
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot())) << checked.Log();
}

// Work directories are taken again from upload to upload: the one a link was unpacked into
// is emptied (the link deleted unread) before the next upload of the run unpacks there,
// which then finds only its own files and passes; no work directory is left at the end.
TEST(SpecialEntriesInOneRun, LeaveNothingForTheNextUpload) {
  CheckedHost checked;
  checked.Upload("ALINK.ZIP", PackWith({"zip", "-q", "-X", "-y"}, "OUT.zip", GoodFiles(),
                                       {{"SECRET.TXT", checked.host.HostFile("USER.CTL")}}));
  checked.Upload("BGOOD.ZIP", PackWith({"zip", "-q", "-X"}, "OUT.zip", GoodFiles(), {}));
  checked.Upload("CGOOD.ZIP", PackWith({"zip", "-q", "-X"}, "OUT.zip", GoodFiles(), {}));
  ProgramRun run = checked.Check();
  EXPECT_TRUE(checked.Logged("has link   ALINK.ZIP:SECRET.TXT (cannot be checked)")) << run.Both() << checked.Log();
  for (const std::string name : {"BGOOD.ZIP", "CGOOD.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LoggedWith(checked, name, "cannot be checked")) << checked.Log();
    EXPECT_TRUE(InFileArea(checked, name)) << checked.Log();
  }
  EXPECT_FALSE(InFileArea(checked, "ALINK.ZIP")) << checked.Log();
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot())) << checked.Log();
}

std::string GameExe() { return Incompressible(900, 5); }

INSTANTIATE_TEST_SUITE_P(
    EveryType, SpecialEntries,
    ::testing::Values(
        SpecialRow{"ZIP symbolic link to a host file", "LINKY.ZIP",
                   [](CheckedHost& c) {
                     return PackWith({"zip", "-q", "-X", "-y"}, "OUT.zip", GoodFiles(),
                                     {{"SECRET.TXT", c.host.HostFile("USER.CTL")}});
                   },
                   {"has link   LINKY.ZIP:SECRET.TXT (cannot be checked)", "Un-packing error (00FF) LINKY.ZIP"}, false},
        SpecialRow{"ZIP entry named with a drive letter holds a virus", "DRIVE.ZIP",
                   [](CheckedHost&) {
                     return RenamedBy7zz(ZipOf({{"README.TXT", Readme()}, {"X.EXE", EicarBytes()}}), "ZIP",
                                         {{"X.EXE", "C:X.EXE"}});
                   },
                   {"path name  DRIVE.ZIP:C:X.EXE (cannot be checked)", "VIRUS     (DRIVE.ZIP) C:X.EXE"}, true},
        SpecialRow{"ZIP entry whose name climbs out of its folder, which unzip leaves out", "ESCBS.ZIP",
                   [](CheckedHost&) {
                     return RenamedBy7zz(ZipOf({{"README.TXT", Readme()}, {"X.EXE", GameExe()}}), "ZIP",
                                         {{"X.EXE", "..\\..\\ESCBS"}});
                   },
                   {"path name  ESCBS.ZIP:..\\..\\ESCBS (cannot be checked)"}, false},
        SpecialRow{"7Z symbolic link to a host file", "LINKY.7Z",
                   [](CheckedHost& c) {
                     return PackWith({"7zz", "a", "-bd", "-snl"}, "OUT.7z", GoodFiles(),
                                     {{"SECRET.TXT", c.host.HostFile("USER.CTL")}});
                   },
                   {"has link   LINKY.7Z:SECRET.TXT (cannot be checked)"}, false},
        SpecialRow{"7Z device that 7zz makes a plain file of", "DEVICE.7Z",
                   [](CheckedHost&) {
                     return PackStaged({"7zz", "a", "-bd"}, "OUT.7z", [](const ScopedTempDir& s) {
                       for (const auto& [name, bytes] : GoodFiles()) WriteFileBytes(s / name, bytes);
                     }, {"README.TXT", "GAME.EXE", "/dev/null"});
                   },
                   {"not a file DEVICE.7Z:null (cannot be checked)"}, false},
        SpecialRow{"7Z fifo that 7zz makes a plain file of", "FIFO.7Z",
                   [](CheckedHost&) {
                     return PackStaged({"7zz", "a", "-bd"}, "OUT.7z", [](const ScopedTempDir& s) {
                       for (const auto& [name, bytes] : GoodFiles()) WriteFileBytes(s / name, bytes);
                       EXPECT_EQ(mkfifo((s / "PIPE").c_str(), 0644), 0);
                     }, {"README.TXT", "GAME.EXE", "PIPE"});
                   },
                   {"not a file FIFO.7Z:PIPE (cannot be checked)"}, false},
        SpecialRow{"7Z entry named with a drive letter holds a virus", "DRIVE.7Z",
                   [](CheckedHost&) {
                     return RenamedBy7zz(SevenZipOf({{"README.TXT", Readme()}, {"X.EXE", EicarBytes()}}), "7Z",
                                         {{"X.EXE", "C:X.EXE"}});
                   },
                   {"path name  DRIVE.7Z:C:X.EXE (cannot be checked)", "VIRUS     (DRIVE.7Z) C:X.EXE"}, true},
        SpecialRow{"ARJ hard link", "HARD.ARJ",
                   [](CheckedHost&) {
                     return PackStaged({"arj", "a", "-y"}, "OUT.ARJ", [](const ScopedTempDir& s) {
                       WriteFileBytes(s / "README.TXT", Readme());
                       WriteFileBytes(s / "GAME.EXE", GameExe());
                       fs::create_hard_link(s / "GAME.EXE", s / "COPY.EXE");
                     }, {"README.TXT", "GAME.EXE", "COPY.EXE"});
                   },
                   {"hard link  HARD.ARJ:", "(cannot be checked)"}, false},
        SpecialRow{"ARJ fifo", "FIFO.ARJ",
                   [](CheckedHost&) {
                     return PackStaged({"arj", "a", "-y", "-a1"}, "OUT.ARJ", [](const ScopedTempDir& s) {
                       WriteFileBytes(s / "README.TXT", Readme());
                       WriteFileBytes(s / "GAME.EXE", GameExe());
                       EXPECT_EQ(mkfifo((s / "PIPE").c_str(), 0644), 0);
                     }, {"README.TXT", "GAME.EXE", "PIPE"});
                   },
                   {"not a file FIFO.ARJ:PIPE (cannot be checked)"}, false},
        SpecialRow{"ARJ device", "DEVICE.ARJ",
                   [](CheckedHost&) {
                     return PackStaged({"arj", "a", "-y", "-a1"}, "OUT.ARJ", [](const ScopedTempDir& s) {
                       WriteFileBytes(s / "README.TXT", Readme());
                     }, {"README.TXT", "/dev/null"});
                   },
                   {"Un-packing error"}, false},
        SpecialRow{"ARJ symbolic link", "LINKY.ARJ",
                   [](CheckedHost& c) {
                     const std::string target = c.host.HostFile("USER.CTL");
                     return PackStaged({"arj", "a", "-y", "-a1"}, "OUT.ARJ", [&](const ScopedTempDir& s) {
                       WriteFileBytes(s / "README.TXT", Readme());
                       fs::create_symlink(target, s / "SECRET.TXT");
                     }, {"README.TXT", "SECRET.TXT"});
                   },
                   {"Un-packing error"}, false},
        SpecialRow{"ARJ entry named with a drive letter holds a virus", "DRIVE.ARJ",
                   [](CheckedHost&) {
                     return PackStaged({"arj", "a", "-y"}, "OUT.ARJ", [](const ScopedTempDir& s) {
                       WriteFileBytes(s / "README.TXT", Readme());
                       WriteFileBytes(s / "C:X.EXE", EicarBytes());
                     }, {"README.TXT", "C:X.EXE"});
                   },
                   {"path name  DRIVE.ARJ:C:X.EXE (cannot be checked)", "VIRUS     (DRIVE.ARJ) C:X.EXE"}, true},
        SpecialRow{"ARC entry whose name climbs out of its folder holds a virus", "ESCBS.ARC",
                   [](CheckedHost&) { return StoredArc({{"README.TXT", Readme()}, {"..\\..\\ESCBS", EicarBytes()}}); },
                   {"path name  ESCBS.ARC:..\\..\\ESCBS (cannot be checked)", "VIRUS     (ESCBS.ARC) ..\\..\\ESCBS"}, true},
        SpecialRow{"ARC entry named with a drive letter", "DRIVE.ARC",
                   [](CheckedHost&) { return StoredArc({{"README.TXT", Readme()}, {"C:X.EXE", GameExe()}}); },
                   {"path name  DRIVE.ARC:C:X.EXE (cannot be checked)"}, false},
        SpecialRow{"PAK entry whose name climbs out of its folder", "ESCBS.PAK",
                   [](CheckedHost&) { return StoredArc({{"README.TXT", Readme()}, {"..\\ESCBS.EXE", GameExe()}}); },
                   {"path name  ESCBS.PAK:..\\ESCBS.EXE (cannot be checked)"}, false},
        SpecialRow{"LZH entry whose name climbs out of its folder, unpacked by 7zz without it, holds a virus", "ESCBS.LZH",
                   [](CheckedHost&) { return StoredLzh({{"README.TXT", Readme()}, {"..\\..\\ESCBS.EXE", EicarBytes()}}); },
                   {"path name  ESCBS.LZH:../../ESCBS.EXE (cannot be checked)", "VIRUS     (ESCBS.LZH) ESCBS.EXE"}, true},
        SpecialRow{"LZH entry named with a drive letter", "DRIVE.LZH",
                   [](CheckedHost&) { return StoredLzh({{"README.TXT", Readme()}, {"C:X.EXE", GameExe()}}); },
                   {"path name  DRIVE.LZH:C:X.EXE (cannot be checked)"}, false},
        SpecialRow{"ZOO entry named with a drive letter", "DRIVE.ZOO",
                   [](CheckedHost&) { return StoredZoo({{"README.TXT", Readme()}, {"C:X.EXE", GameExe()}}); },
                   {"(cannot be checked)"}, false},
        // A folder that holds data (EICAR): unzip skips it, 7zz makes an empty folder of it
        // or (7Z) writes it as a file, arj fails on it; never does it pass unscanned.
        SpecialRow{"ZIP folder entry with data, which unzip skips", "EVIL.ZIP",
                   [](CheckedHost&) { return ZipWithFolderNamedEntry(); },
                   {"has data   EVIL.ZIP:EVIL.COM/ (a folder that holds data: cannot be checked)",
                    "Un-packing error (00FF) EVIL.ZIP"},
                   false},
        SpecialRow{"ZIP folder entry with data, of which 7zz makes an empty folder", "EVIL.ZIP",
                   [](CheckedHost&) { return ZipWithFolderNamedEntry(); },
                   {"has data   EVIL.ZIP:EVIL.COM (a folder that holds data: cannot be checked)"}, false, k7zzUnpack},
        SpecialRow{"7Z folder attribute on an entry with data, which 7zz writes as a file", "EVIL.7Z",
                   [](CheckedHost&) { return SevenZipWithFolderAttribute(); },
                   {"has data   EVIL.7Z:EVIL.COM (a folder that holds data: cannot be checked)",
                    "VIRUS     (EVIL.7Z) EVIL.COM"},
                   true},
        SpecialRow{"ARJ folder entry with data, of which 7zz makes an empty folder", "EVIL.ARJ",
                   [](CheckedHost&) { return ArjWithFolderEntry(); },
                   {"has data   EVIL.ARJ:EVIL.COM (a folder that holds data: cannot be checked)"}, false, k7zzUnpack},
        SpecialRow{"ARJ folder entry with data, on which arj fails", "EVIL.ARJ",
                   [](CheckedHost&) { return ArjWithFolderEntry(); }, {"Un-packing error (0003) EVIL.ARJ"}, false}),
    [](const ::testing::TestParamInfo<SpecialRow>& info) { return RowName(info.param.note); });

// ---- unpackers known by what they are ----

// True when a line of `text` begins with `start` and holds `part`.
bool LineWith(const std::string& text, std::string_view start, std::string_view part) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(start) && line.find(part) != std::string::npos) return true;
  }
  return false;
}

// unzip behind a link named "uz" and as a copy under another name: still unzip, its
// archives still listed, so the folder entry with data is found (before, the lister was
// chosen by the program's file name, and these unpacked with no count at all).
TEST(UnpackersKnownByWhatTheyAre, UnzipUnderAnotherNameIsStillListed) {
  const std::string unzip = common::FindProgram("unzip", "");
  ASSERT_FALSE(unzip.empty());
  for (const char* how : {"link", "copy"}) {
    SCOPED_TRACE(how);
    CheckedHost checked;
    const std::string tools = checked.host.Root() + "/tools/", program = tools + (*how == 'l' ? "uz" : "pk-unzip");
    fs::create_directories(tools);
    if (*how == 'l') {
      fs::create_symlink(unzip, program);
    } else {
      fs::copy_file(unzip, program);
    }
    checked.ConfigureUnpacker("ZIP", program + " -j -B -qq");
    checked.Upload("EVIL.ZIP", ZipWithFolderNamedEntry());
    ProgramRun run = checked.Check();
    EXPECT_NE(run.exitCode & 4, 0) << run.Both() << checked.Log();
    EXPECT_TRUE(checked.Logged("has data   EVIL.ZIP:EVIL.COM/ (a folder that holds data: cannot be checked)"))
        << checked.Log();
    EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/EVIL.ZIP")) << checked.Log();
    ProgramRun check = checked.host.Run({"--check"});
    EXPECT_FALSE(LineWith(check.out, "PROBLEM  entries of ZIP", "")) << check.out;
  }
}

// A program named "unzip" that is not one (here a test program that unpacks two files and
// lists nothing): its uploads cannot be checked, and --check says so with the fix; the
// sysop's setting takes it at its word.
TEST(UnpackersKnownByWhatTheyAre, AProgramWhoseEntriesCannotBeCountedFailsItsUploads) {
  CheckedHost checked;
  const std::string tools = checked.host.Root() + "/tools/";
  fs::create_directories(tools);
  fs::create_symlink(QUARVEL_STUBBORN_UNPACKER, tools + "unzip");
  checked.ConfigureUnpacker("ZIP", tools + "unzip slow");
  checked.Upload("GOOD.ZIP", ZipOf(GoodFiles()));
  ProgramRun run = checked.Check();
  EXPECT_NE(run.exitCode & 4, 0) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.Logged("not listed GOOD.ZIP: its unpacker " + tools +
                             "unzip is none whose entries can be listed (cannot be checked)"))
      << checked.Log();
  EXPECT_FALSE(checked.Logged("THANKS for GOOD.ZIP")) << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/GOOD.ZIP")) << checked.Log();
  ProgramRun check = checked.host.Run({"--check"});
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_TRUE(LineWith(check.out, "PROBLEM  entries of ZIP (slot 0): " + tools + "unzip answers as none of unzip",
                       "TrustUnlistedUnpackers = true"))
      << check.out;

  CheckedHost trusting;
  fs::create_directories(trusting.host.Root() + "/tools/");
  fs::create_symlink(QUARVEL_STUBBORN_UNPACKER, trusting.host.Root() + "/tools/unzip");
  trusting.ConfigureUnpacker("ZIP", trusting.host.Root() + "/tools/unzip slow", "TrustUnlistedUnpackers = true\n");
  trusting.Upload("GOOD.ZIP", ZipOf(GoodFiles()));
  run = trusting.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << trusting.Log();
  check = trusting.host.Run({"--check"});
  EXPECT_FALSE(LineWith(check.out, "PROBLEM  entries of ZIP", "")) << check.out;
}

}  // namespace
}  // namespace e2e
