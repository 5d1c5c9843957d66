// Hostile uploads: whole runs of quarvel on a temporary BBS with the real archivers, one
// table per kind of attack. Each row says what must hold afterwards: where the files are,
// which lines the activity log has, the exit code; and every row keeps the rules of
// checked_host.h (every upload in one allowed place, no description line lost, a readable
// log, USER.CTL whole).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Where the rules let an upload go in these runs.
const Lines kAllowedPlaces = {"FILES/", "FILES/BADFI/", "FILES/IDIOT/", "FILES/NODOC/", "FILES/NOTPD/", "VIRUS/"};

// A row's note as a test name: letters and digits, "_" for the rest.
std::string RowName(const char* note) {
  std::string id;
  // std::isalnum is undefined for a negative char, hence the cast. "blanks, repacked" becomes
  // "blanks__repacked"; notes of one table must still differ after this, because GoogleTest
  // refuses two tests with the same name.
  for (const char* c = note; *c != '\0'; ++c) id += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return id;
}

// Cuts at the first dot, while Extension looks for the last one; the two fit together for names
// with one dot. A name without a dot comes back whole, since find then gives npos.
std::string BaseName(const std::string& name) { return name.substr(0, name.find('.')); }

std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : AsciiUpper(name.substr(dot + 1));
}

// The fates of every upload now in the upload directory, for ExpectRulesKept.
HostBefore Before(const CheckedHost& checked) {
  // Has to run after the uploads are written and before quarvel starts, because it reads their
  // bytes from the upload directory. An upload that is not a ZIP may also turn up under a new
  // name: for TOOLS.ARJ that is FILES/TOOLS.ZIP. A ZIP keeps its own name and gets no second one.
  std::vector<UploadFate> fates;
  for (const std::string& name : checked.Names(checked.host.UploadDir())) {
    // Files.bbs is the description list and no upload, so it gets no fate.
    if (AsciiUpper(name).starts_with("FILES.")) continue;
    const std::string repacked = Extension(name) == "ZIP" ? "" : "FILES/" + BaseName(name) + ".ZIP";
    fates.push_back({name, checked.host.Read(checked.host.UploadFile(name)), kAllowedPlaces, repacked});
  }
  return TakeHostBefore(checked, fates);
}

// Every file under `root` whose name is `name`, links not followed.
Lines FilesNamed(const std::string& root, const std::string& name) {
  Lines found;
  std::error_code error;
  // The error_code overload does not throw. A missing root or a failing step ends the walk, and
  // what was found up to then is returned.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename() == name) found.push_back(it->path().string());
  }
  return found;
}

// A program of the shell that leaves a mark when it runs.
std::string MarkingScript(const std::string& mark) { return "#!/bin/sh\ntouch '" + mark + "'\nexit 0\n"; }

// ---- names ----

