// Whole runs on hosts whose folders are set up the way that once made a run touch what is
// not an upload: the system root, the host's own folder, another node's work, a look-alike
// folder, a folder where a host file belongs, a cut path, what a killed run left. Each is
// now refused or handled, and the files around it stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/e2e/checked_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Every file below `folder` with its bytes (links by their target), skipping the names in
// `skip` at its top.
std::map<std::string, std::string> TreeOf(const std::string& folder, const std::set<std::string>& skip = {}) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), folder).string();
    if (it.depth() == 0 && skip.count(relative) != 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) tree[relative] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) tree[relative] = common::test_support::ReadFileBytes(it->path().string());
    else if (it->is_directory()) tree[relative + "/"] = "";
  }
  return tree;
}

// ---------------------------------------------------------------- the system root

// A host built inside a folder that a sandbox makes the system root of the run: the
// machine's own files lie at its top, the BBS in /GT and /QUARVEL (paths as the run sees them).
class FakeRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    ProgramRun built = PrepareInstallation(host_);
    ASSERT_EQ(built.exitCode, 0) << built.Both();
    host_.WriteGtCnf({"SN=BBS", "TP=/GT/UPLOAD/"});
    host_.WriteConfig("DestinationDirectory = \"/FILES/\"\nVirusDirectory = \"/VIRUS/\"\nEraseRejected = true\n"
                      "SysopName = \"SYSOP\"\nRepackCommand = \"zip -q %n %f -z </QUARVEL/ZIPHEAD.TXT\"\n");
    host_.WriteFile(host_.Root() + "/IMPORTANT.DAT", "the machine's own file");
    host_.WriteFile(host_.Root() + "/USER.CTL", "not a host's");
    host_.WriteFile(host_.Root() + "/S.zup/precious", "a folder that only has the work root's name");
    host_.AddUpload("UPLOAD.TXT", "an upload");
  }

  // quarvel in the sandbox, with `env` over the test's environment (GTPATH unset unless set).
  ProgramRun RunInFakeRoot(std::map<std::string, std::optional<std::string>> env) {
    LaunchOptions launch;
    launch.env = std::move(env);
    if (!launch.env.count("GTPATH")) launch.env["GTPATH"] = std::nullopt;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string drive = std::string("DOSDRIVE_") + letter;
      if (!launch.env.count(drive)) launch.env[drive] = std::nullopt;
    }
    launch.workingDirectory = host_.Root();
    return RunProgram({QUARVEL_FAKE_ROOT, host_.Root(), "--bind", BinDir(), "--", "/QUARVEL/quarvel"}, launch);
  }
  // The machine's files: everything but the BBS's own folders and what the sandbox shows there.
  std::map<std::string, std::string> MachineFiles() const {
    const std::string binTop = std::next(fs::path(BinDir()).begin())->string();  // "work" of /work/...
    return TreeOf(host_.Root(), {"GT", "QUARVEL", "usr", "etc", "dev", "proc", "bin", "sbin", "lib", "lib32", "lib64",
                                 "libx32", binTop});
  }

  BbsHost host_;
};

TEST_F(FakeRootTest, WithoutGtpathOrWithTheRootAsUploadDirectoryTheRunTouchesNothing) {
  struct Case {
    const char* note;
    std::map<std::string, std::optional<std::string>> env;
    Lines hostGtCnf;                       // /GT/GT.CNF
    std::optional<Lines> rootGtCnf;        // a GT.CNF at the top of the root
    std::string line;
  };
  const Case cases[] = {
      {"GTPATH unset: the host directory would be the root", {}, {"TP=/GT/UPLOAD/"}, std::nullopt,
       "GTPATH is not set"},
      {"GTPATH empty", {{"GTPATH", ""}}, {"TP=/GT/UPLOAD/"}, Lines{"TP=\\"}, "GTPATH is not set"},
      {"TP= with no value: the upload directory would be the root", {{"GTPATH", "/GT"}}, {"SN=BBS", "TP="},
       std::nullopt,
       "the TP= line of /GT/GT.CNF names the upload directory \\, which is the system root; the run stops and "
       "touches nothing"},
      {"a drive map makes \\ a BBS drive, whose TP= line names that drive's root", {{"DOSDRIVE_C", "/"}},
       {"TP=/GT/UPLOAD/"}, Lines{"TP="},
       "the TP= line of \\GT.CNF names the upload directory \\, which is the system root; the run stops and "
       "touches nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    host_.WriteGtCnf(c.hostGtCnf);
    fs::remove(host_.Root() + "/GT.CNF");
    if (c.rootGtCnf) host_.WriteFile(host_.Root() + "/GT.CNF", DosText(*c.rootGtCnf));
    const auto before = MachineFiles();
    const auto hostBefore = TreeOf(host_.HostDir());
    ProgramRun run = RunInFakeRoot(c.env);
    if (run.exitCode == 77) GTEST_SKIP() << "no sandbox can be made here: " << run.err;
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, "\n" + c.line + "\n")) << run.Both();
    EXPECT_EQ(MachineFiles(), before);
    EXPECT_EQ(TreeOf(host_.HostDir()), hostBefore);
    EXPECT_FALSE(host_.Exists(host_.ProgramFile("quarvel.LOG")));
  }
}

