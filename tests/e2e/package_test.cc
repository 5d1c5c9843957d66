// The Debian package as a sysop's system takes it: scripts/package makes it of the built
// tree (nothing is compiled), dpkg-deb shows its control fields and its contents, lintian
// finds no error in it, and the programs unpacked from it answer --version, make an
// installation folder from the packaged samples, check a call of the demo's uploads, and
// name every archiver the package only recommends when it is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "common/platform/process.h"
#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using Lines = std::vector<std::string>;

// What the package holds, folder by folder, and nothing else: a file the install rules
// get joins the package by itself, and joins this table.
struct PackagedFolder {
  std::string folder;
  Lines files;
};
const std::vector<PackagedFolder> kContents = {
    {"usr/bin", {"quarvel", "gtusernum", "quarvelsig", "quarvel-setup", "quarvel-bridge"}},
    {"usr/share/man/man1",
     {"quarvel.1.gz", "gtusernum.1.gz", "quarvelsig.1.gz", "quarvel-setup.1.gz", "quarvel-bridge.1.gz"}},
    {"usr/share/quarvel",
     {"THANKS.zup", "INTRO.zup", "NODOC.zup", "NOTPD.zup", "BADFI.zup", "ALERT.zup", "IDIOT.zup", "ADDON.zup",
      "PD-LIST.zup", "ZIPHEAD.TXT", "signatures.txt"}},
    {"usr/share/doc/quarvel", {"copyright", "changelog.Debian.gz"}},
    {"usr/share/quarvel/dos", {"QUARVEL.COM", "GTUSERNU.COM"}},
};
// The relations of the package, and the archiver packages of the presets among them.
const std::set<std::string> kArchiversDepended = {"zip", "unzip"};
const std::set<std::string> kRecommended = {"arj", "7zip", "nomarch", "unar"};
const std::set<std::string> kSuggested = {"clamav-daemon", "dosbox"};
// The lintian warnings the package keeps, each for a reason:
//   initial-upload-closes-no-bugs: the first entry of a package uploaded to Debian closes
//   its bug asking for the package; this package is made by a sysop, and no such bug exists.
const std::set<std::string> kLintianWarningsKept = {"initial-upload-closes-no-bugs"};

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

Lines LinesOf(const std::string& text) {
  Lines lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The names of a relation field ("a (>= 1), b | c" gives a, b, c).
std::set<std::string> PackageNames(const std::string& field) {
  std::set<std::string> names;
  std::size_t start = 0;
  while (start < field.size()) {
    std::size_t end = std::min(field.find_first_of(",|", start), field.size());
    std::string item = field.substr(start, end - start);
    item.erase(0, item.find_first_not_of(' '));
    item = item.substr(0, item.find_first_of(" (:"));
    if (!item.empty()) names.insert(item);
    start = end + 1;
  }
  return names;
}

// The fields of a control file ("Name: value" lines; continuation lines are left out).
std::map<std::string, std::string> ControlFields(const std::string& control) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : LinesOf(control)) {
    const std::size_t colon = line.find(": ");
    if (line.empty() || line[0] == ' ' || colon == std::string::npos) continue;
    fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

// A tool of the system, "" when it is not installed.
std::string Tool(std::string_view name) { return common::FindProgram(name, "/"); }

// The package that holds the file `path` ("" for none). /lib is a link to /usr/lib, and
// dpkg knows each file by the path its package gives it, under either.
std::string OwningPackage(const std::string& path) {
  Lines candidates = {path};
  if (path.starts_with("/lib")) candidates.push_back("/usr" + path);
  if (path.starts_with("/usr/lib")) candidates.push_back(path.substr(4));
  for (const std::string& candidate : candidates) {
    const ProgramRun owner = RunProgram({Tool("dpkg"), "-S", candidate});
    if (owner.exitCode == 0) return owner.out.substr(0, owner.out.find(':'));
  }
  return "";
}

// The package made once for all tests of this file, of the tree the tests run, into a
// temporary folder, and unpacked there with dpkg-deb -x.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = std::make_unique<ScopedTempDir>();
    if (BinDir().empty() || SourceDir().empty()) return;  // SetUp fails then
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file", "lintian"}) {
      if (Tool(tool).empty()) {
        skip_ = std::string(tool) + " is not installed (scripts/setup-deps installs it)";
        return;
      }
    }
    LaunchOptions launch;
    launch.timeLimitSeconds = 300;
    made_ = RunProgram({SourceDir() + "/scripts/package", "--from", fs::path(BinDir()).parent_path().string(),
                        *temp_ / "out"},
                       launch);
    const Lines said = LinesOf(made_.out);
    if (made_.exitCode != 0 || said.empty()) return;
    deb_ = said.back();
    unpacked_ = RunProgram({Tool("dpkg-deb"), "-x", deb_, Root()});
  }
  static void TearDownTestSuite() { temp_.reset(); }

  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    ASSERT_FALSE(SourceDir().empty()) << "QUARVEL_SOURCE_DIR is not set";
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(made_.exitCode, 0) << made_.Both();
    ASSERT_EQ(unpacked_.exitCode, 0) << unpacked_.Both();
  }

  // The folder the package is unpacked into, and a packaged file in it.
  static std::string Root() { return *temp_ / "root"; }
  static std::string Unpacked(std::string_view path) { return Root() + "/" + std::string(path); }

  // dpkg-deb with `args` and the package.
  static ProgramRun DpkgDeb(const Lines& args) {
    Lines argv = {Tool("dpkg-deb")};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(deb_);
    return RunProgram(argv);
  }

  // The fields of the package's control file.
  static std::map<std::string, std::string> Fields() {
    const ProgramRun info = DpkgDeb({"--field"});
    EXPECT_EQ(info.exitCode, 0) << info.Both();
    return ControlFields(info.out);
  }

  // The version the packaged quarvel prints: "1.21" of "quarvel 1.21".
  static std::string ProgramVersion() {
    const ProgramRun run = RunProgram({Unpacked("usr/bin/quarvel"), "--version"});
    const std::string first = LinesOf(run.out).empty() ? "" : LinesOf(run.out)[0];
    return first.starts_with("quarvel ") ? first.substr(8) : "";
  }

  static inline std::unique_ptr<ScopedTempDir> temp_;
  static inline ProgramRun made_, unpacked_;
  static inline std::string deb_, skip_;
};