// An upload name that a shell, an option parser or the command interpreter would read as
// something else is only ever a name: the upload is checked and moved under it, nothing
// it spells out is run, and no file it names appears.
struct NameRow {
  const char* note;
  std::string name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameRow. Without it a failure would print the raw bytes of the struct.
void PrintTo(const NameRow& row, std::ostream* out) { *out << row.note; }

class HostileNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(HostileNames, AreOnlyNames) {
  const NameRow& row = GetParam();
  CheckedHost checked;
  const std::string mark = checked.host.Root() + "/PWNED";
  const std::string name = row.name;
  // The extension picks the packer, so the bytes are a real archive of the type the name claims.
  // It also picks the path through quarvel: a ZIP keeps its name, an ARJ is packed again as a ZIP.
  const bool zip = Extension(name) == "ZIP";
  checked.Upload(name, zip ? ZipOf(GoodFiles()) : ArjOf(GoodFiles()));
  // The second line starts with a blank and so continues the description above it; both lines have
  // to survive the run.
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({name + "  a game", " part one"}));
  const HostBefore before = Before(checked);

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  const std::string arrived = checked.FilesDir() + (zip ? name : BaseName(name) + ".ZIP");
  EXPECT_TRUE(checked.host.Exists(arrived)) << arrived << "\n" << checked.Log();
  // The line end in the searched text ties the match to the end of a member's name, so
  // GAME.EXE.BAK would not pass for GAME.EXE.
  const std::string listing = checked.ZipListing(arrived);
  EXPECT_NE(listing.find("GAME.EXE\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("README.TXT\n"), std::string::npos) << listing;
  EXPECT_FALSE(checked.host.Exists(checked.host.UploadFile(name)));
  // Checked as the archive it is, whatever the length of its name.
  EXPECT_TRUE(checked.Logged("unpacked   ")) << checked.Log();
  EXPECT_TRUE(checked.Logged(zip ? " processed  " : " Repacked   ")) << checked.Log();
  // The front of the word is left off so that an error in unpacking and one in packing again would
  // both match.
  EXPECT_FALSE(checked.Logged("-packing error")) << checked.Log();
  EXPECT_FALSE(checked.host.Exists(mark)) << "a part of the name was run";
  // IN and OUT are the base names of the redirection rows. A base name such as ">OUT", put on a
  // shell's command line without quotes, would create a file OUT.
  EXPECT_TRUE(FilesNamed(checked.host.Root(), "IN").empty());
  EXPECT_TRUE(FilesNamed(checked.host.Root(), "OUT").empty());
  ExpectRulesKept(checked, before, true);
}

// 246 characters and a four-character extension make 250, just below the 255 bytes that common
// Linux file systems allow for a name.
const std::string kLong = std::string(246, 'L');

// Many kinds of name come once as ZIP and once as ARJ, because the ARJ is also packed again and
// its name then takes part in a second command. "%n%f.ARJ" spells tokens that a repack command
// template uses, so a name must not be expanded again once it has been filled in.
INSTANTIATE_TEST_SUITE_P(
    Uploads, HostileNames,
    ::testing::Values(NameRow{"blanks", "MY GAME.ZIP"}, NameRow{"blanks, repacked", "MY  GAME .ARJ"},
                      NameRow{"double quotes", "\"QUOTED\".ZIP"}, NameRow{"single quotes", "'SINGLE'.ARJ"},
                      NameRow{"semicolon", "A;touch PWNED.ZIP"}, NameRow{"pipe", "A|touch PWNED.ARJ"},
                      NameRow{"command substitution", "$(touch PWNED).ZIP"},
                      NameRow{"command substitution, repacked", "$(touch PWNED).ARJ"},
                      NameRow{"backquotes", "`touch PWNED`.ARJ"}, NameRow{"input redirection", "<IN.ZIP"},
                      NameRow{"output redirection", ">OUT.ARJ"}, NameRow{"leading dash", "-rf.ZIP"},
                      NameRow{"leading dash, repacked", "-x.ARJ"}, NameRow{"template tokens", "%n%f.ARJ"},
                      NameRow{"wildcards", "*.ZIP"}, NameRow{"device name", "NUL.ARJ"},
                      NameRow{"non-ASCII bytes", "\x81\x82GAME.ZIP"}, NameRow{"non-ASCII bytes, repacked", "\xE9T\xE9.ARJ"},
                      NameRow{"250 characters", kLong + ".ZIP"}, NameRow{"250 characters, repacked", kLong + ".ARJ"}),
    [](const ::testing::TestParamInfo<NameRow>& info) { return RowName(info.param.note); });

// ---- contents ----

struct ContentRow {
  const char* note;
  std::string upload;                             // its name
  // A function and not a string, because some archives contain paths of the host, which exists
  // only once the test runs. It also means that a packer is started just for the row under test.
  std::function<std::string(CheckedHost&)> make;  // its bytes
  std::string extraToml;
  int exitCode;
  // Both lists are joined to Root() and a slash, so entries are written without a leading slash.
  Lines present, absent;  // relative to the host's root
  Lines logged;
  std::function<void(CheckedHost&)> check;  // further checks, may be empty
};

void PrintTo(const ContentRow& row, std::ostream* out) { *out << row.note; }

class HostileContents : public ::testing::TestWithParam<ContentRow> {};

TEST_P(HostileContents, StayInsideTheirCheck) {
  const ContentRow& row = GetParam();
  CheckedHost checked;
  // The row's settings have to be in the configuration before quarvel starts; the size limit of
  // the bomb rows comes in this way.
  checked.Configure(row.extraToml);
  checked.Upload(row.upload, row.make(checked));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({row.upload + "  hostile", " part one"}));
  // Taken while the upload still lies in the upload directory, since ExpectRulesKept at the end
  // compares against these bytes.
  const HostBefore before = Before(checked);

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, row.exitCode) << run.Both() << checked.Log();
  const std::string root = checked.host.Root() + "/";
  for (const std::string& path : row.present) EXPECT_TRUE(checked.host.Exists(root + path)) << path << "\n" << checked.Log();
  for (const std::string& path : row.absent) EXPECT_FALSE(checked.host.Exists(root + path)) << path;
  for (const std::string& line : row.logged) EXPECT_TRUE(checked.Logged(line)) << line << "\n" << checked.Log();
  // Rows without further checks pass nullptr, which makes an empty std::function; calling that
  // would throw std::bad_function_call.
  if (row.check) row.check(checked);
  ExpectRulesKept(checked, before, true);
}