TEST_F(FakeRootTest, ADriveMapThatMakesTheRootABbsDriveIsUsedAsBefore) {
  // GTPATH unset with DOSDRIVE_C=/: "\" is the root of the BBS's drive, so its GT.CNF is
  // read there and its upload directory walked.
  host_.WriteFile(host_.Root() + "/GT.CNF", DosText({"TP=\\GT\\UPLOAD\\"}));
  host_.WriteFile(host_.Root() + "/GTUSER.BBS", "1 JOHN SMITH CITY\r\n");
  ProgramRun run = RunInFakeRoot({{"DOSDRIVE_C", "/"}});
  if (run.exitCode == 77) GTEST_SKIP() << "no sandbox can be made here: " << run.err;
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_TRUE(Has(run.out, "last user was JOHN SMITH")) << run.out;
  EXPECT_EQ(host_.Read(host_.Root() + "/FILES/UPLOAD.TXT"), "an upload");
  EXPECT_EQ(host_.Read(host_.Root() + "/IMPORTANT.DAT"), "the machine's own file");
}

// ---------------------------------------------------------------- the host's own folders

class SafeFoldersRun : public ::testing::Test {
 protected:
  void SetUp() override { checked_.Configure(); }
  // Every file of the installation and the host, with its bytes, but for what any run of
  // quarvel leaves: its lock files, and the work root a stop for a missing user file keeps.
  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> tree = TreeOf(checked_.host.Root());
    std::erase_if(tree, [](const auto& entry) {
      return entry.first == "QUARVEL/quarvel.LCK" || entry.first.starts_with("GT/S.zup");
    });
    return tree;
  }

  CheckedHost checked_;
  BbsHost& host_ = checked_.host;
};

TEST_F(SafeFoldersRun, AnUploadDirectoryOfTheHostsOwnFilesIsRefusedAndNothingMoves) {
  fs::create_directories(host_.Root() + "/COPY");
  host_.WriteFile(host_.Root() + "/COPY/User.Ctl", "a copy of the user file");
  fs::create_symlink(host_.HostDir(), host_.Root() + "/LINK");
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  struct Case {
    std::string tp;
    std::string why;
  };
  const std::string hostDir = host_.HostDir();
  const Case cases[] = {
      {hostDir, ", which is the host directory " + hostDir},                  // a mistyped or cut TP= line
      {host_.Root() + "/link", ", which is the host directory " + hostDir},   // the same folder by another name
      {host_.UploadDir() + "..", ", which is the host directory " + hostDir},
      {host_.ProgramDir(), ", which is the program directory " + host_.ProgramDir()},
      {host_.Root() + "/copy", ", which holds USER.CTL, a file of the host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tp);
    host_.WriteGtCnfFor(c.tp);
    const auto before = Everything();
    ProgramRun run = checked_.Check();
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    const std::string upload = AsciiUpper(c.tp) + (c.tp.back() == '/' ? "" : "/");
    EXPECT_TRUE(Has(run.out, "\nthe TP= line of " + hostDir + "GT.CNF names the upload directory " + upload + c.why +
                                 "; the run stops and touches nothing\n"))
        << run.out;
    EXPECT_EQ(Everything(), before);
  }
}

TEST_F(SafeFoldersRun, AFileAreaOrVirusFolderOfTheHostIsRefusedBeforeAnUploadNamedLikeAHostFileGoesThere) {
  checked_.Upload("GTUSER.BBS", "an upload that would replace the caller file");
  checked_.Upload("EICAR.COM", EicarBytes());
  const std::string cfg = host_.ProgramFile("quarvel.CFG");
  struct Case {
    std::string toml;
    std::string line;
  };
  const Case cases[] = {
      {"DestinationDirectory = \"" + host_.HostDir() + "\"\n",
       "DestinationDirectory in " + cfg + " names " + host_.HostDir() + ", which is the host directory " + host_.HostDir()},
      {"VirusDirectory = \"" + host_.ProgramDir() + "\"\n",
       "VirusDirectory in " + cfg + " names " + host_.ProgramDir() + ", which is the program directory " +
           host_.ProgramDir()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    checked_.Configure(c.toml);
    const auto before = Everything();
    ProgramRun run = checked_.Check();
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, "\n" + c.line + "; the run stops and touches nothing\n")) << run.out;
    EXPECT_EQ(Everything(), before);
  }
}