TEST_F(DebianPackage, IsNamedAndVersionedAfterTheProgramsAndDependsOnWhatTheyNeed) {
  const std::string version = ProgramVersion();
  ASSERT_FALSE(version.empty());
  const std::string arch = RunProgram({Tool("dpkg"), "--print-architecture"}).out;
  ASSERT_FALSE(arch.empty());
  EXPECT_EQ(fs::path(deb_).filename().string(), "quarvel_" + version + "-1_" + LinesOf(arch)[0] + ".deb");

  std::map<std::string, std::string> fields = Fields();
  EXPECT_EQ(fields["Package"], "quarvel");
  EXPECT_EQ(fields["Version"], version + "-1");
  EXPECT_EQ(fields["Architecture"], LinesOf(arch)[0]);
  EXPECT_FALSE(fields["Maintainer"].empty());
  EXPECT_EQ(fields["Description"], "upload checker for GT POWER bulletin-board hosts");
  EXPECT_EQ(PackageNames(fields["Recommends"]), kRecommended) << fields["Recommends"];
  EXPECT_EQ(PackageNames(fields["Suggests"]), kSuggested) << fields["Suggests"];

  // Depends: the archivers, and the package of every library a program links, with the
  // least version the program needs (as dpkg-shlibdeps finds it, for libc6 at least).
  const std::set<std::string> depends = PackageNames(fields["Depends"]);
  for (const std::string& archiver : kArchiversDepended) EXPECT_TRUE(depends.contains(archiver)) << archiver;
  EXPECT_TRUE(Has(fields["Depends"], "libc6 (>= ")) << fields["Depends"];
  std::set<std::string> linked;
  for (const std::string& program : kContents[0].files) {
    SCOPED_TRACE(program);
    const ProgramRun libraries = RunProgram({Tool("ldd"), Unpacked("usr/bin/" + program)});
    ASSERT_EQ(libraries.exitCode, 0) << libraries.Both();
    for (const std::string& line : LinesOf(libraries.out)) {
      // "\tlibstdc++.so.6 => /lib/x86_64-linux-gnu/libstdc++.so.6 (0x...)", or the loader
      // "\t/lib64/ld-linux-x86-64.so.2 (0x...)"; the kernel's vdso names no file.
      const std::size_t slash = line.find('/');
      if (slash == std::string::npos) continue;
      const std::string path = line.substr(slash, line.find(' ', slash) - slash);
      const std::string owner = OwningPackage(path);
      ASSERT_FALSE(owner.empty()) << "no package holds " << path;
      linked.insert(owner);
    }
  }
  EXPECT_FALSE(linked.empty());
  for (const std::string& library : linked) EXPECT_TRUE(depends.contains(library)) << library << " in " << fields["Depends"];

  // Nothing runs at install or removal: the control archive holds the fields and the
  // checksums only (no maintainer scripts, no conffiles, no triggers).
  const ProgramRun members = DpkgDeb({"--ctrl-tarfile"});
  ASSERT_EQ(members.exitCode, 0);
  ScopedTempDir control;
  common::test_support::WriteFileBytes(control / "control.tar", members.out);
  const ProgramRun listed = RunProgram({Tool("tar"), "-tf", control / "control.tar"});
  Lines names = LinesOf(listed.out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"./control", "./md5sums"})) << listed.Both();
}