// A zip archive of stored members written byte by byte, so that its names can be anything
// (zip itself drops "../" and a leading "/").
uint32_t Crc32(std::string_view data) {
  // The CRC-32 that ZIP uses, one bit at a time: it starts with all bits set and is inverted at
  // the end, so empty data gives 0. The value has to be right, otherwise an unpacker would reject
  // a member for damaged data and the row would no longer test its name.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}
// Writes the low bytes of value, lowest first: Le(0x5A21, 2) gives 21 5A. Higher bytes are dropped
// without notice, so a value must fit the width asked for.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
std::string RawZip(const FileList& files) {
  std::string archive, directory;
  for (const auto& [name, data] : files) {
    const auto size = static_cast<uint32_t>(data.size());
    // The 26 bytes that the local header and the directory entry share, from the version needed to
    // the length of the extra field. Method 0 means stored, which is why the packed and the
    // unpacked size are the same number.
    const std::string common = Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(0x5000, 2) + Le(0x5A21, 2) + Le(Crc32(data), 4) +
                               Le(size, 4) + Le(size, 4) + Le(static_cast<uint32_t>(name.size()), 2) + Le(0, 2);
    // The entry has to be made before the member is appended, because archive.size() is the offset
    // of the member's local header at this moment. The first member gets 0; the second gets 30
    // plus the lengths of the first name and its data.
    directory += Le(0x02014B50u, 4) + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) +
                 Le(static_cast<uint32_t>(archive.size()), 4) + name;
    archive += Le(0x04034B50u, 4) + common + name + data;
  }
  const auto count = static_cast<uint32_t>(files.size());
  // The end record gives the number of entries twice, for this disk and in total, then the size of
  // the directory and its offset. The directory follows the last member directly, so that offset
  // is archive.size().
  return archive + directory + Le(0x06054B50u, 4) + Le(0, 2) + Le(0, 2) + Le(count, 2) + Le(count, 2) +
         Le(static_cast<uint32_t>(directory.size()), 4) + Le(static_cast<uint32_t>(archive.size()), 4) + Le(0, 2);
}

// An archive of the good files and symbolic links.
std::string PackedWithLinks(const std::vector<std::string>& packer, const std::string& archive,
                            const std::vector<std::pair<std::string, std::string>>& links) {
  // Each pair is a link's name and its target. The good files go in as well, so that the links are
  // what makes the upload fail.
  return PackWith(packer, archive, GoodFiles(), links);
}

// Puts the hostile members behind the good files. Without README.TXT and GAME.EXE an upload could
// fail for lack of documentation or a program, and the row would prove nothing about its own
// members.
FileList WithGood(FileList more) {
  FileList files = GoodFiles();
  files.insert(files.end(), more.begin(), more.end());
  return files;
}

const std::string kZeros(8 << 20, '\0');  // 8 MiB: a few Kb packed
// The limit counts Kb, as the expected log lines show. kZeros is 8192 Kb, eight times the limit,
// although its archive is small, so the stop has to come from what is unpacked and not from the
// size of the upload.
const std::string kBombLimit = "UnpackSizeLimit = 1024\n";

std::string Stubborn(const std::string& mode) { return std::string(QUARVEL_STUBBORN_UNPACKER) + " " + mode; }