// ---------------------------------------------------------------- several nodes, one host

TEST(SeveralNodes, TwoInstallationsOnOneHostHandleEveryUploadOnceAndEveryEntryOnce) {
  // Two nodes, each with an installation of its own (program folder, configuration, lock),
  // share one host: its work root, upload directory and file area. Their runs start
  // together, round after round.
  CheckedHost node1;
  node1.Configure();
  BbsHost& host = node1.host;
  const std::string second = host.Root() + "/NODE2/";
  fs::create_directories(second);
  for (const char* file : {"quarvel.SIG", "ZIPHEAD.TXT", "PD-LIST.zup", "quarvel.CFG"})
    fs::copy_file(host.ProgramFile(file), second + file);
  fs::create_symlink(BinDir() + "/quarvel", second + "quarvel");

  std::set<std::string> handled;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> entries;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "R" + std::to_string(round) + "U" + std::to_string(i) + ".ZIP";
      node1.Upload(name, ZipOf(GoodFiles()));
      entries.push_back(name + "  upload " + std::to_string(i) + " of round " + std::to_string(round));
      handled.insert(name);
    }
    host.WriteFile(host.UploadFile("Files.bbs"), DosText(entries));

    ProgramRun runs[2];
    LaunchOptions launch;
    launch.env["GTPATH"] = host.HostDir();
    launch.workingDirectory = host.Root();
    std::thread other([&] { runs[1] = RunProgram({second + "quarvel"}, launch); });
    runs[0] = RunProgram({host.ProgramFile("quarvel")}, launch);
    other.join();
    for (const ProgramRun& run : runs) {
      EXPECT_TRUE(run.exitCode == 32 || run.exitCode == 0) << run.Both();
      EXPECT_FALSE(Has(run.out, "error reading")) << run.out;
    }
    EXPECT_EQ(node1.Names(host.UploadDir()), Lines{"Files.bbs"});
    for (const std::string& line : DosLines(host.Read(host.UploadFile("Files.bbs"))))
      EXPECT_EQ(line, "") << "every entry went with its upload";
    EXPECT_FALSE(host.Exists(host.WorkRoot()));
  }
  // Every upload is in the file area once, repacked, and its entry once in the area's list.
  std::vector<std::string> expected(handled.begin(), handled.end());
  expected.insert(expected.begin(), "Files.bbs");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(node1.Names(node1.FilesDir()), expected);
  Lines listed = DosLines(host.Read(node1.FilesDir() + "Files.bbs"));
  std::erase(listed, "");
  EXPECT_EQ(listed.size(), handled.size()) << host.Read(node1.FilesDir() + "Files.bbs");
  std::set<std::string> names;
  for (const std::string& line : listed) names.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(names.size(), handled.size());
  // Each upload was thanked for once, by one node or the other.
  const std::string logs = host.Read(host.ActivityLog()) + host.Read(second + "quarvel.LOG");
  for (const std::string& upper : handled) {
    std::size_t count = 0;
    for (std::size_t at = logs.find("THANKS for " + upper); at != std::string::npos;
         at = logs.find("THANKS for " + upper, at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << upper;
  }
}

TEST_F(SafeFoldersRun, AWorkDirectoryThatVanishesUnderTheScanFailsThatUploadsUnpack) {
  // The unpacker writes its files and then its work directory is gone (as another run's
  // clean-up once made it): the scan must not read "" as "/" nor pass an empty upload.
  checked_.ConfigureUnpacker("ZIP", std::string(QUARVEL_STUBBORN_UNPACKER) + " vanish");
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both();
  EXPECT_TRUE(checked_.Logged("Un-packing error (0300) GAME.ZIP")) << checked_.Log();
  EXPECT_TRUE(host_.Exists(checked_.FilesDir() + "BADFI/GAME.ZIP")) << checked_.Log();
  EXPECT_FALSE(Has(checked_.Log(), "error reading GAME.ZIP:bin")) << checked_.Log();
}

// ---------------------------------------------------------------- names in any alphabet

TEST_F(SafeFoldersRun, AnUploadDirectoryInAnyAlphabetIsWalkedAndNeverALookAlikeBesideIt) {
  struct Case {
    std::string real, decoy;
    const char* note;
  };
  const Case cases[] = {
      {"g\xC3\xA4ste", "g\xC3\xA5ste", "UTF-8: upper-cased, \"g\xC3\xA4ste\" reads \"G\xC3\xA5STE\""},
      {"m\x81ll", "m\xC3\xBCll", "code page 437, with its UTF-8 look-alike"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string real = host_.Root() + "/" + c.real + "/", decoy = host_.Root() + "/" + c.decoy + "/";
    host_.WriteFile(real + "REAL.TXT", "the caller's upload");
    host_.WriteFile(decoy + "DECOY.TXT", "not an upload");
    host_.WriteGtCnfFor(real);
    ProgramRun run = checked_.Check();
    EXPECT_EQ(run.exitCode, 32) << run.Both();
    EXPECT_EQ(host_.Read(checked_.FilesDir() + "REAL.TXT"), "the caller's upload") << checked_.Log();
    EXPECT_EQ(checked_.Names(real), Lines{});
    EXPECT_EQ(checked_.Names(decoy), Lines{"DECOY.TXT"});
    EXPECT_FALSE(host_.Exists(checked_.FilesDir() + "DECOY.TXT"));
    fs::remove(checked_.FilesDir() + "REAL.TXT");
  }
}

// ---------------------------------------------------------------- files that are not files

TEST_F(SafeFoldersRun, AUserFileThatIsNoFileStopsLikeAMissingOne) {
  checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  const std::string folder = host_.Root() + "/CALLER.DIR";
  fs::create_directories(folder);
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {{"/U" + folder}, AsciiUpper(folder)},
      {{"/U"}, ""},
      {{"/U", "  "}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    const auto before = Everything();
    ProgramRun run = host_.Run(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(Has(run.out, "ERROR: User File " + c.shown + " not found\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "last user was")) << run.out;
    EXPECT_EQ(Everything(), before);
  }
  // GTUSER.BBS itself a folder.
  fs::remove(host_.HostFile("GTUSER.BBS"));
  fs::create_directories(host_.HostFile("GTUSER.BBS"));
  ProgramRun run = host_.Run();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, "ERROR: User File " + host_.HostFile("GTUSER.BBS") + " not found\n")) << run.out;
  EXPECT_TRUE(host_.Exists(host_.UploadFile("GAME.ZIP")));
}

TEST(FilesThatAreNoFiles, GtusernumLeavesGtUserRecAloneWhenUserCtlIsAFolder) {
  BbsHost host;
  host.Make();
  host.WriteGtUserRec(7);
  fs::remove(host.HostFile("USER.CTL"));
  fs::create_directories(host.HostFile("USER.CTL"));
  LaunchOptions launch;
  launch.env["GTPATH"] = host.HostDir();
  ProgramRun run = RunProgram({BinDir() + "/gtusernum"}, launch);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_TRUE(Has(run.out, host.HostFile("USER.CTL") + " not found, aborted\n")) << run.out;
  EXPECT_EQ(host.Read(host.HostFile("GT_USER.REC")), std::string("\x07\x00", 2));
}

TEST_F(SafeFoldersRun, AGtCnfThatIsAFolderStopsLikeAMissingOne) {
  fs::remove(host_.HostFile("GT.CNF"));
  host_.WriteFile(host_.HostFile("GT.CNF") + "/TP=", "TP=/\r\n");
  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "Host configuration " + host_.HostFile("GT.CNF") + " cannot be used")) << run.out;
  EXPECT_FALSE(host_.Exists(host_.WorkRoot()));
}

// ---------------------------------------------------------------- no silent cuts

TEST_F(SafeFoldersRun, APathTooLongForItsSettingStopsTheRunInsteadOfBeingCut) {
  // 148 characters: cut to 127, an infected upload once went to a prefix folder the run made.
  const std::string virus = host_.Root() + "/" + std::string(146 - host_.Root().size(), 'V');
  ASSERT_EQ(virus.size(), 147u);
  checked_.Configure("VirusDirectory = \"" + virus + "/\"\n");
  checked_.Upload("EICAR.COM", EicarBytes());
  const auto before = Everything();
  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.err, host_.ProgramFile("quarvel.CFG") + ":")) << run.err;
  EXPECT_TRUE(Has(run.err, ": field VirusDirectory: longer than 127 characters (148)")) << run.err;
  EXPECT_EQ(Everything(), before);

  // A TP= line cut the same way.
  checked_.Configure();
  host_.WriteGtCnfFor(host_.Root() + "/" + std::string(130, 'U'));
  run = checked_.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "Host configuration " + host_.HostFile("GT.CNF") +
                               " cannot be used: its TP= line is longer than 127 characters"))
      << run.out;
  EXPECT_TRUE(host_.Exists(host_.UploadFile("EICAR.COM")));
}

// ---------------------------------------------------------------- what a killed run left

TEST_F(SafeFoldersRun, TemporaryListsAKilledRunLeftInProblemAndVirusFoldersAreSwept) {
  const std::string stale = ".Files.bbs.999999999-0.tmp";
  const Lines folders = {checked_.FilesDir(), checked_.FilesDir() + "BADFI/", checked_.FilesDir() + "NODOC/",
                         checked_.VirusDir()};
  for (const std::string& folder : folders) host_.WriteFile(folder + stale, "half a list");
  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(host_.Exists(folder + stale));
  }
}

}  // namespace
}  // namespace e2e