TEST_F(DebianPackage, HoldsTheProgramsManualPagesSamplesAndDocumentationAndNothingElse) {
  const ProgramRun contents = DpkgDeb({"--contents"});
  ASSERT_EQ(contents.exitCode, 0) << contents.Both();
  std::set<std::string> wantedFiles, wantedFolders;
  for (const PackagedFolder& folder : kContents) {
    for (fs::path up = folder.folder; !up.empty(); up = up.parent_path()) wantedFolders.insert("./" + up.string() + "/");
    for (const std::string& file : folder.files) wantedFiles.insert("./" + folder.folder + "/" + file);
  }
  std::set<std::string> files, folders;
  for (const std::string& line : LinesOf(contents.out)) {
    // "-rwxr-xr-x root/root    183320 2027-01-03 21:38 ./usr/bin/gtusernum"
    SCOPED_TRACE(line);
    const std::size_t path = line.find(" ./");
    ASSERT_NE(path, std::string::npos);
    const std::string name = line.substr(path + 1);
    const std::string mode = line.substr(0, 10);
    EXPECT_TRUE(Has(line, " root/root ")) << "owned by root";
    if (mode[0] == 'd') {
      folders.insert(name);
      EXPECT_EQ(mode, "drwxr-xr-x");
    } else {
      files.insert(name);
      EXPECT_EQ(mode, name.starts_with("./usr/bin/") ? "-rwxr-xr-x" : "-rw-r--r--") << "a plain file";
    }
  }
  EXPECT_EQ(files, wantedFiles);
  EXPECT_EQ(folders, wantedFolders);

  // The manual pages are the pages of the tree, compressed; the samples are the tree's.
  for (const std::string& page : kContents[1].files) {
    SCOPED_TRACE(page);
    const std::string packed = ReadFileBytes(Unpacked("usr/share/man/man1/" + page));
    ASSERT_GE(packed.size(), 4u);
    EXPECT_EQ(packed.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4)) << "gzip, without a name";
    const ProgramRun text = RunProgram({Tool("gzip"), "-dc", Unpacked("usr/share/man/man1/" + page)});
    EXPECT_EQ(text.out, ReadFileBytes(SourceDir() + "/man/" + page.substr(0, page.size() - 3)));
  }
  for (const std::string& sample : kContents[2].files) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(ReadFileBytes(Unpacked("usr/share/quarvel/" + sample)), ReadFileBytes(SourceDir() + "/samples/" + sample));
  }
  EXPECT_TRUE(Has(ReadFileBytes(Unpacked("usr/share/doc/quarvel/copyright")), "Copyright"));
  const ProgramRun changelog = RunProgram({Tool("gzip"), "-dc", Unpacked("usr/share/doc/quarvel/changelog.Debian.gz")});
  EXPECT_TRUE(changelog.out.starts_with("quarvel (" + ProgramVersion() + "-1) ")) << changelog.out;
}

TEST_F(DebianPackage, LintianFindsNoErrorAndOnlyTheWarningsKept) {
  LaunchOptions launch;
  launch.timeLimitSeconds = 300;
  const ProgramRun lint = RunProgram({Tool("lintian"), "--fail-on", "error", "--display-info", deb_}, launch);
  EXPECT_EQ(lint.exitCode, 0) << lint.Both();
  for (const std::string& line : LinesOf(lint.out)) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(line.starts_with("E: ")) << lint.out;
    if (line.starts_with("W: ")) {
      // "W: quarvel: tag [where]"
      const std::string tag = line.substr(12, line.find(' ', 12) - 12);
      EXPECT_TRUE(kLintianWarningsKept.contains(tag)) << "a warning to mend, or to keep and say why: " << tag;
    }
  }
  std::cout << lint.out;
}