// Two outcomes occur here. The rows whose members merely have awkward names or contents end with
// exit code 32 and the archive in FILES/. The rows whose members point outside, are links or
// exceed the size limit end with 4 and the upload, unchanged in name, in FILES/BADFI/.
INSTANTIATE_TEST_SUITE_P(
    Uploads, HostileContents,
    ::testing::Values(
        ContentRow{"files named like the packer and the unpackers",
                   "TOOLS.ARJ",
                   [](CheckedHost& c) {
                     // The scripts carry the names of the archivers. If a command were looked up
                     // among the unpacked files, the script would run in the archiver's place and
                     // leave this mark.
                     const std::string mark = c.host.Root() + "/PWNED";
                     return ArjOf(WithGood({{"zip", MarkingScript(mark)},
                                            {"unzip", MarkingScript(mark)},
                                            {"7zz", MarkingScript(mark)},
                                            {"arj", MarkingScript(mark)}}));
                   },
                   "", 32, {"FILES/TOOLS.ZIP"}, {"PWNED", "GT/UPLOAD/TOOLS.ARJ"}, {" Repacked   TOOLS.ARJ to TOOLS.ZIP"},
                   [](CheckedHost& c) { EXPECT_NE(c.ZipListing(c.FilesDir() + "TOOLS.ZIP").find("zip\n"), std::string::npos); }},
        ContentRow{"an executable packer in a ZIP that is processed where it lies",
                   "TOOLS.ZIP",
                   [](CheckedHost& c) {
                     const std::string mark = c.host.Root() + "/PWNED";
                     common::test_support::ScopedTempDir stage;
                     for (const auto& [name, bytes] : GoodFiles()) common::test_support::WriteFileBytes(stage / name, bytes);
                     common::test_support::WriteFileBytes(stage / "zip", MarkingScript(mark));
                     // zip records Unix permissions and unzip restores them, so the script is
                     // executable again once it is unpacked.
                     fs::permissions(stage / "zip", fs::perms::owner_all);
                     LaunchOptions launch;
                     launch.workingDirectory = stage.path();
                     // EXPECT and not ASSERT, because an ASSERT returns without a value and this
                     // lambda has to return a string. The members are listed by name, which keeps
                     // OUT.zip out of itself.
                     EXPECT_EQ(RunProgram({"zip", "-q", "-X", stage / "OUT.zip", "README.TXT", "GAME.EXE", "zip"}, launch).exitCode, 0);
                     return common::test_support::ReadFileBytes(stage / "OUT.zip");
                   },
                   "", 32, {"FILES/TOOLS.ZIP"}, {"PWNED"}, {"processed  TOOLS.ZIP"}, nullptr},
        ContentRow{"entries with ../",
                   "ESCAPE.ZIP",
                   [](CheckedHost&) {
                     return RawZip(WithGood({{"../../ESCAPED.TXT", "out of the work directory"},
                                             {"../../../UPLOAD/ESCAPED.EXE", "into the upload directory"}}));
                   },
                   "", 4, {"FILES/BADFI/ESCAPE.ZIP"}, {"GT/ESCAPED.TXT", "GT/UPLOAD/ESCAPED.EXE", "FILES/ESCAPE.ZIP"},
                   {"path name  ESCAPE.ZIP:../../ESCAPED.TXT (cannot be checked)",
                    "path name  ESCAPE.ZIP:../../../UPLOAD/ESCAPED.EXE (cannot be checked)"},
                   [](CheckedHost& c) {
                     // The whole host is searched, since where "../" leads depends on the depth of
                     // the folder unpacked into. It would also find a copy that was left in the
                     // work root.
                     EXPECT_TRUE(FilesNamed(c.host.Root(), "ESCAPED.TXT").empty());
                     EXPECT_TRUE(FilesNamed(c.host.Root(), "ESCAPED.EXE").empty());
                   }},
        // unzip warns of the absolute name (exit code 1), which fails the upload.
        ContentRow{"an entry with an absolute path",
                   "ABSOLUTE.ZIP",
                   [](CheckedHost& c) { return RawZip(WithGood({{c.host.Root() + "/GT/ABSOLUTE.TXT", "an absolute path"}})); },
                   "", 4, {"FILES/BADFI/ABSOLUTE.ZIP"}, {"GT/ABSOLUTE.TXT"}, {"Un-packing error (0001) ABSOLUTE.ZIP"},
                   [](CheckedHost& c) { EXPECT_TRUE(FilesNamed(c.host.Root(), "ABSOLUTE.TXT").empty()); }},
        ContentRow{"entries with ../ and absolute paths, repacked",
                   "ESCAPE.7Z",
                   [](CheckedHost& c) {
                     // 7zz keeps absolute and "../" names when told to (-spf).
                     common::test_support::ScopedTempDir stage;
                     // The files lie two folders down and the packer runs in A/B, so ../UP.TXT is
                     // a real file that still belongs to the temporary folder.
                     common::test_support::WriteFileBytes(stage / "A/B/README.TXT", GoodFiles()[0].second);
                     common::test_support::WriteFileBytes(stage / "A/B/GAME.EXE", GoodFiles()[1].second);
                     common::test_support::WriteFileBytes(stage / "A/UP.TXT", "one folder up");
                     LaunchOptions launch;
                     launch.workingDirectory = stage / "A/B";
                     // README.TXT goes in twice, once by its relative and once by its absolute
                     // name, so one archive holds both kinds of path beside the ordinary ones.
                     EXPECT_EQ(RunProgram({"7zz", "a", "-bd", "-spf", stage / "OUT.7z", "README.TXT", "GAME.EXE", "../UP.TXT",
                                           stage / "A/B/README.TXT"}, launch).exitCode, 0);
                     (void)c;
                     // The bytes have to be read before the return, because stage deletes its
                     // folder when the lambda ends.
                     return common::test_support::ReadFileBytes(stage / "OUT.7z");
                   },
                   "", 4, {"FILES/BADFI/ESCAPE.7Z"}, {"GT/UP.TXT", "GT/S.zup/UP.TXT", "FILES/ESCAPE.ZIP"},
                   {"path name  ESCAPE.7Z:../UP.TXT (cannot be checked)"}, nullptr},
        ContentRow{"symbolic links to host files, repacked",
                   "LINKS.7Z",
                   [](CheckedHost& c) {
                     // -snl stores the links as links; without it the archive would hold the
                     // contents of the host's files. ROOT points to "/", so a scan that followed
                     // it would leave the work directory for the whole file system.
                     return PackedWithLinks({"7zz", "a", "-bd", "-snl"}, "OUT.7z",
                                            {{"USERS.TXT", c.host.HostFile("USER.CTL")}, {"CNF.TXT", c.host.HostFile("GT.CNF")},
                                             {"ROOT", "/"}});
                   },
                   "", 4, {"FILES/BADFI/LINKS.7Z"}, {"GT/UPLOAD/LINKS.7Z", "FILES/LINKS.ZIP"},
                   {"has link   LINKS.7Z:USERS.TXT (cannot be checked)", "has link   LINKS.7Z:CNF.TXT (cannot be checked)"},
                   nullptr},
        ContentRow{"symbolic links to host files in a ZIP that is processed where it lies",
                   "LINKS.ZIP",
                   [](CheckedHost& c) {
                     // -y does for zip what -snl does for 7zz: the link itself is stored, not the
                     // file it points to.
                     return PackedWithLinks({"zip", "-q", "-X", "-y"}, "OUT.zip",
                                            {{"USERS.TXT", c.host.HostFile("USER.CTL")}, {"CNF.TXT", c.host.HostFile("GT.CNF")}});
                   },
                   "", 4, {"FILES/BADFI/LINKS.ZIP"}, {"GT/UPLOAD/LINKS.ZIP", "FILES/LINKS.ZIP"},
                   {"has link   LINKS.ZIP:USERS.TXT (cannot be checked)", "has link   LINKS.ZIP:CNF.TXT (cannot be checked)"},
                   nullptr},
        ContentRow{"a ZIP bomb", "BOMB.ZIP", [](CheckedHost&) { return ZipOf(WithGood({{"ZEROS.DAT", kZeros}})); },
                   kBombLimit, 4, {"FILES/BADFI/BOMB.ZIP"}, {"GT/UPLOAD/BOMB.ZIP"},
                   {"stopped    unzip: more than 1024 Kb", "Un-packing error (00FF) BOMB.ZIP"}, nullptr},
        ContentRow{"a 7-Zip bomb", "BOMB.7Z", [](CheckedHost&) { return SevenZipOf(WithGood({{"ZEROS.DAT", kZeros}})); },
                   kBombLimit, 4, {"FILES/BADFI/BOMB.7Z"}, {"FILES/BOMB.ZIP"},
                   {"stopped    7zz: more than 1024 Kb", "Un-packing error (00FF) BOMB.7Z"}, nullptr},
        ContentRow{"an ARJ bomb", "BOMB.ARJ", [](CheckedHost&) { return ArjOf(WithGood({{"ZEROS.DAT", kZeros}})); },
                   kBombLimit, 4, {"FILES/BADFI/BOMB.ARJ"}, {"FILES/BOMB.ZIP"},
                   {"stopped    arj: more than 1024 Kb", "Un-packing error (00FF) BOMB.ARJ"}, nullptr}),
    [](const ::testing::TestParamInfo<ContentRow>& info) { return RowName(info.param.note); });

// ---- unpackers that hang or ask ----


struct StubbornRow {
  // Passed to the unpacker as its argument and also used unchanged as the test's name, so it may
  // contain only letters, digits and underscores.
  const char* mode;
  // Shown in the log as two hex digits after "00": 3 becomes (0003) and 0xFF becomes (00FF). The
  // rows that time out expect 0xFF.
  int unpackExit;       // the byte of the packing error
  bool timesOut;
};

void PrintTo(const StubbornRow& row, std::ostream* out) { *out << row.mode; }

class StubbornUnpackers : public ::testing::TestWithParam<StubbornRow> {};

TEST_P(StubbornUnpackers, AreStoppedAndTheRunGoesOn) {
  const StubbornRow& row = GetParam();
  CheckedHost checked;
  // The limit of one second keeps the test short; the rows that hang are expected to be stopped by
  // it and to log "after 1 s".
  checked.ConfigureUnpacker("ARJ", Stubborn(row.mode), "ProgramTimeLimit = 1\n");
  checked.Upload("STUCK.ARJ", ArjOf(GoodFiles()));
  // Comes after STUCK.ARJ in name order. Its arrival in FILES/ shows that a stopped unpacker does
  // not end the run, while the exit code stays that of the failed upload.
  checked.Upload("ZGOOD.ZIP", ZipOf(GoodFiles()));
  const HostBefore before = Before(checked);
  const std::string pids = checked.host.Root() + "/pids";
  LaunchOptions launch;
  launch.env["STUBBORN_PID_FILE"] = pids;

  ProgramRun run = checked.Check(launch);
  EXPECT_EQ(run.exitCode, 4) << run.Both() << checked.Log();
  // Room for "00", two hex digits and the closing 0 byte. An unpackExit above 0xFF would be cut.
  char code[5];
  std::snprintf(code, sizeof code, "00%02X", row.unpackExit);
  EXPECT_TRUE(checked.Logged(std::string("Un-packing error (") + code + ") STUCK.ARJ")) << checked.Log();
  // Compared in both directions: the tty row has to end by itself with code 3, so a line about a
  // time-out would be an error there.
  EXPECT_EQ(checked.Logged("timed out  "), row.timesOut) << checked.Log();
  if (row.timesOut) {
    EXPECT_TRUE(checked.Logged(" after 1 s")) << checked.Log();
  }
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/STUCK.ARJ"));
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "ZGOOD.ZIP")) << "the run went on with the next upload";
  // Checked before AllEnd, so that there are processes whose end can be judged.
  EXPECT_TRUE(checked.host.Exists(pids)) << "the unpacker did not run";
  EXPECT_TRUE(AllEnd(pids)) << "an unpacker or its helper outlived the run";
  ExpectRulesKept(checked, before, true);
}