TEST_F(DebianPackage, UnpackedProgramsSetUpAnInstallationAndCheckTheDemoCall) {
  const std::string version = ProgramVersion();
  for (const std::string& program : kContents[0].files) {
    SCOPED_TRACE(program);
    const ProgramRun run = RunProgram({Unpacked("usr/bin/" + program), "--version"});
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(Has(run.out, " " + version + "\n")) << run.out;
  }

  // The demo with the packaged programs: quarvel-setup makes the installation from the
  // packaged samples (../share/quarvel beside it), then one call with every kind of upload.
  ScopedTempDir temp;
  LaunchOptions launch;
  launch.env = {{"QUARVEL_BIN_DIR", Unpacked("usr/bin")}};
  launch.timeLimitSeconds = 300;
  const ProgramRun demo = RunProgram({SourceDir() + "/demo/run-demo", temp / "demo"}, launch);
  ASSERT_EQ(demo.exitCode, 0) << demo.Both();
  const std::string setup = ReadFileBytes(temp / "demo/setup.out");
  EXPECT_TRUE(Has(setup, "links to the programs in " + Unpacked("usr/bin"))) << setup;
  for (const std::string program : {"quarvel", "gtusernum", "quarvelsig"})
    EXPECT_EQ(fs::read_symlink(temp / ("demo/QUARVEL/" + program)).string(), Unpacked("usr/bin/" + program));
  EXPECT_TRUE(Has(ReadFileBytes(temp / "demo/QUARVEL/THANKS.zup"), "\r\n")) << "a sample as a DOS text file";
  EXPECT_TRUE(Has(demo.out, "quarvel ended with exit code 31 = 1 no documentation + 2 not public domain + "
                            "4 could not be unpacked + 8 virus found + 16 unwanted file"))
      << demo.out;
  for (const std::string went : {"FILES/GAME.ZIP", "FILES/NODOC/NODOCS.ZIP", "FILES/NOTPD/FASTDISK.ZIP",
                                 "FILES/BADFI/BROKEN.ZIP", "FILES/IDIOT/SUNSET.GIF", "VIRUS/EICAR.ZIP"})
    EXPECT_TRUE(Has(demo.out, "\n" + went + "\n")) << went << "\n" << demo.out;
  EXPECT_TRUE(Has(ReadFileBytes(temp / "demo/QUARVEL/LETTER.zup"), "Hello JOHN,"));
}

// A sysop who installs the package without its recommendations has zip and unzip (the
// package depends on them) and no other archiver: `quarvel --check` names each missing one
// with its package, and each package it names is one the package recommends.
TEST_F(DebianPackage, CheckNamesEveryRecommendedArchiverThatIsLeftOut) {
  ScopedTempDir tools;
  for (const std::string& archiver : kArchiversDepended) {
    const std::string found = Tool(archiver);
    ASSERT_FALSE(found.empty()) << archiver << " is not installed";
    fs::create_symlink(found, tools / archiver);
  }
  BbsHost host;
  host.WriteGtCnfFor();
  fs::create_directories(host.UploadDir());
  LaunchOptions launch;
  launch.env = {{"PATH", tools.path()}};
  const ProgramRun setup =
      RunProgram({Unpacked("usr/bin/quarvel-setup"), "--no-clamd", host.ProgramDir()}, launch);
  ASSERT_EQ(setup.exitCode, 0) << setup.Both();
  const ProgramRun check = host.Run({"--check"}, launch);
  EXPECT_EQ(check.exitCode, 1) << check.Both();

  std::set<std::string> named;
  for (const std::string& line : LinesOf(check.out)) {
    const std::size_t at = line.find("(Debian package ");
    if (!line.starts_with("PROBLEM  ") || at == std::string::npos) continue;
    SCOPED_TRACE(line);
    EXPECT_TRUE(line.starts_with("PROBLEM  unpacker ")) << "only unpackers are missing";
    EXPECT_TRUE(Has(line, " is not found on PATH; install it (Debian package "));
    const std::size_t from = at + 16;
    named.insert(line.substr(from, line.find(')', from) - from));
  }
  EXPECT_EQ(named, PackageNames(Fields()["Recommends"])) << check.out;
  EXPECT_TRUE(Has(check.out, "ok       packer (RepackCommand): " + tools / "zip")) << check.out;
  EXPECT_TRUE(Has(check.out, "ok       unpacker ZIP (slot 0): " + tools / "unzip")) << check.out;
  for (const std::string& package : named) EXPECT_TRUE(Has(setup.out, "(Debian package " + package + ")")) << setup.out;
}

}  // namespace
}  // namespace e2e