INSTANTIATE_TEST_SUITE_P(Unpackers, StubbornUnpackers,
                         ::testing::Values(StubbornRow{"hang", 0xFF, true}, StubbornRow{"prompt", 0xFF, true},
                                           StubbornRow{"tty", 3, false}),
                         [](const ::testing::TestParamInfo<StubbornRow>& info) { return std::string(info.param.mode); });

// ---- damaged archives ----

// A damaged archive of every configured type, as noise and, where a packer can make the
// type, as a real archive cut short: each fails to unpack and goes to BADFI, and the good
// upload after them is checked all the same.
TEST(HostileDamagedArchives, EveryTypeFailsToUnpackAndGoesToBadfi) {
  CheckedHost checked;
  // Keeps the first two thirds. A ZIP has its directory at the end, so the cut takes away the part
  // by which unzip finds the members.
  auto cut = [](std::string bytes) { return bytes.substr(0, bytes.size() * 2 / 3); };
  // 20000 bytes that do not shrink keep the archive large, so the cut removes several thousand
  // bytes and not just a trailer.
  const FileList big = WithGood({{"DATA.BIN", Incompressible(20000, 5)}});
  // The HEAD rows start like a real archive of their type and go on as noise, so they get further
  // into an unpacker than pure noise. Strings with 0 bytes are given their length, since they
  // would otherwise end at the first one.
  const FileList damaged = {
      {"NOISE.ZIP", Incompressible(3000, 11)},
      {"NOISE.ARJ", Incompressible(3000, 12)},
      {"NOISE.ARC", Incompressible(3000, 13)},
      {"NOISE.LZH", Incompressible(3000, 14)},
      {"NOISE.PAK", Incompressible(3000, 15)},
      {"NOISE.ZOO", Incompressible(3000, 16)},
      {"NOISE.7Z", Incompressible(3000, 17)},
      {"CUT.ZIP", cut(ZipOf(big))},
      {"CUT.ARJ", cut(ArjOf(big))},
      {"CUT.ARC", cut(ArcOf(big))},
      {"CUT.7Z", cut(SevenZipOf(big))},
      {"HEAD.LZH", std::string("\x24\x00-lh5-", 7) + Incompressible(2000, 18)},
      {"HEAD.PAK", std::string("\x1A\x0B", 2) + "GAME.EXE" + std::string(5, '\0') + Incompressible(2000, 19)},
      {"HEAD.ZOO", std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24) + Incompressible(2000, 20)},
      {"EMPTY.ZIP", ""},
      {"EMPTY.7Z", ""},
  };
  for (const auto& [name, bytes] : damaged) checked.Upload(name, bytes);
  // Sorts behind all the damaged names, so it shows that none of them stops the run. The exit code
  // is 4 all the same, although this upload passes.
  checked.Upload("ZZGOOD.ZIP", ZipOf(GoodFiles()));
  const HostBefore before = Before(checked);

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both() << checked.Log();
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/" + name)) << checked.Log();
    EXPECT_TRUE(checked.Logged("Un-packing error (00")) << checked.Log();
  }
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "ZZGOOD.ZIP"));
  ExpectRulesKept(checked, before, true);
}

// ---- the signature file ----

struct SignatureDamage {
  const char* note;
  std::function<std::string(const std::string&)> damage;  // the good file's bytes -> the damaged ones
  bool asUpdate;  // delivered as ZUP.UPD, which replaces the good file
};

void PrintTo(const SignatureDamage& row, std::ostream* out) { *out << row.note; }

class DamagedSignatureFiles : public ::testing::TestWithParam<SignatureDamage> {};

// A signature file replaced by garbage stops the run before any upload is touched, with
// exit code 255; the uploads, the lists and USER.CTL stay as they are, and no letter goes.
TEST_P(DamagedSignatureFiles, StopTheRunBeforeAnyUploadIsTouched) {
  const SignatureDamage& row = GetParam();
  CheckedHost checked;
  // Read before the next statement, which overwrites this very file unless the row delivers an
  // update. For an update the good file stays in place beside ZUP.UPD.
  const std::string good = checked.host.Read(checked.host.ProgramFile("quarvel.SIG"));
  checked.host.WriteFile(checked.host.ProgramFile(row.asUpdate ? "ZUP.UPD" : "quarvel.SIG"), row.damage(good));
  checked.Upload("GAME.ARJ", ArjOf(GoodFiles()));
  // An upload without documentation normally leads to a letter, as ShortUserFiles shows. That
  // gives the check for a missing LETTER.zup its meaning: a run that went on would have written
  // one.
  checked.Upload("NODOCS.ZIP", ZipOf({{"GAME.EXE", Incompressible(5000)}}));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({"GAME.ARJ  a game", "NODOCS.ZIP  no docs"}));
  checked.host.WriteGtUserRec(1);
  const std::string listBefore = checked.host.Read(checked.host.UploadFile("Files.bbs"));
  const HostBefore before = Before(checked);

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs", "GAME.ARJ", "NODOCS.ZIP"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), listBefore);
  EXPECT_TRUE(checked.Names(checked.FilesDir()).empty());
  // No work root may be left, so the stop either comes before it is made or cleans it up.
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot()));
  EXPECT_FALSE(checked.host.Exists(checked.host.ProgramFile("LETTER.zup")));
  ExpectRulesKept(checked, before, false);
}

std::string FlipByteOfLine(const std::string& bytes, int line) {
  std::string out = bytes;
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) at = out.find('\n', at) + 1;
  // Changes the fifth character of the line, so the line needs at least five. An 'A' becomes 'B'
  // and anything else 'A', so the byte differs in every case while the length stays the same.
  out[at + 4] = out[at + 4] == 'A' ? 'B' : 'A';
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedSignatureFiles,
    ::testing::Values(SignatureDamage{"noise", [](const std::string&) { return Incompressible(4096, 3); }, false},
                      SignatureDamage{"empty", [](const std::string&) { return std::string(); }, false},
                      SignatureDamage{"text without a header",
                                      [](const std::string&) { return DosText({"just", "a few", "lines"}); }, false},
                      SignatureDamage{"cut after the header",
                                      [](const std::string& good) { return good.substr(0, good.size() / 2); }, false},
                      SignatureDamage{"a record line changed", [](const std::string& good) { return FlipByteOfLine(good, 8); },
                                      false},
                      SignatureDamage{"an update of noise", [](const std::string&) { return Incompressible(4096, 4); }, true}),
    [](const ::testing::TestParamInfo<SignatureDamage>& info) { return RowName(info.param.note); });

// ---- USER.CTL shorter than GT_USER.REC says ----

struct ShortUserFile {
  const char* note;
  // Low byte first, like the file gtusernum writes: 05 00 is record 5, counted from 0.
  std::string recordNumberFile;  // the bytes of GT_USER.REC
  std::size_t records;           // whole records of USER.CTL
  std::size_t tail;              // bytes of a cut-off record after them
};

void PrintTo(const ShortUserFile& row, std::ostream* out) { *out << row.note; }

class ShortUserFiles : public ::testing::TestWithParam<ShortUserFile> {};

// The statistics update finds no whole record of the caller: it writes nothing, says so,
// and the run ends normally with its letters.
TEST_P(ShortUserFiles, AreLeftWholeAndTheRunEndsNormally) {
  const ShortUserFile& row = GetParam();
  CheckedHost checked;
  std::vector<UserCtlRecord> records;
  for (std::size_t i = 0; i < row.records; ++i) records.push_back({.name = i == 0 ? "SYSOP" : "USER " + std::to_string(i)});
  std::string userCtl;
  for (const UserCtlRecord& record : records) userCtl += UserCtlBytes(record);
  // The caller's record is cut to its first tail bytes; 0 leaves it out. With 100 or 175 bytes the
  // name is still complete, so matching the name alone would accept a record that is not all
  // there.
  userCtl += UserCtlBytes({.name = "JOHN SMITH", .uploadKb = 100, .uploadCount = 3}).substr(0, row.tail);
  checked.host.WriteFile(checked.host.HostFile("USER.CTL"), userCtl);
  checked.host.WriteFile(checked.host.HostFile("GT_USER.REC"), row.recordNumberFile);
  // Fails for its missing documentation, which brings exit code 3 and a letter. Both have to come
  // although the statistics cannot be written.
  checked.Upload("NODOCS.ZIP", ZipOf({{"GAME.EXE", Incompressible(5000)}}));

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 3) << run.Both() << checked.Log();
  // Compares every byte, so neither a changed record nor a file made longer by a write past its
  // end would pass.
  EXPECT_EQ(checked.host.Read(checked.host.HostFile("USER.CTL")), userCtl);
  EXPECT_TRUE(checked.Logged(" user CONFLICT found")) << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.host.ProgramFile("LETTER.zup")));
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "NODOC/NODOCS.ZIP"));
}

// Three whole records are numbers 0 to 2, so 5 lies past the end and 3 is the cut-off one. Record
// 65535 would start at byte 65535 * 176 = 11534160, far behind the end. In the last row
// GT_USER.REC has one byte; read as 1 it would point to the whole record of another user, so half
// a number must not be used.
INSTANTIATE_TEST_SUITE_P(
    Files, ShortUserFiles,
    ::testing::Values(ShortUserFile{"record 5 of 3", std::string("\x05\x00", 2), 3, 0},
                      ShortUserFile{"record 3 cut off", std::string("\x03\x00", 2), 3, 100},
                      ShortUserFile{"one byte short", std::string("\x01\x00", 2), 1, 175},
                      ShortUserFile{"record 65535", std::string("\xFF\xFF", 2), 2, 0},
                      ShortUserFile{"empty user file", std::string("\x00\x00", 2), 0, 0},
                      ShortUserFile{"record number cut off", std::string("\x01", 1), 3, 0}),
    [](const ::testing::TestParamInfo<ShortUserFile>& info) { return RowName(info.param.note); });

}  // namespace
}  // namespace e2e
